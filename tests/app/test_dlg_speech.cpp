// The window by keyboard and by screen reader: what is spoken (a notification-role object shown
// anew per message), where focus goes, the keyboard's menus and sorting, the cells' descriptions,
// and the announcement of devices that join after the search. The offscreen platform has no
// accessibility bridge, so what reaches a screen reader is checked by the real-window test; here
// the accessible interfaces are read directly.

#include "app/quarlo_dlg_assist.h"
#include "app/search_hint.h"
#include "app/ui_texts.h"
#include "controls/buttons.h"
#include "controls/spoken_notice.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/menu_key.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <string>

namespace {

// Initialised at namespace scope, so the call runs during static initialisation, before main and
// before the first test of this binary.
CDialogEnvironment* const g_pEnvironment = AddDialogEnvironment<CDialogEnvironment>();

// Built once by an immediately invoked lambda so it can stay const: one interface with broadcast
// ready is the status every fixture search reports, unless a test installs its own source.
const SearchStatus kOneInterface = [] {
    SearchStatus status;
    status.nInterfaces = 1;
    status.bBroadcastReady = true;
    return status;
}();

// Records, in emission order, every text the dialog's spoken notice emits through its said signal,
// so each test can compare exactly what a screen reader would have been given since its last
// clear.
class DlgSpeechTest : public AssistedDialogTest {
protected:
    void SetUp() override {
        // The base must finish first; if it failed fatally, m_pDlg cannot be relied on, so SetUp
        // stops here.
        ASSERT_NO_FATAL_FAILURE(AssistedDialogTest::SetUp());
        // Installed before the recording starts, so each later search in the test reads this
        // one-interface status.
        m_pDlg->SetSearchStatusSource([] { return kOneInterface; });
        // Connecting with a null sender only warns and returns false, so without this check every
        // later emptiness check would pass with nothing recorded.
        ASSERT_NE(Spoken(), nullptr);
        // The notice is also the context object, so the connection ends with the notice; the
        // lambda appends each text to m_said.
        QObject::connect(Spoken(), &CSpokenNotice::said, Spoken(),
                         [this](const QString& strText) { m_said << strText; });
    }

    // Looked up on every call with a recursive findChild, which returns the first matching
    // descendant; one test checks there is exactly one.
    CSpokenNotice* Spoken() const { return m_pDlg->findChild<CSpokenNotice*>(); }
    /// What was said since the list was last cleared.
    const QStringList& SpokenSince() const { return m_said; }
    // Gives the list focus first so key presses that follow go to the list, selects every column
    // of the row, then brings the buttons in line with that selection before the test acts.
    void SelectRow(int nRow) {
        List()->setFocus(Qt::TabFocusReason);
        MakeCurrent(nRow, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_pDlg->SyncButtonsWithSelection();
    }

    // Tests clear this just before the action under test, so speech from setup, such as the first
    // search's message, is left out.
    QStringList m_said;
};

// ---- What is spoken ----

TEST_F(DlgSpeechTest, TheStatusIsANotificationThatSpeaksTheSearchAndItsResultButNotTheSeconds) {
    ASSERT_NE(Spoken(), nullptr);
    QAccessibleInterface* pIface = QAccessible::queryAccessibleInterface(Spoken());
    ASSERT_NE(pIface, nullptr);
    // The notification role is what lets a screen reader speak the text without the object taking
    // focus.
    EXPECT_EQ(pIface->role(), QAccessible::Notification);
    // The first search started before the window showed; it is said as the window appears.
    EXPECT_TRUE(Spoken()->isVisible());
    // The accessible name carries the message itself, so the spoken text is read through the Name
    // property.
    EXPECT_EQ(pIface->text(QAccessible::Name), QStringLiteral("Searching new devices,please wait"));

    m_said.clear();
    ListDevices();
    // Five countdown ticks: none of them may add speech, because the seconds left are not spoken.
    for (int nTick = 0; nTick < 5; ++nTick)
        m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_TRUE(SpokenSince().isEmpty()) << SpokenSince().join(QLatin1Char('|')).toStdString();
    // Ending the search yields exactly one sentence; with the four devices listed it is
    // DevicesFoundText(4).
    FinishSearch();
    EXPECT_EQ(SpokenSince(), QStringList{DevicesFoundText(4)});

    // A new search says so once more.
    m_said.clear();
    // Checked right after the call, so starting a search must say its message within OnRefresh
    // itself.
    m_pDlg->OnRefresh();
    EXPECT_EQ(SpokenSince(), QStringList{QStringLiteral("Searching new devices,please wait")});
}

TEST_F(DlgSpeechTest, AnEmptySearchSpeaksItsWholeReason) {
    // No devices were listed, so this search ends empty.
    FinishSearch();
    // m_said was not cleared here, so the reason is read as the last entry, after anything said
    // since SetUp.
    const QStringList said = SpokenSince();
    ASSERT_FALSE(said.isEmpty());
    const SearchAccount account = QuietMachineAccount(kOneInterface, {});
    EXPECT_EQ(said.last(), SearchEndHint(kOneInterface, account, true, false));
    // The spoken text must be the long hint, not the shorter line that SearchEndLine builds for a
    // count of zero.
    EXPECT_NE(said.last(), SearchEndLine(kOneInterface, account, 0, false))
        << "the long form, not the line's";
}

TEST_F(DlgSpeechTest, WithNoInterfaceOnlyTheReasonIsSpoken) {
    SearchStatus none;
    none.bBroadcastReady = true;
    // The status is captured by value, so the source stays valid after this test's local goes out
    // of scope.
    m_pDlg->SetSearchStatusSource([none] { return none; });
    m_said.clear();
    m_pDlg->OnRefresh();
    WaitForSearchEnd();
    // Only one entry may appear: with no interface, the searching message is not said before the
    // reason.
    EXPECT_EQ(SpokenSince(), QStringList{SearchEndHint(none, QuietMachineAccount(none, {}), true, false)});
}

/// xdg-open when no browser is set up: it starts and ends with status 3.
class CNoBrowserOpener : public CUrlOpener {
public:
    // Reports exit status 3 synchronously, before returning true, so the dialog sees a launcher
    // that started and then failed.
    bool OpenUrlWatched(const QString& /*strUrl*/, const CommandExitHandler& fnExited) override {
        fnExited(3);
        return true;
    }
    QString HandlerName() const override { return QStringLiteral("xdg-open"); }
};

TEST_F(DlgSpeechTest, AFailedLogInIsSpokenInTheUsersWords) {
    CNoBrowserOpener opener;
    m_pDlg->SetUrlOpener(&opener);
    ListDevices();
    SelectRow(RowOf("10.0.0.21"));
    m_said.clear();
    m_pDlg->OnLogIn();
    // Waits up to five seconds because the failure may be reported after OnLogIn has returned.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !SpokenSince().isEmpty(); }, 5000));
    // The sentence names the address built from the selected row, with the http scheme in front.
    EXPECT_EQ(SpokenSince(),
              QStringList{QStringLiteral("No web browser is set up to open http://10.0.0.21.")});
}

TEST_F(DlgSpeechTest, ANoticeIsSpokenOnceByOneObjectThatHidesWhenTheNoticeGoes) {
    CNoBrowserOpener opener;
    m_pDlg->SetUrlOpener(&opener);
    ListDevices();
    FinishSearch();
    SelectRow(RowOf("10.0.0.21"));
    m_said.clear();
    m_pDlg->OnLogIn();
    // Waits for the notice itself, then processEvents below lets anything queued behind it run, so
    // a second speaking of the same text would be caught.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_pDlg->ShownNotice().isEmpty(); }, 5000));
    QApplication::processEvents();
    const QString strSpoken = QStringLiteral("No web browser is set up to open http://10.0.0.21.");
    EXPECT_EQ(SpokenSince(), QStringList{strSpoken});
    // Notices and plain messages share the one CSpokenNotice; it is not created anew per message.
    EXPECT_EQ(m_pDlg->findChildren<CSpokenNotice*>().size(), 1) << "one object speaks";
    EXPECT_TRUE(Spoken()->isVisible());
    EXPECT_EQ(Spoken()->Message(), strSpoken);

    // The next action takes the notice away, and its spoken object with it.
    ClickRow(RowOf("10.0.0.21"));
    EXPECT_TRUE(m_pDlg->ShownNotice().isEmpty());
    EXPECT_FALSE(Spoken()->isVisible());
    // isHidden is true only when the widget itself was hidden, not merely not shown because of its
    // parent.
    EXPECT_TRUE(Spoken()->isHidden());
    QAccessibleInterface* pIface = QAccessible::queryAccessibleInterface(Spoken());
    ASSERT_NE(pIface, nullptr);
    // The invisible state is what keeps screen readers from reading the old notice after it goes.
    EXPECT_TRUE(pIface->state().invisible) << "not showing to screen readers";
    // Hiding says nothing new: the count is still the single failure sentence.
    EXPECT_EQ(SpokenSince().size(), 1) << "said once";
}

TEST_F(DlgSpeechTest, WhatWasSaidAfterANoticeStaysWhenTheNoticeGoes) {
    NoticeText notice;
    notice.strLine = QStringLiteral("short");
    notice.strFull = QStringLiteral("the whole notice");
    // The notice's full text is spoken first.
    m_pDlg->ShowNotice(notice);
    // Say then replaces the spoken message while the notice stays on screen.
    m_pDlg->Say(QStringLiteral("3 devices copied"));
    // Dismissing the notice must not clear the later message, because the spoken object no longer
    // holds the notice's text.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10)); // no row there
    EXPECT_TRUE(m_pDlg->ShownNotice().isEmpty());
    EXPECT_EQ(Spoken()->Message(), QStringLiteral("3 devices copied"));
}

TEST_F(DlgSpeechTest, ASpokenMessageHidesOnItsOwnAfterAWhile) {
    // The second argument limits how long the message stays; here the five-second wait below is
    // far longer than that.
    Spoken()->Say(QStringLiteral("brief"), 50);
    EXPECT_TRUE(Spoken()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([this] { return Spoken()->isHidden(); }, 5000));
    // Hiding on its own also empties the message, so no stale text is left to read.
    EXPECT_TRUE(Spoken()->Message().isEmpty());
}

enum class ResultAction { SortAscending, SortDescending, CopyAll, CopyAddress, SaveList };

// One row of the parameterised result test; pszName becomes the gtest case name.
struct ResultCase {
    const char* pszName;
    ResultAction action;
    int nColumn;             ///< sorted by, for the sort actions
    const char* pszExpected; ///< "%1" the saved file's name
};

class DlgSpeechResultTest : public DlgSpeechTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(DlgSpeechResultTest, AnActionsResultIsSpokenInWords) {
    const ResultCase& param = GetParam();
    ListDevices();
    FinishSearch();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString strPath = folder.filePath(QStringLiteral("roamdock-devices-2026-12-13.csv"));
    m_said.clear();
    // Each branch runs one action, and the test then expects exactly one sentence from it.
    switch (param.action) {
    case ResultAction::SortAscending:
        m_pDlg->SortBy(param.nColumn, Qt::AscendingOrder);
        break;
    case ResultAction::SortDescending:
        m_pDlg->SortBy(param.nColumn, Qt::DescendingOrder);
        break;
    case ResultAction::CopyAll:
        m_pAssist->CopyAllAction()->trigger();
        break;
    case ResultAction::CopyAddress:
        SelectRow(RowOf("10.0.0.21"));
        // Cleared again after SelectRow, so anything the selection said is not counted as the
        // copy's result.
        m_said.clear();
        m_pAssist->CopyAction()->trigger();
        break;
    case ResultAction::SaveList:
        // The chooser ignores its arguments and returns the temporary path; the reference capture
        // is only used during the trigger on the next line.
        m_pAssist->SetFileChooser([&strPath](const QString&, QString&) { return strPath; });
        m_pAssist->SaveListAction()->trigger();
        // The file must exist before the spoken result is checked, so a failed save stops the case
        // here.
        ASSERT_TRUE(QFile::exists(strPath));
        break;
    }
    // Only the file name is substituted: "Saved 4 devices to %1" becomes "Saved 4 devices to "
    // followed by the name of the temporary file, without its folder. Cases without %1 come out of
    // arg unchanged, with a Qt warning.
    EXPECT_EQ(SpokenSince(),
              QStringList{QString::fromUtf8(param.pszExpected).arg(QFileInfo(strPath).fileName())});
}

// The counts of four come from the four devices ListDevices reports.
const ResultCase kResultCases[] = {
    {"SortByHostName", ResultAction::SortAscending, DEVICE_COLUMN_NAME, "Sorted by Host Name, ascending"},
    {"SortByAddressDescending", ResultAction::SortDescending, DEVICE_COLUMN_IP,
     "Sorted by IP Address, descending"},
    // The English layout's misspelt title is said as it is meant.
    {"SortByType", ResultAction::SortAscending, DEVICE_COLUMN_TYPE, "Sorted by Device Type, ascending"},
    {"CopyAll", ResultAction::CopyAll, 0, "4 devices copied"},
    {"CopyAddress", ResultAction::CopyAddress, 0, "10.0.0.21 copied"},
    {"SaveList", ResultAction::SaveList, 0, "Saved 4 devices to %1"},
};

INSTANTIATE_TEST_SUITE_P(Actions, DlgSpeechResultTest, ::testing::ValuesIn(kResultCases),
                         [](const ::testing::TestParamInfo<ResultCase>& paramInfo) {
                             // gtest needs each generated name to be unique and made of letters,
                             // digits and underscores, as these are.
                             return paramInfo.param.pszName;
                         });

TEST(SpokenResultTextTest, EveryLanguageSaysTheResultWithItsNumbersAndNames) {
    // Each of the three languages must keep the placeholders its sentences are filled through.
    for (const int nLanguage : {1, 2, 3}) {
        SCOPED_TRACE(nLanguage);
        // The two-argument arg fills %1 and %2 in one pass, so the direction word is not scanned
        // again for markers.
        const QString strSorted =
            UiText(UiTextId::SpokenSorted, nLanguage)
                .arg(QStringLiteral("HOST"), UiText(UiTextId::SpokenAscending, nLanguage));
        EXPECT_TRUE(strSorted.contains(QStringLiteral("HOST")));
        EXPECT_TRUE(strSorted.contains(UiText(UiTextId::SpokenAscending, nLanguage)));
        // The two directions must differ, or a spoken sort would not tell them apart.
        EXPECT_NE(UiText(UiTextId::SpokenAscending, nLanguage),
                  UiText(UiTextId::SpokenDescending, nLanguage));
        EXPECT_TRUE(UiText(UiTextId::SpokenCopiedMany, nLanguage).arg(12).contains(QStringLiteral("12")));
        EXPECT_TRUE(UiText(UiTextId::SpokenCopiedAddress, nLanguage)
                        .arg(QStringLiteral("10.0.0.7"))
                        .contains(QStringLiteral("10.0.0.7")));
        // The multi-argument arg takes strings, so the count is passed as "12".
        const QString strSaved = UiText(UiTextId::SpokenSavedMany, nLanguage)
                                     .arg(QStringLiteral("12"), QStringLiteral("list.csv"));
        EXPECT_TRUE(strSaved.contains(QStringLiteral("12")) && strSaved.contains(QStringLiteral("list.csv")));
        EXPECT_TRUE(UiText(UiTextId::SpokenSavedOne, nLanguage)
                        .arg(QStringLiteral("list.csv"))
                        .contains(QStringLiteral("list.csv")));
    }
}

// ---- Devices joining after the search ----

TEST_F(DlgSpeechTest, ADeviceJoiningAfterTheSearchIsAnnouncedOnceAndAFloodAsOneSummary) {
    qint64 nNowMs = 100000;
    // The clock moves only when the test adds to nNowMs, so the interval between announcements is
    // decided by the test, not by real time.
    m_pDlg->SetNotifyClock([&nNowMs] { return nNowMs; });
    ListDevices();
    FinishSearch();
    QApplication::processEvents(); // the list's first look after the countdown
    m_said.clear();

    // The first device heard after the search is announced alone, by its host name.
    Report(DeviceTexts{"AT25", "10.0.0.25", "Attic-Nas", "RD-X", "VANTRO", "1.0"});
    ASSERT_TRUE(QTest::qWaitFor([this] { return !SpokenSince().isEmpty(); }, 5000));
    EXPECT_EQ(SpokenSince(), QStringList{QStringLiteral("Attic-Nas joined")});
    // The same device heard again is no news.
    Report(DeviceTexts{"AT25", "10.0.0.25", "Attic-Nas", "RD-X", "VANTRO", "1.0"});
    // A short wait gives a repeated announcement time to arrive, if one were made.
    QTest::qWait(50);
    EXPECT_EQ(SpokenSince().size(), 1);

    // Ten more at once, right after: held until the interval is over, then one sentence.
    m_said.clear();
    for (int i = 0; i < 10; ++i) {
        const std::string strIP = "10.0.1." + std::to_string(i + 1);
        const std::string strHost = "flood" + std::to_string(i);
        // Ten distinct addresses and hosts, reported while the fake clock still reads the time of
        // the last announcement.
        Report(DeviceTexts{"FL", strIP, strHost, "RD-X", "VANTRO"});
    }
    QTest::qWait(50);
    // The clock has not moved, so the minimum interval since the last announcement has not passed
    // and nothing may be said yet.
    EXPECT_TRUE(SpokenSince().isEmpty()) << "too soon after the last";
    // Moving ahead by exactly the minimum interval is enough to release the held devices.
    nNowMs += NOTIFY_MIN_INTERVAL_MS;
    // Real time still passes before the release, so the wait is bounded by three intervals.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !SpokenSince().isEmpty(); }, 3 * NOTIFY_MIN_INTERVAL_MS));
    // The ten are summed up as one sentence: 10 found, none gone.
    EXPECT_EQ(SpokenSince(), QStringList{QStringLiteral("Device list changed: 10 found, 0 left")});
}

// ---- Focus ----

TEST_F(DlgSpeechTest, PressingRefreshByKeyboardKeepsTheFocusOnRefreshGreyedUntilTheUserMovesOn) {
    ListDevices();
    FinishSearch();
    auto* pRefresh = qobject_cast<CBasicButton*>(Button(IDC_REFRESH_BUTTON));
    ASSERT_NE(pRefresh, nullptr);
    List()->setFocus(Qt::OtherFocusReason);
    // With no selection Log In is disabled, so Tab from the list lands on Refresh.
    List()->clearSelection();
    QTest::keyClick(List(), Qt::Key_Tab); // Log In is disabled: Refresh is next
    ASSERT_EQ(QApplication::focusWidget(), pRefresh);
    // The enabled look is captured so the greyed drawing can be told apart after the press.
    const QImage enabledFace = pRefresh->grab().toImage();
    QTest::keyClick(pRefresh, Qt::Key_Space);
    ASSERT_TRUE(m_pDlg->IsSearchTimerActive()) << "the search started";
    EXPECT_EQ(QApplication::focusWidget(), pRefresh);
    // Unavailable but still enabled, so focus can stay on it; the accessible state below still
    // reports it as disabled.
    EXPECT_FALSE(pRefresh->IsAvailable());
    EXPECT_NE(pRefresh->grab().toImage(), enabledFace) << "drawn greyed";
    QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(pRefresh);
    ASSERT_NE(pAccessible, nullptr);
    EXPECT_TRUE(pAccessible->state().disabled) << "said to be unavailable";

    // Presses of every kind do nothing while the search runs, and the window stays.
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    // The tick count is the check that no press below started another search.
    const int nTick = m_pDlg->GetTick();
    QTest::keyClick(pRefresh, Qt::Key_Space);
    QTest::keyClick(pRefresh, Qt::Key_Return);
    QTest::mouseClick(pRefresh, Qt::LeftButton);
    // The screen reader's press action must be ignored as well as keys and the mouse.
    pAccessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(m_pDlg->GetTick(), nTick) << "the search was not started again";
    EXPECT_TRUE(m_pDlg->isVisible());

    // Moving on greys it as any disabled button: Tab passes it by from then on.
    QTest::keyClick(pRefresh, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), pRefresh);
    EXPECT_FALSE(pRefresh->isEnabled());
    FinishSearch();
    // The end of the search makes Refresh available again.
    EXPECT_TRUE(pRefresh->IsAvailable());
}

// ---- The keyboard's menus ----

struct KeyMenuCase {
    const char* pszName;
    bool bShiftF10; ///< else the menu key
    bool bRowSelected;
};

class DlgSpeechMenuTest : public DlgSpeechTest, public ::testing::WithParamInterface<KeyMenuCase> {};

TEST_P(DlgSpeechMenuTest, OpensWithItsFirstItemActive) {
    ListDevices();
    if (GetParam().bRowSelected)
        SelectRow(RowOf("10.0.0.21"));
    else
        List()->setFocus(Qt::TabFocusReason);
    if (GetParam().bShiftF10)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
    else
        PressMenuKey(*m_pDlg);
    // A selected row gets the row menu; otherwise the list's own menu opens.
    QMenu* pMenu = GetParam().bRowSelected ? m_pAssist->RowMenu() : m_pAssist->ListMenu();
    ASSERT_TRUE(pMenu->isVisible());
    // Log In heads the row menu and Copy All heads the list menu, so a keyboard-opened menu starts
    // with that item active.
    QAction* pFirst = GetParam().bRowSelected ? m_pAssist->LogInAction() : m_pAssist->CopyAllAction();
    EXPECT_EQ(pMenu->activeAction(), pFirst);
    // Hidden so the popup does not stay open into the next case.
    pMenu->hide();
}

const KeyMenuCase kKeyMenuCases[] = {
    {"ShiftF10OnARow", true, true},
    {"ShiftF10OnTheEmptyList", true, false},
    {"MenuKeyOnARow", false, true},
};

INSTANTIATE_TEST_SUITE_P(Keys, DlgSpeechMenuTest, ::testing::ValuesIn(kKeyMenuCases),
                         [](const ::testing::TestParamInfo<KeyMenuCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST_F(DlgSpeechTest, AMouseMenuOpensWithNoItemActive) {
    ListDevices();
    RightClick(RowCenter(0));
    ASSERT_TRUE(m_pAssist->RowMenu()->isVisible());
    // A menu opened by the mouse leaves every item inactive.
    EXPECT_EQ(m_pAssist->RowMenu()->activeAction(), nullptr);
}

// ---- Sorting without the mouse ----

struct SortCase {
    const char* pszName;
    std::vector<int> columns;       ///< sort items triggered in this order, -1 for Sort Descending
    std::vector<const char*> order; ///< the rows' addresses afterwards
    // -1 means no sort item is checked, which is also what GetSortColumn returns while the rows
    // are unsorted.
    int nChecked;                   ///< the sort item checked afterwards
    bool bDescending;
};

class DlgSpeechSortTest : public DlgSpeechTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(DlgSpeechSortTest, SortItemsOrderTheRowsAndMarkTheCurrentOrder) {
    ListDevices();
    for (const int nColumn : GetParam().columns)
        (nColumn < 0 ? m_pAssist->DescendingAction() : m_pAssist->SortAction(nColumn))->trigger();
    QStringList expected;
    for (const char* pszIP : GetParam().order)
        expected << QString::fromUtf8(pszIP);
    EXPECT_EQ(Addresses(), expected);
    // The marks are read when a menu opens.
    List()->setFocus(Qt::TabFocusReason);
    PressMenuKey(*m_pDlg);
    // Exactly the expected column is checked and the other two are not.
    for (int nColumn = 0; nColumn < 3; ++nColumn)
        EXPECT_EQ(m_pAssist->SortAction(nColumn)->isChecked(), nColumn == GetParam().nChecked) << nColumn;
    EXPECT_EQ(m_pAssist->DescendingAction()->isChecked(), GetParam().bDescending);
    EXPECT_EQ(m_pDlg->GetSortColumn(), GetParam().nChecked);
    // Both menus are hidden, since which one the menu key opened depends on the selection.
    m_pAssist->ListMenu()->hide();
    m_pAssist->RowMenu()->hide();
}

// Unsorted rows are newest first, the reverse of the order ListDevices reports them.
// "AnotherColumnKeepsTheDirection" sorts by address, turns to descending, then picks the name, so
// the direction stays and the rows come out as ByHostName's order reversed. Sort Descending alone
// picks the name column, giving the same rows.
const SortCase kSortCases[] = {
    {"ArrivalOrderMarksNothing", {}, {"10.0.0.24/../x", "evil.example", "10.0.0.22", "10.0.0.21"}, -1, false},
    {"ByHostName", {0}, {"10.0.0.22", "10.0.0.21", "10.0.0.24/../x", "evil.example"}, 0, false},
    {"ByAddressNumbersFirst", {1}, {"10.0.0.21", "10.0.0.22", "10.0.0.24/../x", "evil.example"}, 1, false},
    {"DescendingKeepsTheColumn",
     {1, -1},
     {"evil.example", "10.0.0.24/../x", "10.0.0.22", "10.0.0.21"},
     1,
     true},
    {"AnotherColumnKeepsTheDirection",
     {1, -1, 0},
     {"evil.example", "10.0.0.24/../x", "10.0.0.21", "10.0.0.22"},
     0,
     true},
    {"DescendingWithNoColumnSortsByName",
     {-1},
     {"evil.example", "10.0.0.24/../x", "10.0.0.21", "10.0.0.22"},
     0,
     true},
};

INSTANTIATE_TEST_SUITE_P(Items, DlgSpeechSortTest, ::testing::ValuesIn(kSortCases),
                         [](const ::testing::TestParamInfo<SortCase>& paramInfo) {
                             // The pszName of each case becomes its gtest name.
                             return paramInfo.param.pszName;
                         });

// ---- What the cells and titles say ----

TEST_F(DlgSpeechTest, EveryCellDescribesWhatTheRowDoesNotShow) {
    ListDevices();
    QApplication::processEvents(); // the rows are laid out
    QAccessibleInterface* pList = QAccessible::queryAccessibleInterface(List());
    const int nRow = RowOf("10.0.0.21");
    // All three columns give the same description, since it lists the row's hidden fields rather
    // than the cell's own text.
    for (int nColumn = 0; nColumn < 3; ++nColumn) {
        QAccessibleInterface* pCell = pList->tableInterface()->cellAt(nRow, nColumn);
        ASSERT_NE(pCell, nullptr);
        EXPECT_EQ(pCell->text(QAccessible::Description),
                  QStringLiteral("Vendor: VANTRO\nFirmware: 1.0.3\nDetail: RD-300 Pro\nID: DEV21"))
            << nColumn;
    }
    // A device with no firmware or detail leaves those lines out.
    QAccessibleInterface* pCell = pList->tableInterface()->cellAt(RowOf("evil.example"), 0);
    ASSERT_NE(pCell, nullptr);
    // Empty fields drop their lines entirely rather than showing an empty value.
    EXPECT_EQ(pCell->text(QAccessible::Description), QStringLiteral("Vendor: ORBIT5\nID: DEV23"));
}

TEST_F(DlgSpeechTest, TheTypeColumnIsSpokenRightlyWhileItsTitleStaysTheLayouts) {
    QAccessibleInterface* pList = QAccessible::queryAccessibleInterface(List());
    QAccessibleInterface* pHeader = nullptr;
    // The column header is found among the list's accessible children by role and by a name that
    // contains "Type".
    for (int i = 0; i < pList->childCount() && !pHeader; ++i) {
        QAccessibleInterface* pChild = pList->child(i);
        if (pChild && pChild->role() == QAccessible::ColumnHeader &&
            pChild->text(QAccessible::Name).contains(QLatin1String("Type")))
            pHeader = pChild;
    }
    ASSERT_NE(pHeader, nullptr);
    EXPECT_EQ(pHeader->text(QAccessible::Name), QStringLiteral("Device Type"));
    // HeaderText reads the visible title, which keeps the layout's text while the accessible name
    // differs from it.
    EXPECT_EQ(HeaderText(DEVICE_COLUMN_TYPE), QStringLiteral("Devcie Type"));
}

TEST_F(DlgSpeechTest, TheNotificationChoiceIsACheckableItem) {
    ListDevices();
    List()->setFocus(Qt::TabFocusReason);
    PressMenuKey(*m_pDlg);
    QMenu* pMenu = m_pAssist->ListMenu();
    ASSERT_TRUE(pMenu->isVisible());
    QAccessibleInterface* pMenuIface = QAccessible::queryAccessibleInterface(pMenu);
    QAccessibleInterface* pItem = nullptr;
    for (int i = 0; i < pMenuIface->childCount() && !pItem; ++i) {
        // The menu item is found by its accessible name, which must match the menu text exactly.
        if (pMenuIface->child(i)->text(QAccessible::Name) == QStringLiteral("Notify Me of New Devices"))
            pItem = pMenuIface->child(i);
    }
    ASSERT_NE(pItem, nullptr);
    EXPECT_TRUE(pItem->state().checkable);
    // The checked state follows the dialog's current notification setting, whatever that is when
    // the menu opens.
    EXPECT_EQ(pItem->state().checked, m_pDlg->IsNotifyEnabled());
    pMenu->hide();
}

} // namespace
