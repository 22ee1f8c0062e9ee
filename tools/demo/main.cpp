// roamdock-demo: the program's own start-up and window, watched for headless demonstrations.
// After the first search it saves a screenshot of the screen, prints the devices the window
// lists and closes the window.
// Usage: roamdock-demo [--live | --keys | --restore | --drag | --menu | --a11y | --close] [--tick-ms MS]
//                      [--remember ID,IP,HOST,PRODUCT] SCREENSHOT.png
// --remember puts a device into the memory before the window starts, as seen a day ago.
// --tick-ms makes the search's countdown tick every MS milliseconds instead of every second, for
// drivers that need the window after a search rather than the ten seconds themselves.
// With --live the window stays open after that report, prints where its header's first section
// is on the screen, and closes once the list shows a fourth device and is sorted by a header
// click, printing the list again. The other modes wait for a driver as each one's comment says.

#include "app/device_list_model.h"
#include "app/quarlo_app.h"
#include "app/quarlo_dlg.h"
#include "controls/base_ctrl.h"
#include "controls/click_target.h"
#include "controls/list_ctrls.h"
#include "discovery/device_text.h"
#include "store/device_memory.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QHeaderView>
#include <QList>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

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

/// A Wayland client cannot read the screen: weston's screenshooter (allowed when weston runs with
/// --debug) writes the whole output into its working folder under a dated name.
QImage GrabCompositorOutput() {
    QTemporaryDir shotDir;
    if (!shotDir.isValid())
        return QImage();
    QProcess shooter;
    shooter.setWorkingDirectory(shotDir.path());
    shooter.setProcessChannelMode(QProcess::ForwardedChannels);
    shooter.start(QStringLiteral("weston-screenshooter"), QStringList());
    if (!shooter.waitForFinished(10000) || shooter.exitStatus() != QProcess::NormalExit ||
        shooter.exitCode() != 0)
        return QImage();
    const QStringList shots = QDir(shotDir.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    return shots.size() == 1 ? QImage(shotDir.filePath(shots.front())) : QImage();
}

bool IsWayland() {
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

/// Where `picture` (a widget as it paints itself) shows in `shot`: found by its lower right
/// corner, away from the pointer resting on its upper left; invalid when it is not there.
QRect FindPictureInShot(const QImage& picture, const QImage& shot) {
    const QImage needle = picture.convertToFormat(QImage::Format_RGB32);
    const QImage haystack = shot.convertToFormat(QImage::Format_RGB32);
    const int nPatch = std::min({24, needle.width(), needle.height()});
    if (nPatch <= 0)
        return QRect();
    const QPoint ptPatch(needle.width() - nPatch, needle.height() - nPatch);
    for (int y = 0; y + needle.height() <= haystack.height(); ++y) {
        for (int x = 0; x + needle.width() <= haystack.width(); ++x) {
            bool bMatch = true;
            for (int py = 0; bMatch && py < nPatch; ++py) {
                for (int px = 0; bMatch && px < nPatch; ++px)
                    bMatch = haystack.pixel(x + ptPatch.x() + px, y + ptPatch.y() + py) ==
                             needle.pixel(ptPatch.x() + px, ptPatch.y() + py);
            }
            if (bMatch)
                return QRect(QPoint(x, y), needle.size());
        }
    }
    return QRect();
}

/// Reports the first menu the program shows, where it opened, and closes the window then.
class CMenuFilter : public QObject {
public:
    explicit CMenuFilter(CQuarloDlg& dlg) : QObject(&dlg), m_dlg(dlg) {}
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        auto* pMenu = qobject_cast<QMenu*>(pWatched);
        if (pEvent->type() == QEvent::Show && pMenu && !m_bShown) {
            m_bShown = true;
            // A popup is placed by the program itself (no window manager moves it): its geometry
            // is where it shows.
            const QRect rc = pMenu->geometry();
            QStringList actions;
            for (const QAction* pAction : pMenu->actions()) {
                if (!pAction->isSeparator())
                    actions << pAction->text();
            }
            std::printf("menu shown at %d,%d, %dx%d: %s\n", rc.x(), rc.y(), rc.width(), rc.height(),
                        qUtf8Printable(actions.join(QStringLiteral(" | "))));
            std::fflush(stdout);
            if (IsWayland())
                QTimer::singleShot(0, &m_dlg, [this, pMenu] { FindOnScreen(pMenu, 0); });
            else
                QTimer::singleShot(0, &m_dlg, [this, pMenu] { Close(pMenu); });
        }
        return QObject::eventFilter(pWatched, pEvent);
    }

private:
    void Close(QMenu* pMenu) {
        pMenu->close();
        m_dlg.reject();
    }

    /// On Wayland only the compositor knows where the popup went: it is looked for in its
    /// pictures until the compositor shows it, a while at most.
    void FindOnScreen(QMenu* pMenu, int nTry) {
        const QRect rc = FindPictureInShot(pMenu->grab().toImage(), GrabCompositorOutput());
        if (!rc.isValid() && nTry < 25) {
            QTimer::singleShot(200, &m_dlg, [this, pMenu, nTry] { FindOnScreen(pMenu, nTry + 1); });
            return;
        }
        if (rc.isValid())
            std::printf("menu on the screen at %d,%d, %dx%d\n", rc.x(), rc.y(), rc.width(), rc.height());
        else
            std::printf("menu not found on the screen\n");
        std::fflush(stdout);
        Close(pMenu);
    }

    CQuarloDlg& m_dlg;
    bool m_bShown = false;
};

/// Calls `done` once the file `strName` appears in the home folder (the drivers write theirs
/// aside and rename them, so it is whole when it appears).
void WhenHomeFileAppears(CQuarloDlg& dlg, const QString& strName, const std::function<void(QFile&)>& done) {
    const QString strPath = QDir::home().filePath(strName);
    auto* pWatcher = new QFileSystemWatcher({QDir::homePath()}, &dlg);
    QObject::connect(pWatcher, &QFileSystemWatcher::directoryChanged, &dlg, [pWatcher, strPath, done] {
        QFile file(strPath);
        if (!pWatcher->signalsBlocked() && file.open(QIODevice::ReadOnly)) {
            pWatcher->blockSignals(true);
            done(file);
        }
    });
}

/// The device list's viewport and the centre of its first row there; no viewport while nothing
/// is listed.
std::pair<QWidget*, QPoint> FirstRowCentre(CQuarloDlg& dlg) {
    auto* pList = qobject_cast<CStandardListCtrl*>(dlg.FindListCtrl(IDC_DEVICE_LIST));
    if (!pList || !pList->model() || pList->model()->rowCount() == 0)
        return {nullptr, QPoint()};
    return {pList->viewport(), pList->RowRect(0).center()};
}

/// Counts the window's resizes from its installation on.
class CResizeCounter : public QObject {
public:
    explicit CResizeCounter(QObject& parent) : QObject(&parent) {}
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        m_nResizes += pEvent->type() == QEvent::Resize;
        return QObject::eventFilter(pWatched, pEvent);
    }
    int m_nResizes = 0;
};

/// The demo's weston desktop: one flat colour.
constexpr QRgb kDesktopColour = 0xFF00FF00;

/// The window in a picture of the desktop: the rows and columns that are mostly not desktop (the
/// pointer's picture, small, never makes one so); invalid when there is none.
QRect FindWindowOnDesktop(const QImage& shot) {
    constexpr int kMinInk = 100;
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    QList<int> rows(image.height());
    QList<int> columns(image.width());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != kDesktopColour) {
                ++rows[y];
                ++columns[x];
            }
        }
    }
    const auto first = [](const QList<int>& counts) {
        return static_cast<int>(
            std::find_if(counts.begin(), counts.end(), [](int n) { return n >= kMinInk; }) - counts.begin());
    };
    const auto last = [](const QList<int>& counts) {
        return static_cast<int>(counts.rend() - std::find_if(counts.rbegin(), counts.rend(),
                                                             [](int n) { return n >= kMinInk; })) -
               1;
    };
    return QRect(QPoint(first(columns), first(rows)), QPoint(last(columns), last(rows)));
}

enum class DemoMode { Shot, Live, Keys, Restore, Drag, Menu, A11y, Close };

class CDemoApp : public CQuarloApp {
public:
    CDemoApp(int& argc, char** argv, QString strShotPath, DemoMode mode, int nTickMs)
        : CQuarloApp(argc, argv), m_strShotPath(std::move(strShotPath)), m_mode(mode), m_nTickMs(nTickMs) {}

    bool m_bShotSaved = false;

protected:
    void RunMainDialog(CQuarloDlg& dlg) override {
        // Away from the screen's corner, so the cut corners show against the background. The
        // pointer modes leave the place to the window manager, as the program itself does: the
        // window then does not know where it was put until it moves, which the drag must survive.
        if (m_mode != DemoMode::Drag && m_mode != DemoMode::Menu)
            dlg.move(16, 16);
        if (m_nTickMs > 0)
            dlg.SetSearchTimerPeriod(m_nTickMs);
        QObject::connect(&dlg, &CQuarloDlg::searchFinished, &dlg, [this, &dlg] {
            // Only the first search: a driver may press Refresh later.
            if (std::exchange(m_bFirstSearchSeen, true))
                return;
            // The window as it stays: the status line tells how many devices were found once the
            // search's account is read, and the last repaint had time to reach the display. A
            // window driven by pointer or keys only needs the repaint; the screen reader's walk
            // starts on the window as it stays.
            const bool bAsItStays = m_mode == DemoMode::Shot || m_mode == DemoMode::A11y;
            const int nSettleMs = bAsItStays ? 2000 : 500;
            QTimer::singleShot(nSettleMs, &dlg, [this, &dlg] {
                Report(dlg);
                switch (m_mode) {
                case DemoMode::Live:
                    FollowLiveList(dlg);
                    break;
                case DemoMode::Keys:
                    AwaitEnter(dlg);
                    break;
                case DemoMode::Restore:
                    AwaitRestore(dlg);
                    break;
                case DemoMode::Drag:
                    AwaitDrag(dlg);
                    break;
                case DemoMode::Menu:
                    AwaitMenu(dlg);
                    break;
                case DemoMode::A11y:
                    AwaitWalker(dlg);
                    break;
                case DemoMode::Close:
                    AwaitCloseClick(dlg);
                    break;
                case DemoMode::Shot:
                    dlg.reject();
                    break;
                }
            });
        });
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

    /// Leaves the window to the accessibility walker, which works by keys and reads it over the
    /// accessibility bus; it ends the window by creating $HOME/a11y-done.
    void AwaitWalker(CQuarloDlg& dlg) {
        WhenHomeFileAppears(dlg, QStringLiteral("a11y-done"), [&dlg](QFile&) { dlg.reject(); });
        std::printf("first search done; the window waits for the walker\n");
        std::fflush(stdout);
    }

    /// Says where the first row is; the driver clicks it and presses Enter. The stub URL handler
    /// writes what it was asked to open into $HOME/opened; once it does, the window says whether
    /// it is still shown and ends.
    void AwaitEnter(CQuarloDlg& dlg) {
        const auto [pViewport, ptCentre] = FirstRowCentre(dlg);
        if (!pViewport) {
            dlg.reject();
            return;
        }
        const QPoint ptRow = pViewport->mapToGlobal(ptCentre);
        WhenHomeFileAppears(dlg, QStringLiteral("opened"), [&dlg](QFile& file) {
            std::printf("opened: %s", file.readAll().constData());
            std::printf("window %s after Enter\n", dlg.isVisible() ? "still shown" : "gone");
            std::fflush(stdout);
            dlg.reject();
        });
        std::printf("first search done; row 0 at %d,%d\n", ptRow.x(), ptRow.y());
        std::fflush(stdout);
    }

    /// Says where the title is, in the window's own coordinates (its place on the screen is what
    /// the drag tests, so the driver finds the window itself); the driver drags it and then
    /// writes $HOME/dragged, and the window reports where it believes it is and ends.
    /// On Wayland a client never learns its place: the compositor's picture of the screen shows
    /// it, before and after the drag. There the driver then tries to resize the window through the
    /// compositor and writes $HOME/resized; the window reports its size as shown and as it knows it.
    void AwaitDrag(CQuarloDlg& dlg) {
        if (!IsWayland()) {
            WhenHomeFileAppears(dlg, QStringLiteral("dragged"), [&dlg](QFile&) {
                std::printf("window reports itself at %d,%d\n", dlg.x(), dlg.y());
                std::fflush(stdout);
                dlg.reject();
            });
        } else {
            auto* pResizes = new CResizeCounter(dlg);
            dlg.installEventFilter(pResizes);
            PrintPlaceOnScreen(QString());
            WhenHomeFileAppears(dlg, QStringLiteral("dragged"),
                                [this](QFile&) { PrintPlaceOnScreen(QStringLiteral(" after the drag")); });
            WhenHomeFileAppears(dlg, QStringLiteral("resized"), [this, &dlg, pResizes](QFile&) {
                PrintPlaceOnScreen(QStringLiteral(" after the resize"));
                const QWindow* pHandle = dlg.windowHandle();
                const QSize minSize = pHandle ? pHandle->minimumSize() : QSize();
                const QSize maxSize = pHandle ? pHandle->maximumSize() : QSize();
                std::printf(
                    "window size %dx%d, resized %d time(s) after the first search; size hints min %dx%d, "
                    "max %dx%d\n",
                    dlg.width(), dlg.height(), pResizes->m_nResizes, minSize.width(), minSize.height(),
                    maxSize.width(), maxSize.height());
                std::fflush(stdout);
                dlg.reject();
            });
        }
        std::printf("first search done; title at %d,%d of the window\n", dlg.width() / 2,
                    kCaptionBandHeight / 2);
        std::fflush(stdout);
    }

    /// Where the compositor shows the window, once two pictures in a row agree (the compositor
    /// may still be following the last pointer events).
    void PrintPlaceOnScreen(const QString& strWhen) const {
        QRect rcPrevious;
        QRect rc;
        for (int nTry = 0; nTry < 10; ++nTry) {
            rc = FindWindowOnDesktop(GrabCompositorOutput());
            if (rc.isValid() && rc == rcPrevious)
                break;
            rcPrevious = rc;
        }
        std::printf("window on the screen at %d,%d, %dx%d%s\n", rc.x(), rc.y(), rc.width(), rc.height(),
                    qUtf8Printable(strWhen));
        std::fflush(stdout);
    }

    /// Says where the first row is, in the window's own coordinates (on Wayland also where the
    /// compositor shows the window); the driver opens the row's menu there, and the first menu
    /// shown reports its place (on Wayland also where the compositor shows it) and ends the program.
    /// Says where the top left corner of the close button's click target is, in the window's
    /// coordinates: a click there ends the window, which then says so; the driver's click missing
    /// leaves the window to end itself after a while, saying that instead.
    void AwaitCloseClick(CQuarloDlg& dlg) {
        const auto* pTarget = dlg.findChild<CClickTarget*>();
        if (!pTarget) {
            dlg.reject();
            return;
        }
        QObject::connect(&dlg, &QDialog::finished, &dlg, [this] {
            if (!m_bDone)
                std::printf("window closed by the click\n");
            std::fflush(stdout);
        });
        QTimer::singleShot(20000, &dlg, [this, &dlg] {
            m_bDone = true;
            std::printf("window not closed by the click\n");
            dlg.reject();
        });
        const QRect rcTarget = pTarget->TargetRect();
        std::printf("first search done; close target %dx%d, its corner at %d,%d of the window\n",
                    rcTarget.width(), rcTarget.height(), rcTarget.left(), rcTarget.top());
        std::fflush(stdout);
    }

    void AwaitMenu(CQuarloDlg& dlg) {
        const auto [pViewport, ptCentre] = FirstRowCentre(dlg);
        if (!pViewport) {
            dlg.reject();
            return;
        }
        qApp->installEventFilter(new CMenuFilter(dlg));
        if (IsWayland())
            PrintPlaceOnScreen(QString());
        const QPoint ptRow = pViewport->mapTo(&dlg, ptCentre);
        std::printf("first search done; row 0 at %d,%d of the window\n", ptRow.x(), ptRow.y());
        std::fflush(stdout);
    }

    void FollowLiveList(CQuarloDlg& dlg) {
        auto* pList = qobject_cast<CStandardListCtrl*>(dlg.FindListCtrl(IDC_DEVICE_LIST));
        if (!pList || !pList->model()) {
            dlg.reject();
            return;
        }
        QHeaderView* pHeader = pList->header();
        const QPoint ptTitle = pHeader->viewport()->mapToGlobal(
            QPoint(pHeader->sectionViewportPosition(0) + pHeader->sectionSize(0) / 2, pHeader->height() / 2));
        std::printf("first search done; header section 0 at %d,%d\n", ptTitle.x(), ptTitle.y());
        std::fflush(stdout);
        // Checked on every change of the list or its header, never on a clock.
        // A remembered newcomer is listed away from the start: it counts once it answers.
        auto check = [this, &dlg] {
            if (m_bDone || dlg.ListModel().PresentCount() < 4 || dlg.GetSortColumn() < 0)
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
        QObject::connect(pList->model(), &QAbstractItemModel::dataChanged, &dlg, check, Qt::QueuedConnection);
        check();
    }

    void Report(CQuarloDlg& dlg) {
        if (!m_strShotPath.isEmpty())
            m_bShotSaved = IsWayland() ? SaveCompositorShot() : SaveScreenShot(dlg);
        const QRect rc = dlg.frameGeometry();
        std::printf("window \"%s\" at %d,%d, %dx%d\n", qUtf8Printable(dlg.windowTitle()), rc.x(), rc.y(),
                    rc.width(), rc.height());
        // The rows as the list shows them, in its order.
        const CDeviceSortProxy& rows = dlg.ListProxy();
        const int nRows = rows.rowCount();
        std::printf("%d device(s) listed, newest first:\n", nRows);
        // Device text reaches a terminal here: nothing in it may steer it.
        const auto cell = [&rows](int nRow, int nColumn) {
            return EscapeControlText(rows.index(nRow, nColumn).data().toString().toStdString());
        };
        for (int nRow = 0; nRow < nRows; ++nRow) {
            std::printf("  %-20s %-16s %s%s\n", cell(nRow, DEVICE_COLUMN_NAME).c_str(),
                        cell(nRow, DEVICE_COLUMN_IP).c_str(), cell(nRow, DEVICE_COLUMN_TYPE).c_str(),
                        rows.index(nRow, 0).data(kDeviceAwayRole).toBool() ? "  (away)" : "");
        }
        std::fflush(stdout);
    }

    bool SaveScreenShot(CQuarloDlg& dlg) const {
        QScreen* pScreen = dlg.screen();
        return pScreen && pScreen->grabWindow(0).save(m_strShotPath, "PNG");
    }

    bool SaveCompositorShot() const {
        const QImage shot = GrabCompositorOutput();
        return !shot.isNull() && shot.save(m_strShotPath, "PNG");
    }

    QString m_strShotPath;
    DemoMode m_mode = DemoMode::Shot;
    int m_nTickMs = 0;
    bool m_bFirstSearchSeen = false;
    bool m_bDone = false;
};

/// Puts "ID,IP,HOST,PRODUCT" into the user's memory, as seen a day ago, before the window starts.
bool RememberDevice(const char* pszSpec) {
    const QStringList parts = QString::fromLocal8Bit(pszSpec).split(QLatin1Char(','));
    if (parts.size() != 4) {
        std::fprintf(stderr, "roamdock-demo: --remember takes ID,IP,HOST,PRODUCT\n");
        return false;
    }
    CDeviceMemory memory;
    memory.SetClock([] { return std::time(nullptr) - 24 * 3600; });
    if (memory.Open(DefaultDeviceMemoryPath()) != MemoryState::Ready)
        return false;
    DeviceRecord record;
    std::memset(&record, 0, sizeof(record));
    CopyRecordText(record.id, parts[0].toStdString());
    CopyRecordText(record.ip, parts[1].toStdString());
    CopyRecordText(record.host, parts[2].toStdString());
    CopyRecordText(record.product, parts[3].toStdString());
    CopyRecordText(record.vendor, "VANTRO");
    record.type = kReportAnswer;
    return memory.Remember({record}).size() == 1;
}

} // namespace

int main(int argc, char** argv) {
    static const struct {
        const char* pszOption;
        DemoMode mode;
    } kModes[] = {{"--live", DemoMode::Live},  {"--keys", DemoMode::Keys}, {"--restore", DemoMode::Restore},
                  {"--drag", DemoMode::Drag},  {"--menu", DemoMode::Menu}, {"--a11y", DemoMode::A11y},
                  {"--close", DemoMode::Close}};
    DemoMode mode = DemoMode::Shot;
    QString strShotPath;
    int nTickMs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tick-ms") == 0 && i + 1 < argc) {
            nTickMs = std::atoi(argv[++i]);
            continue;
        }
        if (std::strcmp(argv[i], "--remember") == 0 && i + 1 < argc) {
            if (!RememberDevice(argv[++i]))
                return 1;
            continue;
        }
        bool bMode = false;
        for (const auto& option : kModes) {
            if (std::strcmp(argv[i], option.pszOption) == 0) {
                mode = option.mode;
                bMode = true;
            }
        }
        if (!bMode)
            strShotPath = QString::fromLocal8Bit(argv[i]);
    }
    CDemoApp app(argc, argv, strShotPath, mode, nTickMs);
    // The demo ends with its window, even for a user who watches in the background.
    app.AllowWatching(false);
    app.InitInstance();
    const int nResult = app.ExitInstance();
    if (!strShotPath.isEmpty() && !app.m_bShotSaved) {
        std::fprintf(stderr, "roamdock-demo: no screenshot saved to %s\n", qUtf8Printable(strShotPath));
        return nResult ? nResult : 1;
    }
    return nResult;
}
