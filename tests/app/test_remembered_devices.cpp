// The window's memory of devices between runs: away rows at start and after Refresh, the New mark,
// a moved device's earlier address, Rename, Forget with Undo, Show Away Devices, Log In on an away
// row, a memory that cannot be used, and Save List over a symlink. Real SQLite files in the test's
// own data folder; offscreen.

#include "app/device_list_item.h"
#include "app/quarlo_dlg.h"
#include "app/quarlo_dlg_assist.h"
#include "app/window_memory.h"
#include "store/device_memory.h"
#include "store/device_store.h"
#include "tests/support/dialog_fixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Shared by every test here; its SettingsPath names the INI file that the Show Away Devices test
// reads back directly.
CDialogEnvironment* const g_pEnvironment = AddDialogEnvironment<CDialogEnvironment>();

// Model, vendor and version are fixed, so devices differ only by id, address and host name. The id
// is the key that Memory().Find uses, as the checks on "A" and "B" show.
DeviceRecord MakeDevice(const char* pszId, const char* pszIP, const char* pszHost) {
    return MakeDeviceRecord({pszId, pszIP, pszHost, "RD-1", "VANTRO", "1.0"}, 1);
}

// These are the two devices most tests report. Their addresses are the keys that IndexOf, RowOf
// and Select take.
const DeviceRecord kAlpha = MakeDevice("A", "10.0.0.1", "alpha");
const DeviceRecord kBravo = MakeDevice("B", "10.0.0.2", "bravo");

// Adds helpers that drive a whole run and read a row by its IP address, on top of the fixture's
// Report, FinishSearch, Restart and row lookups.
class RememberedDevicesTest : public AssistedDialogTest {
protected:
    /// A whole run in which `devices` answered, then the program's next start.
    void RunWith(std::initializer_list<DeviceRecord> devices) {
        // Each device answers in this run, so the memory holds it when the search ends. After the
        // restart the window has only that memory to list them from.
        for (const DeviceRecord& device : devices)
            Report(device);
        FinishSearch();
        // ASSERT_NO_FATAL_FAILURE carries a fatal failure out of the helper. Without it the
        // failure would only return from RunWith, and the calling test would go on.
        ASSERT_NO_FATAL_FAILURE(Restart());
    }
    bool IsAway(const QString& strIP) const {
        // Reads the away flag from the IP column's item. A missing value converts to false, the
        // same as a present row.
        return IndexOf(strIP, DEVICE_COLUMN_IP).data(kDeviceAwayRole).toBool();
    }
    QString Tip(const QString& strIP) const { return m_pAssist->RowDetails(RowOf(strIP)); }
    void Select(const QString& strIP) {
        // SyncButtonsWithSelection is called so that the dialog's buttons and actions follow the
        // new selection before the test acts on it.
        MakeCurrent(RowOf(strIP), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_pDlg->SyncButtonsWithSelection();
    }
};

TEST_F(RememberedDevicesTest, ARememberedDeviceIsListedAwayAtStartAndTurnsPresentWhenItAnswers) {
    ASSERT_NO_FATAL_FAILURE(RunWith({kAlpha, kBravo}));
    // Before any answer: both listed, both away.
    EXPECT_EQ(RowCount(), 2);
    EXPECT_TRUE(IsAway("10.0.0.1"));
    EXPECT_TRUE(IsAway("10.0.0.2"));
    // No device has answered since the restart, so no row counts as present yet.
    EXPECT_TRUE(PresentAddresses().isEmpty());
    EXPECT_TRUE(Tip("10.0.0.1").startsWith(QStringLiteral("Away, last seen ")))
        << Tip("10.0.0.1").toStdString();
    // The accessible text adds ", away" to the name only while the row is away. Once the device
    // answers, the role is unset.
    EXPECT_EQ(IndexOf("10.0.0.1", DEVICE_COLUMN_NAME).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("alpha, away"));
    // Drawn in the list's own colour for what cannot be used now.
    auto* pDelegate = dynamic_cast<CGridLineDelegate*>(List()->itemDelegate());
    // initStyleOption fills the option as the delegate does before painting, so the text colour is
    // compared without drawing anything.
    ASSERT_NE(pDelegate, nullptr);
    QStyleOptionViewItem option;
    pDelegate->initStyleOption(&option, List()->model()->index(RowOf("10.0.0.1"), DEVICE_COLUMN_NAME));
    EXPECT_EQ(option.palette.color(QPalette::Text),
              List()->palette().color(QPalette::Disabled, QPalette::Text));

    // One timer tick applies alpha's answer to the list. Bravo has not answered, so it stays away.
    Report(kAlpha);
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_EQ(RowCount(), 2) << "the away row became the answer's row";
    EXPECT_FALSE(IsAway("10.0.0.1"));
    EXPECT_TRUE(IsAway("10.0.0.2"));
    EXPECT_FALSE(IndexOf("10.0.0.1", DEVICE_COLUMN_NAME).data(Qt::AccessibleTextRole).isValid());
    FinishSearch();
    // FinishSearch writes the outcome back to memory: B, unanswered in this run, is marked away
    // and A is not.
    ASSERT_NE(m_pDlg->Memory().Find("B"), nullptr);
    EXPECT_TRUE(m_pDlg->Memory().Find("B")->bAway) << "the search ended without it";
    EXPECT_FALSE(m_pDlg->Memory().Find("A")->bAway);
}

TEST_F(RememberedDevicesTest, TheNewMarkIsOnAFirstEverDeviceOnlyUntilTheNextStart) {
    // Reads the New role from the name column. A missing value reads as false.
    const auto isNew = [this](const char* pszIP) {
        return IndexOf(QString::fromLatin1(pszIP), DEVICE_COLUMN_NAME).data(kDeviceNewRole).toBool();
    };
    Report(kAlpha);
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_TRUE(isNew("10.0.0.1"));
    FinishSearch();
    // The mark lasts only until a restart. After it, alpha is a remembered away row and no longer
    // new.
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_FALSE(isNew("10.0.0.1")) << "away, seen before";
    Report(kAlpha);
    Report(kBravo);
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_FALSE(isNew("10.0.0.1"));
    // Bravo was never reported before this run, so its first answer carries the mark.
    EXPECT_TRUE(isNew("10.0.0.2"));
}

struct MoveCase {
    const char* pszName;
    // Names the run and chooses which path applies the moved device's answer.
    bool bAfterCountdown; ///< the answer comes while the list follows the store
};

class RememberedMoveTest : public RememberedDevicesTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(RememberedMoveTest, AMovedDeviceHasOneRowAtItsNewAddressThatSaysWhereItWas) {
    ASSERT_NO_FATAL_FAILURE(RunWith({MakeDevice("A", "10.0.0.5", "alpha")}));
    ASSERT_EQ(Addresses(), QStringList{"10.0.0.5"});
    // Once the countdown is over, the answer reaches the list through ApplyStoreChanges instead of
    // a timer tick.
    if (GetParam().bAfterCountdown)
        FinishSearch();
    Report(MakeDevice("A", "10.0.0.7", "alpha"));
    if (GetParam().bAfterCountdown)
        m_pDlg->ApplyStoreChanges();
    else
        m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_EQ(Addresses(), QStringList{"10.0.0.7"}) << "the old address is no row of its own";
    EXPECT_FALSE(IsAway("10.0.0.7"));
    EXPECT_TRUE(Tip("10.0.0.7").split(QLatin1Char('\n')).contains(QStringLiteral("Was 10.0.0.5")))
        << Tip("10.0.0.7").toStdString();
}

// Runs the move test twice: once by a timer tick during the countdown, once by ApplyStoreChanges
// after it. Each case's name becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(When, RememberedMoveTest,
                         ::testing::Values(MoveCase{"DuringTheCountdown", false},
                                           MoveCase{"AfterTheCountdown", true}),
                         [](const ::testing::TestParamInfo<MoveCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST_F(RememberedDevicesTest, RefreshKeepsRememberedRowsAwayUntilTheyAnswer) {
    Report(kAlpha);
    Report(kBravo);
    FinishSearch();
    // Alpha was reported first and bravo second, yet the expected order lists bravo first.
    ASSERT_EQ(PresentAddresses(), (QStringList{"10.0.0.2", "10.0.0.1"}));
    // Refresh clears the live store and starts a new countdown, yet the remembered rows stay in
    // the list as away rows.
    m_pDlg->OnRefresh();
    EXPECT_TRUE(m_pDlg->IsSearchTimerActive()) << "a new search and its countdown";
    EXPECT_EQ(CountDevices(GetDeviceStore()), 0u) << "the live store is cleared";
    EXPECT_EQ(RowCount(), 2);
    EXPECT_TRUE(IsAway("10.0.0.1"));
    EXPECT_TRUE(IsAway("10.0.0.2"));
    // Only bravo answers the new search, so only its row turns present.
    Report(kBravo);
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_EQ(PresentAddresses(), QStringList{"10.0.0.2"});
    EXPECT_TRUE(IsAway("10.0.0.1"));
}

TEST_F(RememberedDevicesTest, RenameShowsTheNameKeepsTheHostNameInTheTooltipAndLastsAcrossStarts) {
    Report(kAlpha);
    FinishSearch();
    std::optional<QString> answer;
    QString strAskedHost;
    // The asker records the host name the dialog offers and returns answer. An empty optional is
    // the Cancel case, which is tested first.
    m_pAssist->SetNameAsker([&](const QString& strHost, const QString&) {
        strAskedHost = strHost;
        return answer;
    });
    Select(QStringLiteral("10.0.0.1"));
    // Cancelled: nothing changes.
    m_pAssist->RenameAction()->trigger();
    EXPECT_EQ(strAskedHost, QStringLiteral("alpha"));
    EXPECT_EQ(IndexOf("10.0.0.1", DEVICE_COLUMN_NAME).data().toString(), QStringLiteral("alpha"));

    // From here the asker returns a name. F2 on the focused list is expected to rename the row as
    // the action does.
    answer = QStringLiteral("Attic");
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_F2);
    EXPECT_EQ(IndexOf("10.0.0.1", DEVICE_COLUMN_NAME).data().toString(), QStringLiteral("Attic"));
    // The tooltip keeps the host name and the chosen name on separate lines.
    const QStringList tip = Tip("10.0.0.1").split(QLatin1Char('\n'));
    EXPECT_TRUE(tip.contains(QStringLiteral("Host Name: alpha"))) << tip.join('|').toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Name: Attic"))) << tip.join('|').toStdString();

    // After the restart the name can only come from the memory file, so the check shows that it
    // was stored.
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(IndexOf("10.0.0.1", DEVICE_COLUMN_NAME).data().toString(), QStringLiteral("Attic"))
        << "away, still named";
    Report(kAlpha);
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_FALSE(IsAway("10.0.0.1"));
    EXPECT_EQ(IndexOf("10.0.0.1", DEVICE_COLUMN_NAME).data().toString(), QStringLiteral("Attic"))
        << "an answer keeps the name";
}

struct UndoCase {
    const char* pszName;
    // nWaitMs is how far the undo clock moves between Forget and Ctrl+Z. bRestored is whether the
    // device should then be back.
    qint64 nWaitMs;
    bool bRestored;
};

class RememberedForgetTest : public RememberedDevicesTest, public ::testing::WithParamInterface<UndoCase> {};

TEST_P(RememberedForgetTest, ForgetRemovesTheDeviceAndUndoBringsItBackOnlyWhileOffered) {
    // The undo clock reads nNow, so the test moves time by hand: Ctrl+Z happens at 5000 plus the
    // case's wait.
    qint64 nNow = 5000;
    m_pDlg->SetUndoClock([&nNow] { return nNow; });
    ASSERT_NO_FATAL_FAILURE(RunWith({kAlpha, kBravo}));
    // Set again after RunWith so that the clock is in place on the dialog that Restart leaves in
    // m_pDlg.
    m_pDlg->SetUndoClock([&nNow] { return nNow; });
    Select(QStringLiteral("10.0.0.1"));
    List()->setFocus();
    // Delete on the focused list forgets the selected device: its row goes, and memory no longer
    // finds A.
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_EQ(FindRow("10.0.0.1"), -1);
    EXPECT_EQ(m_pDlg->Memory().Find("A"), nullptr);
    EXPECT_FALSE(m_pDlg->ShownNotice().isEmpty()) << "the status line offers Undo";

    nNow += GetParam().nWaitMs;
    // Ctrl+Z is sent to the dialog itself, not to the list.
    QTest::keyClick(m_pDlg.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(m_pDlg->Memory().Find("A") != nullptr, GetParam().bRestored);
    EXPECT_EQ(FindRow("10.0.0.1") >= 0, GetParam().bRestored);
    // The restart reads the memory file again, so the row shows what was written, not only what
    // the window held.
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(FindRow("10.0.0.1") >= 0, GetParam().bRestored) << "as the file keeps it";
    EXPECT_GE(FindRow("10.0.0.2"), 0) << "the other device is untouched";
}

// With the forget at 5000, undo at 5000 + FORGET_UNDO_MS - 1 restores and undo at 5000 +
// FORGET_UNDO_MS does not. The offer therefore ends exactly FORGET_UNDO_MS after the forget.
INSTANTIATE_TEST_SUITE_P(Undo, RememberedForgetTest,
                         ::testing::Values(UndoCase{"WithinTheOffer", FORGET_UNDO_MS - 1, true},
                                           UndoCase{"AfterTheOffer", FORGET_UNDO_MS, false}),
                         [](const ::testing::TestParamInfo<UndoCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST_F(RememberedDevicesTest, ShowAwayDevicesOffHidesAwayRowsAndIsKeptInTheSettings) {
    ASSERT_NO_FATAL_FAILURE(RunWith({kAlpha, kBravo}));
    EXPECT_TRUE(m_pDlg->IsShowAwayEnabled()) << "on by default";
    // The menu is shown so the action's checked state and text are read as offered. It is hidden
    // again before the action is triggered directly.
    m_pAssist->ListMenu()->popup(QPoint(0, 0));
    EXPECT_TRUE(m_pAssist->ShowAwayAction()->isChecked());
    EXPECT_EQ(m_pAssist->ShowAwayAction()->text(), QStringLiteral("Show Away Devices"));
    m_pAssist->ListMenu()->hide();
    m_pAssist->ShowAwayAction()->trigger();
    EXPECT_TRUE(Addresses().isEmpty());
    // The default of true means that reading false can only come from a stored value.
    QSettings settings(g_pEnvironment->SettingsPath(), QSettings::IniFormat);
    EXPECT_FALSE(settings.value(QStringLiteral("showAwayDevices"), true).toBool());

    ASSERT_NO_FATAL_FAILURE(Restart());
    // The stored setting is read at start, so the away rows stay hidden after the restart.
    EXPECT_FALSE(m_pDlg->IsShowAwayEnabled());
    EXPECT_TRUE(Addresses().isEmpty());
    Report(kAlpha);
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_EQ(Addresses(), QStringList{"10.0.0.1"}) << "a device that answers is listed";
    // Turning the setting back on returns bravo's remembered row, as away, beside alpha's present
    // row.
    m_pAssist->ShowAwayAction()->trigger();
    EXPECT_EQ(Addresses(), (QStringList{"10.0.0.1", "10.0.0.2"}));
    EXPECT_TRUE(IsAway("10.0.0.2"));
}

TEST_F(RememberedDevicesTest, ARememberedDeviceThatSaidGoodbyeComesBackAwayWhenAwayDevicesAreShownAgain) {
    Report(kAlpha);
    Report(kBravo);
    FinishSearch();
    // A record with alpha's id and no address or host name, sent as the goodbye this test is named
    // after.
    DeviceRecord goodbye = MakeDevice("A", "", "");
    goodbye.type = 4;
    Report(goodbye);
    m_pDlg->ApplyStoreChanges();
    EXPECT_EQ(Addresses(), QStringList{"10.0.0.2"}) << "a goodbye removes the row, as before";
    // Turning Show Away Devices off and then on again brings alpha back from memory as an away row
    // after its goodbye.
    m_pAssist->ShowAwayAction()->trigger();
    m_pAssist->ShowAwayAction()->trigger();
    EXPECT_EQ(Addresses(), (QStringList{"10.0.0.2", "10.0.0.1"}));
    EXPECT_TRUE(IsAway("10.0.0.1"));
    EXPECT_FALSE(IsAway("10.0.0.2"));
}

TEST_F(RememberedDevicesTest, LogInOnAnAwayRowOpensItsLastAddressAndSaysWhenItWasSeen) {
    ASSERT_NO_FATAL_FAILURE(RunWith({kAlpha}));
    Select(QStringLiteral("10.0.0.1"));
    ASSERT_TRUE(IsAway("10.0.0.1"));
    // The away row opens its remembered address. The notice must include the seen time as
    // SeenTimeText formats the fixture's m_nMemoryNow.
    m_pDlg->OnLogIn();
    EXPECT_EQ(m_opener.Urls(), QStringList{"http://10.0.0.1"});
    EXPECT_TRUE(m_pDlg->ShownNotice().contains(SeenTimeText(m_nMemoryNow)))
        << m_pDlg->ShownNotice().toStdString();
}

TEST_F(RememberedDevicesTest, AnUnusableMemoryLeavesTheSearchWorkingAndSaysSoOnce) {
    // The memory path becomes a symlink to a file outside the data folder. The test checks that
    // the window neither uses the file nor changes it.
    QTemporaryDir elsewhere;
    const QString strTarget = elsewhere.filePath(QStringLiteral("target"));
    QFile target(strTarget);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("not ours");
    target.close();
    const QString strMemory = CDialogEnvironment::MemoryPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(strMemory).absolutePath()));
    // Any memory file left from setup is removed so that the link can take its path.
    QFile::remove(strMemory);
    ASSERT_TRUE(QFile::link(strTarget, strMemory));
    ASSERT_NO_FATAL_FAILURE(Restart());

    EXPECT_EQ(m_pDlg->ShownNotice(), QStringLiteral("Devices are not remembered."));
    Report(kAlpha);
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_EQ(PresentAddresses(), QStringList{"10.0.0.1"});
    FinishSearch();
    // With no usable memory, Refresh has no away rows to keep.
    m_pDlg->OnRefresh();
    EXPECT_TRUE(Addresses().isEmpty()) << "nothing remembered: Refresh empties the list as before";
    Report(kAlpha);
    FinishSearch();
    EXPECT_EQ(PresentAddresses(), QStringList{"10.0.0.1"});
    // The notice from the start is not shown again after a later search.
    EXPECT_TRUE(m_pDlg->ShownNotice().isEmpty()) << "told once only";
    Select(QStringLiteral("10.0.0.1"));
    // Forget and Rename stay disabled even with a row selected, since there is no memory for them
    // to change.
    EXPECT_FALSE(m_pAssist->ForgetAction()->isEnabled());
    EXPECT_FALSE(m_pAssist->RenameAction()->isEnabled());
    // Together with the symlink check, this shows that nothing wrote through the link or replaced
    // it.
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("not ours"));
    EXPECT_TRUE(QFileInfo(strMemory).isSymLink());
}

TEST_F(RememberedDevicesTest, SaveListOverASymlinkReplacesTheLinkNotTheFileItPointsTo) {
    Report(kAlpha);
    // One tick puts alpha in the list, so there is a row when the list is saved.
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    QTemporaryDir dir;
    const QString strTarget = dir.filePath(QStringLiteral("target.csv"));
    const QString strLink = dir.filePath(QStringLiteral("list.csv"));
    QFile target(strTarget);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("keep");
    target.close();
    // list.csv links to target.csv, whose "keep" content must survive the save.
    ASSERT_TRUE(QFile::link(strTarget, strLink));

    QString strError;
    // SaveListTo reports failure through its return value and fills strError, which the assertion
    // prints.
    ASSERT_TRUE(m_pAssist->SaveListTo(strLink, &strError)) << strError.toStdString();
    EXPECT_FALSE(QFileInfo(strLink).isSymLink()) << "the link itself is replaced";
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("keep"));
    QFile list(strLink);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_TRUE(list.readAll().startsWith("Host Name,IP Address"));
    // Only target.csv and the replaced list.csv may remain. QDir::Hidden also counts dot files, so
    // a hidden leftover would be caught too.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";
}

} // namespace
