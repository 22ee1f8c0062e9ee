// roamdock-demo: the program's own start-up and window, watched for headless demonstrations.
// After the first search it saves a screenshot of the screen, prints the devices the window
// lists and closes the window. Usage: roamdock-demo [--live] SCREENSHOT.png
// With --live the window stays open after that report, prints where its header's first section
// is on the screen, and closes once the list shows a fourth device and is sorted by a header
// click, printing the list again. With --a11y it stays open for an accessibility walker and closes
// once a file named a11y-done appears in its home folder.

#include "app/quarlo_app.h"
#include "app/quarlo_dlg.h"
#include "discovery/device_text.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

/// Follows the window's minimised state for the restore run.
class CStateFilter : public QObject {
public:
    explicit CStateFilter(CQuarloDlg& dlg) : QObject(&dlg), m_dlg(dlg) {}
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::WindowStateChange) {
            if (m_dlg.isMinimized() && !m_bMinimised) {
                m_bMinimised = true;
                std::printf("minimised; start again\n");
                std::fflush(stdout);
            } else if (!m_dlg.isMinimized() && m_bMinimised) {
                m_bMinimised = false;
                std::printf("restored by the second start\n");
                std::fflush(stdout);
                m_dlg.reject();
            }
        }
        return QObject::eventFilter(pWatched, pEvent);
    }

private:
    CQuarloDlg& m_dlg;
    bool m_bMinimised = false;
};

class CDemoApp : public CQuarloApp {
public:
    CDemoApp(int& argc, char** argv, QString strShotPath, bool bLive, bool bKeys, bool bRestore, bool bA11y)
        : CQuarloApp(argc, argv), m_strShotPath(std::move(strShotPath)), m_bLive(bLive), m_bKeys(bKeys),
          m_bRestore(bRestore), m_bA11y(bA11y) {}

    bool m_bShotSaved = false;

protected:
    void RunMainDialog(CQuarloDlg& dlg) override {
        // Away from the screen's corner, so the cut corners show against the background.
        dlg.move(16, 16);
        // Only the first search: a driver may press Refresh later.
        QObject::connect(
            &dlg, &CQuarloDlg::searchFinished, &dlg,
            [this, &dlg] {
                // The window as it stays: the status line's count of devices has gone again, and the
                // last repaint had time to reach the display.
                QTimer::singleShot(STATUS_COUNT_MS + 500, &dlg, [this, &dlg] {
                    Report(dlg);
                    if (m_bLive)
                        FollowLiveList(dlg);
                    else if (m_bKeys)
                        AwaitEnter(dlg);
                    else if (m_bRestore)
                        AwaitRestore(dlg);
                    else if (m_bA11y)
                        AwaitWalker(dlg);
                    else
                        dlg.reject();
                });
            },
            Qt::SingleShotConnection);
        dlg.exec();
    }

private:
    /// Asks to be minimised; once it is, asks for a second start; once that brought it back, ends.
    void AwaitRestore(CQuarloDlg& dlg) {
        auto* pFilter = new CStateFilter(dlg);
        dlg.installEventFilter(pFilter);
        std::printf("first search done; minimise the window\n");
        std::fflush(stdout);
    }

    /// Calls `fnCheck` whenever the home folder changes; the drivers
    /// write their answers there (written aside and renamed, so they appear whole).
    static void WatchHome(CQuarloDlg& dlg, const std::function<void()>& fnCheck) {
        auto* pWatcher = new QFileSystemWatcher({QDir::homePath()}, &dlg);
        QObject::connect(pWatcher, &QFileSystemWatcher::directoryChanged, &dlg, fnCheck);
    }

    /// Leaves the window to the accessibility walker, which works by keys and reads it over the
    /// accessibility bus; it ends the window by creating $HOME/a11y-done.
    void AwaitWalker(CQuarloDlg& dlg) {
        const QString strDone = QDir::home().filePath(QStringLiteral("a11y-done"));
        WatchHome(dlg, [&dlg, strDone] {
            if (QFile::exists(strDone))
                dlg.reject();
        });
        std::printf("first search done; the window waits for the walker\n");
        std::fflush(stdout);
    }

    /// Says where the first row is; the driver clicks it and presses Enter. The stub URL handler
    /// writes what it was asked to open into $HOME/opened; once it does, the window says whether
    /// it is still shown and ends.
    void AwaitEnter(CQuarloDlg& dlg) {
        auto* pList = qobject_cast<QTreeWidget*>(dlg.FindListCtrl(IDC_DEVICE_LIST));
        if (!pList || pList->topLevelItemCount() == 0) {
            dlg.reject();
            return;
        }
        const QPoint ptRow =
            pList->viewport()->mapToGlobal(pList->visualItemRect(pList->topLevelItem(0)).center());
        const QString strOpened = QDir::home().filePath(QStringLiteral("opened"));
        WatchHome(dlg, [&dlg, strOpened] {
            QFile file(strOpened);
            if (!file.open(QIODevice::ReadOnly) || !file.readAll().endsWith('\n'))
                return;
            file.seek(0);
            std::printf("opened: %s", file.readAll().constData());
            std::printf("window %s after Enter\n", dlg.isVisible() ? "still shown" : "gone");
            std::fflush(stdout);
            dlg.reject();
        });
        std::printf("first search done; row 0 at %d,%d\n", ptRow.x(), ptRow.y());
        std::fflush(stdout);
    }

    void FollowLiveList(CQuarloDlg& dlg) {
        auto* pList = qobject_cast<QTreeWidget*>(dlg.FindListCtrl(IDC_DEVICE_LIST));
        if (!pList) {
            dlg.reject();
            return;
        }
        QHeaderView* pHeader = pList->header();
        const QPoint ptTitle = pHeader->viewport()->mapToGlobal(
            QPoint(pHeader->sectionViewportPosition(0) + pHeader->sectionSize(0) / 2, pHeader->height() / 2));
        std::printf("first search done; header section 0 at %d,%d\n", ptTitle.x(), ptTitle.y());
        std::fflush(stdout);
        // Checked on every change of the list or its header, never on a clock.
        auto check = [this, &dlg, pList] {
            if (m_bDone || pList->topLevelItemCount() < 4 || dlg.GetSortColumn() < 0)
                return;
            m_bDone = true;
            std::printf("sorted by column %d\n", dlg.GetSortColumn());
            m_strShotPath.clear();
            Report(dlg);
            dlg.reject();
        };
        QObject::connect(pList->model(), &QAbstractItemModel::rowsInserted, &dlg, check,
                         Qt::QueuedConnection);
        QObject::connect(pList->model(), &QAbstractItemModel::layoutChanged, &dlg, check,
                         Qt::QueuedConnection);
        check();
    }

    void Report(CQuarloDlg& dlg) {
        if (!m_strShotPath.isEmpty())
            m_bShotSaved = QGuiApplication::platformName() == QLatin1String("wayland") ? SaveCompositorShot()
                                                                                       : SaveScreenShot(dlg);
        const QRect rc = dlg.frameGeometry();
        std::printf("window \"%s\" at %d,%d, %dx%d\n", qUtf8Printable(dlg.windowTitle()), rc.x(), rc.y(),
                    rc.width(), rc.height());
        const auto* pList = qobject_cast<const QTreeWidget*>(dlg.FindListCtrl(IDC_DEVICE_LIST));
        const int nRows = pList ? pList->topLevelItemCount() : 0;
        std::printf("%d device(s) listed, newest first:\n", nRows);
        // Device text reaches a terminal here: nothing in it may steer it.
        const auto cell = [](const QTreeWidgetItem* pItem, int nColumn) {
            return EscapeControlText(pItem->text(nColumn).toStdString());
        };
        for (int nRow = 0; nRow < nRows; ++nRow) {
            const QTreeWidgetItem* pItem = pList->topLevelItem(nRow);
            std::printf("  %-20s %-16s %s\n", cell(pItem, DEVICE_COLUMN_NAME).c_str(),
                        cell(pItem, DEVICE_COLUMN_IP).c_str(), cell(pItem, DEVICE_COLUMN_TYPE).c_str());
        }
        std::fflush(stdout);
    }

    bool SaveScreenShot(CQuarloDlg& dlg) const {
        QScreen* pScreen = dlg.screen();
        return pScreen && pScreen->grabWindow(0).save(m_strShotPath, "PNG");
    }

    /// A Wayland client cannot read the screen: weston's screenshooter (allowed when weston runs
    /// with --debug) writes the whole output into its working folder under a dated name.
    bool SaveCompositorShot() const {
        QTemporaryDir shotDir;
        if (!shotDir.isValid())
            return false;
        QProcess shooter;
        shooter.setWorkingDirectory(shotDir.path());
        shooter.setProcessChannelMode(QProcess::ForwardedChannels);
        shooter.start(QStringLiteral("weston-screenshooter"), QStringList());
        if (!shooter.waitForFinished(10000) || shooter.exitStatus() != QProcess::NormalExit ||
            shooter.exitCode() != 0)
            return false;
        const QStringList shots = QDir(shotDir.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
        if (shots.size() != 1)
            return false;
        QFile::remove(m_strShotPath);
        return QFile::copy(shotDir.filePath(shots.front()), m_strShotPath);
    }

    QString m_strShotPath;
    bool m_bLive = false;
    bool m_bKeys = false;
    bool m_bRestore = false;
    bool m_bA11y = false;
    bool m_bDone = false;
};

} // namespace

int main(int argc, char** argv) {
    bool bLive = false;
    bool bKeys = false;
    bool bRestore = false;
    bool bA11y = false;
    QString strShotPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--live") == 0)
            bLive = true;
        else if (std::strcmp(argv[i], "--keys") == 0)
            bKeys = true;
        else if (std::strcmp(argv[i], "--restore") == 0)
            bRestore = true;
        else if (std::strcmp(argv[i], "--a11y") == 0)
            bA11y = true;
        else
            strShotPath = QString::fromLocal8Bit(argv[i]);
    }
    CDemoApp app(argc, argv, strShotPath, bLive, bKeys, bRestore, bA11y);
    app.InitInstance();
    const int nResult = app.ExitInstance();
    if (!strShotPath.isEmpty() && !app.m_bShotSaved) {
        std::fprintf(stderr, "roamdock-demo: no screenshot saved to %s\n", qUtf8Printable(strShotPath));
        return nResult ? nResult : 1;
    }
    return nResult;
}
