#pragma once
// The main window with its assist attached, as the application makes it, in a data folder with the
// skin; the store is filled directly and the countdown driven by OnTimer. No engine is started, so
// a search sends nothing anywhere. One test program includes this once.

#include "app/quarlo_app.h"
#include "app/quarlo_dlg.h"
#include "app/quarlo_dlg_assist.h"
#include "controls/list_ctrls.h"
#include "discovery/engine.h"
#include "platform/command_runner.h"
#include "platform/desktop_windows.h"
#include "platform/mount_table.h"
#include "platform/url_opener.h"
#include "store/device_store.h"
#include "tests/support/device_records.h"
#include "tests/support/recording_url_opener.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kNeverFires = 24 * 3600 * 1000;

/// A data folder with the skin, made once per process; the English layout unless a test rewrites it.
class CAssistEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(m_dataRoot.isValid());
        qputenv("XDG_DATA_HOME", m_dataRoot.path().toLocal8Bit());
        qputenv("LC_ALL", "en_US.UTF-8");
        int argc = 1;
        char szName[] = "test_dlg_assist";
        char* argv[] = {szName, nullptr};
        CQuarloApp app(argc, argv);
        ASSERT_TRUE(app.PrepareDataFolder());
        // No worker exists and none is made on a search: the window's searches stay silent.
        ASSERT_TRUE(g_searchThreads.empty());
        ASSERT_FALSE(g_bRefreshInterfaces);
    }
    QString LayoutPath() const {
        return m_dataRoot.filePath(QStringLiteral("KIRUNSearchTools/WndLayoutInfo.xml"));
    }

    QTemporaryDir m_dataRoot;
};

CAssistEnvironment* const g_pEnvironment =
    static_cast<CAssistEnvironment*>(::testing::AddGlobalTestEnvironment(new CAssistEnvironment));

/// My Storage's services with nothing to close, unmount or release.
class CNoWindows : public CDesktopWindows {
public:
    std::vector<DesktopWindow> ListTopLevelWindows() override { return {}; }
    void CloseWindow(uint64_t) override {}
};
class CNoMounts : public CMountTable {
public:
    bool GvfsSmbLocations(QStringList& listLocations) override {
        listLocations.clear();
        return true;
    }
    std::vector<KernelMount> KernelSmbMounts() override { return {}; }
};
class CNoCommands : public CCommandRunner {
public:
    bool StartWatched(const QString&, const QStringList&, const CommandExitHandler&) override {
        return false;
    }
    bool RunAndCapture(const QString&, const QStringList&, int, QByteArray&) override { return false; }
};

struct DeviceText {
    const char* pszId;
    const char* pszIP;
    const char* pszHost;
    const char* pszVendor;
    const char* pszVersion;
    const char* pszExtra;
};

// Accepted in this order, so listed last first.
const DeviceText kDevices[] = {
    {"DEV21", "10.0.0.21", "alpha", "VANTRO", "1.0.3", "RD-300 Pro"},
    {"<script>x</script>", "10.0.0.22", "<b>bold</b>", "NEXLA", "<i>2.0</i>", "a&amp;b  <br>c"},
    {"DEV23", "evil.example", "gamma", "ORBIT5", "", ""},
    {"DEV24", "10.0.0.24/../x", "delta", "VANTRO", "3", ""},
};

void Report(const DeviceText& text) {
    const DeviceRecord device = MakeDeviceRecord(
        {text.pszId, text.pszIP, text.pszHost, "RD-X", text.pszVendor, text.pszVersion, text.pszExtra}, 1);
    std::lock_guard<std::mutex> lock(g_findDeviceMutex);
    OnStoreFindDevice(&device, 0);
}

class DlgAssistTest : public ::testing::Test {
protected:
    void SetUp() override { CreateDialog(); }

    void CreateDialog() {
        m_pDlg = std::make_unique<CQuarloDlg>();
        m_pDlg->SetSearchTimerPeriod(kNeverFires);
        m_pDlg->SetUrlOpener(&m_opener);
        m_pDlg->SetStorageServices(Services());
        // Attached as the application does, once the controls exist.
        QObject::connect(m_pDlg.get(), &CQuarloDlg::initialized, m_pDlg.get(),
                         [this] { m_pAssist = AttachDlgAssist(*m_pDlg); });
        m_pDlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pDlg.get()));
        m_pDlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_pDlg.get()));
        ASSERT_TRUE(m_pDlg->AreControlsReady());
        ASSERT_NE(m_pAssist, nullptr);
    }

    /// My Storage's services with nothing to close, unmount or release, opening through m_opener;
    /// a test replaces the ones it watches.
    StorageServices Services() {
        StorageServices services;
        services.pWindows = &m_windows;
        services.pMounts = &m_mounts;
        services.pRunner = &m_runner;
        services.pOpener = &m_opener;
        services.fnSleep = [](int) {};
        return services;
    }

    /// The four devices in the list, as the countdown's first tick shows them.
    void ListDevices() {
        for (const DeviceText& device : kDevices)
            Report(device);
        m_pDlg->OnTimer(SEARCH_TIMER_ID);
        ASSERT_EQ(List()->topLevelItemCount(), static_cast<int>(std::size(kDevices)));
    }
    /// The rest of the countdown: Refresh is enabled again.
    void FinishSearch() {
        while (m_pDlg->IsSearchTimerActive())
            m_pDlg->OnTimer(SEARCH_TIMER_ID);
    }

    CStandardListCtrl* List() const {
        return qobject_cast<CStandardListCtrl*>(m_pDlg->FindListCtrl(IDC_DEVICE_LIST));
    }
    QWidget* Button(int nCtrlID) const { return m_pDlg->FindButtonCtrl(nCtrlID); }
    int RowOf(const char* pszIP) const {
        for (int nRow = 0; nRow < List()->topLevelItemCount(); ++nRow) {
            if (List()->topLevelItem(nRow)->text(DEVICE_COLUMN_IP) == QString::fromUtf8(pszIP))
                return nRow;
        }
        ADD_FAILURE() << "no row for " << pszIP;
        return 0;
    }
    QPoint RowCenter(int nRow) const { return List()->visualItemRect(List()->topLevelItem(nRow)).center(); }

    /// A right click as the window system reports it: press, then the context-menu request.
    void RightClick(const QPoint& ptViewport) {
        QWidget* pViewport = List()->viewport();
        QTest::mousePress(pViewport, Qt::RightButton, Qt::NoModifier, ptViewport);
        QContextMenuEvent event(QContextMenuEvent::Mouse, ptViewport, pViewport->mapToGlobal(ptViewport));
        QApplication::sendEvent(pViewport, &event);
        QTest::mouseRelease(pViewport, Qt::RightButton, Qt::NoModifier, ptViewport);
    }

    bool LogInAndStorageEnabled() const {
        return Button(IDC_LOGIN_BUTTON)->isEnabled() && Button(IDC_STORAGE_BUTTON)->isEnabled();
    }

    void TearDown() override {
        if (m_pAssist && m_pAssist->RowMenu())
            m_pAssist->RowMenu()->hide();
        QToolTip::hideText();
        m_pDlg.reset();
        ClearDevices(GetDeviceStore());
    }

    CRecordingUrlOpener m_opener;
    CNoWindows m_windows;
    CNoMounts m_mounts;
    CNoCommands m_runner;
    std::unique_ptr<CQuarloDlg> m_pDlg;
    CQuarloDlgAssist* m_pAssist = nullptr;
};

} // namespace
