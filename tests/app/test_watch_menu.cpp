// The window's items for the watcher: Watch in the Background writes and removes the autostart
// entry and keeps the choice beside notifyNewDevices; Quit Roamdock ends the run; Notify Me About
// This Device follows the selected remembered device. Offscreen, with the test's own settings.

#include "app/quarlo_app.h"
#include "app/watch_menu.h"
#include "app/watch_settings.h"
#include "app/watch_tray.h"
#include "app/window_keeper.h"
#include "store/device_memory.h"
#include "tests/support/dialog_fixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The environment is added once for the whole test program. Each case takes its settings file and
// folder paths from it, so anything one case writes there is still present in the next case unless
// SetUp resets it.
CDialogEnvironment* const g_pEnvironment = AddDialogEnvironment<CDialogEnvironment>();

// This returns an empty array when the file cannot be opened, so a missing autostart entry makes
// the contains checks fail instead of stopping the case.
QByteArray ReadAll(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class WatchMenuTest : public AssistedDialogTest {
protected:
    // The base SetUp runs first because it provides m_pDlg and m_pAssist. Watching and
    // notifications are reset before AttachWatchMenu runs, so the items are attached with both
    // off; the first case relies on this when it asserts that pWatch starts unchecked.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AssistedDialogTest::SetUp());
        // Nothing of an earlier case carries over: watching off, no entry, no notifications.
        ASSERT_TRUE(SetWatchInBackground(false));
        QSettings(g_pEnvironment->SettingsPath(), QSettings::IniFormat)
            .setValue(QStringLiteral("notifyNewDevices"), false);
        m_pDlg->SetNotifyEnabled(false);
        // The keeper is built with a check that always returns true and a per-window callback that
        // does nothing. The Watch and Quit items act on this keeper, and the cases read IsWatching
        // and IsQuitting from it.
        m_pKeeper = std::make_unique<CWindowKeeper>([] { return true; }, [](CQuarloDlg&) {});
        m_actions = AttachWatchMenu(*m_pDlg, *m_pAssist, *m_pKeeper);
        // Message box texts are collected here instead of being shown, so a case can count them.
        // TearDown clears the hook so it does not keep this fixture after the case ends.
        SetMessageBoxHook([this](const QString& strText) { m_messages << strText; });
    }
    void TearDown() override {
        SetMessageBoxHook(nullptr);
        // The entry lives in the environment's autostart folder, which persists between cases, so
        // any entry a case leaves is removed here.
        QFile::remove(AutostartFilePath());
        AssistedDialogTest::TearDown();
    }
    // Each call opens a fresh QSettings, so it sees what the code under test has just written. A
    // key that is missing reads as false.
    bool Setting(const char* pszKey) const {
        return QSettings(g_pEnvironment->SettingsPath(), QSettings::IniFormat)
            .value(QLatin1String(pszKey), false)
            .toBool();
    }

    std::unique_ptr<CWindowKeeper> m_pKeeper;
    WatchMenuActions m_actions;
    QStringList m_messages;
};

// The first trigger turns watching on and the second turns it off. Turning watching off removes
// the entry and the watch setting, but it leaves notifyNewDevices true.
TEST_F(WatchMenuTest, WatchInTheBackgroundWritesTheAutostartEntryAndRemovesIt) {
    ASSERT_FALSE(m_actions.pWatch->isChecked());
    m_actions.pWatch->trigger();
    const QByteArray entry = ReadAll(AutostartFilePath());
    // This confirms that the entry goes under the environment's own config/autostart folder.
    EXPECT_TRUE(AutostartFilePath().startsWith(g_pEnvironment->Path(QStringLiteral("config/autostart/"))));
    EXPECT_TRUE(entry.contains("\nExec=roamdock --background\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nX-GNOME-Autostart-enabled=true\n")) << entry.toStdString();
    EXPECT_TRUE(Setting(kWatchSetting));
    EXPECT_TRUE(Setting(kNotifyNewDevicesSetting)) << "watching turns notifications of new devices on";
    EXPECT_TRUE(m_pDlg->IsNotifyEnabled());
    EXPECT_TRUE(m_pKeeper->IsWatching()) << "closing the window now leaves the watcher running";

    m_actions.pWatch->trigger();
    EXPECT_FALSE(QFile::exists(AutostartFilePath()));
    EXPECT_FALSE(Setting(kWatchSetting));
    EXPECT_TRUE(Setting(kNotifyNewDevicesSetting)) << "notifications stay as the user has them";
    EXPECT_FALSE(m_pKeeper->IsWatching());
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(WatchMenuTest, AnAutostartFolderThatCannotBeMadeLeavesWatchingOffAndSaysWhy) {
    // A file where the folder should be.
    const QString strFolder = g_pEnvironment->Path(QStringLiteral("config/autostart"));
    // Anything at that path, whether a file or a folder, is cleared so that the blocker can be
    // created as a plain file.
    QFile::remove(strFolder);
    QDir(strFolder).removeRecursively();
    {
        QFile blocker(strFolder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    m_actions.pWatch->trigger();
    QFile::remove(strFolder);
    EXPECT_FALSE(m_actions.pWatch->isChecked());
    EXPECT_FALSE(Setting(kWatchSetting));
    EXPECT_FALSE(m_pKeeper->IsWatching());
    // The failure must be reported in exactly one message.
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages.front().startsWith(QStringLiteral("Could not change watching in the background")))
        << m_messages.front().toStdString();
}

TEST_F(WatchMenuTest, TheItemsAreInTheirMenusAndNotifyMeFollowsTheSelectedDevice) {
    EXPECT_TRUE(m_pAssist->ListMenu()->actions().contains(m_actions.pWatch));
    EXPECT_TRUE(m_pAssist->ListMenu()->actions().contains(m_actions.pQuit));
    EXPECT_FALSE(m_pAssist->RowMenu()->actions().contains(m_actions.pWatch))
        << "program-wide: list menu only";
    const QList<QAction*> rowActions = m_pAssist->RowMenu()->actions();
    // The notify item must sit directly after the Forget item in the row menu.
    EXPECT_EQ(rowActions.indexOf(m_actions.pNotifyDevice), rowActions.indexOf(m_pAssist->ForgetAction()) + 1);
    EXPECT_FALSE(m_pAssist->ListMenu()->actions().contains(m_actions.pNotifyDevice));
    EXPECT_EQ(m_actions.pNotifyDevice->text(), QStringLiteral("Notify Me About This Device"));

    // One sample device is reported and its row is selected by address. aboutToShow is then
    // emitted by hand, as showing the menu would, before each check of the item's state.
    Report(kSampleDevices[0]);
    FinishSearch();
    MakeCurrent(RowOf(QStringLiteral("10.0.0.21")));
    emit m_pAssist->RowMenu()->aboutToShow();
    EXPECT_TRUE(m_actions.pNotifyDevice->isEnabled());
    EXPECT_FALSE(m_actions.pNotifyDevice->isChecked());
    m_actions.pNotifyDevice->trigger();

    // A separate CDeviceMemory opens the default memory file to see what the trigger stored. The
    // lookup uses the id "DEV21", not the address.
    CDeviceMemory memory;
    ASSERT_EQ(memory.Open(DefaultDeviceMemoryPath()), MemoryState::Ready);
    const std::optional<RememberedDevice> device = memory.Find("DEV21");
    ASSERT_TRUE(device.has_value()) << "remembered under its id";
    EXPECT_TRUE(device->bNotify);
    emit m_pAssist->RowMenu()->aboutToShow();
    EXPECT_TRUE(m_actions.pNotifyDevice->isChecked());
}

TEST_F(WatchMenuTest, QuitRoamdockClosesTheWindowForGood) {
    // Watching is turned on first, so this case shows that Quit ends the run even while the
    // watcher would otherwise outlive the window.
    m_pKeeper->SetWatching(true);
    m_pKeeper->Adopt(m_pDlg.get());
    ASSERT_TRUE(m_pDlg->isVisible());
    m_actions.pQuit->trigger();
    EXPECT_TRUE(m_pKeeper->IsQuitting());
    EXPECT_FALSE(m_pDlg->isVisible());
}

struct TrayCase {
    const char* pszName;
    // The tray check returns this value, which decides whether a tray icon is made.
    bool bPanel; ///< a panel shows StatusNotifierItems
};

// Each pszName becomes the suffix of its case's name through the lambda at the instantiation.
const TrayCase kTrayCases[] = {{"PanelShowsItems", true}, {"NoPanel", false}};

class WatchTrayTest : public testing::TestWithParam<TrayCase> {};

/// The tray icon comes only where a panel shows it; its Show makes the window, its Quit ends the
/// run. Without it a later start is the way back, as ever.
TEST_P(WatchTrayTest, OnlyWhereAPanelShowsItAndItsItemsAct) {
    ASSERT_TRUE(g_pEnvironment->IsReady());
    CWindowKeeper keeper([] { return true; }, [](CQuarloDlg& dlg) { dlg.SetSearchTimerPeriod(kNeverFires); });
    keeper.SetTrayCheck([] { return GetParam().bPanel; });
    bool bTray = false;
    bool bWindowShown = false;
    // A zero-delay single shot runs once Run has its event loop going. Without a tray it calls
    // Quit so that Run returns. With a tray it triggers item 0 (Show), records whether the window
    // is visible, and then triggers item 1 (Quit).
    QTimer::singleShot(0, &keeper, [&] {
        bTray = keeper.Tray() != nullptr;
        if (!keeper.Tray()) {
            keeper.Quit();
            return;
        }
        const QList<QAction*> items = keeper.Tray()->Menu()->actions();
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items.at(1)->text(), QStringLiteral("Quit Roamdock"));
        items.at(0)->trigger();
        bWindowShown = keeper.Window() && keeper.Window()->isVisible();
        items.at(1)->trigger();
    });
    // Run blocks until the keeper quits. The flags are captured by reference, so they are checked
    // only after Run returns.
    keeper.Run();
    EXPECT_EQ(bTray, GetParam().bPanel);
    EXPECT_EQ(bWindowShown, GetParam().bPanel);
    EXPECT_TRUE(keeper.IsQuitting());
}

INSTANTIATE_TEST_SUITE_P(Watch, WatchTrayTest, testing::ValuesIn(kTrayCases),
                         [](const testing::TestParamInfo<TrayCase>& paramInfo) {
                             // For example, the first case is named
                             // Watch/WatchTrayTest.OnlyWhereAPanelShowsItAndItsItemsAct/PanelShowsItems.
                             return paramInfo.param.pszName;
                         });

} // namespace
