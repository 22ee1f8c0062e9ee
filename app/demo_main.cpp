// roamdock-demo: the program's own start-up and window, watched for headless demonstrations.
// After the first search it saves a screenshot of the screen, prints the devices the window
// lists and closes the window. Usage: roamdock-demo SCREENSHOT.png

#include "app/quarlo_app.h"
#include "app/quarlo_dlg.h"
#include "discovery/device_text.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cstdio>

namespace {

class CDemoApp : public CQuarloApp {
public:
    CDemoApp(int& argc, char** argv, QString strShotPath)
        : CQuarloApp(argc, argv), m_strShotPath(std::move(strShotPath)) {}

    bool m_bShotSaved = false;

protected:
    void RunMainDialog(CQuarloDlg& dlg) override {
        // Away from the screen's corner, so the cut corners show against the background.
        dlg.move(16, 16);
        QObject::connect(&dlg, &CQuarloDlg::searchFinished, &dlg, [this, &dlg] {
            // Give the last repaint time to reach the display before grabbing it.
            QTimer::singleShot(500, &dlg, [this, &dlg] {
                Report(dlg);
                dlg.reject();
            });
        });
        dlg.exec();
    }

private:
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
};

} // namespace

int main(int argc, char** argv) {
    const QString strShotPath = argc > 1 ? QString::fromLocal8Bit(argv[argc - 1]) : QString();
    CDemoApp app(argc, argv, strShotPath);
    app.InitInstance();
    const int nResult = app.ExitInstance();
    if (!strShotPath.isEmpty() && !app.m_bShotSaved) {
        std::fprintf(stderr, "roamdock-demo: no screenshot saved to %s\n", qUtf8Printable(strShotPath));
        return nResult ? nResult : 1;
    }
    return nResult;
}
