// The main window's assist: the row menu, Ctrl+C and F5, the device tooltip, keyboard selection,
// tab order and screen-reader names. The store is filled directly and the countdown driven by
// OnTimer; no engine is started, so a search sends nothing anywhere.

#include "app/quarlo_dlg.h"
#include "app/quarlo_dlg_assist.h"
#include "app/search_hint.h"
#include "app/ui_texts.h"
#include "controls/list_ctrls.h"
#include "platform/mount_table.h"
#include "platform/storage_probe.h"
#include "platform/url_opener.h"
#include "skin/property_frame.h"
#include "store/device_store.h"
#include "tests/platform/fake_command_runner.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/menu_key.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Initialized at namespace scope, so the call runs during static initialization, before main and
// so before the first test is set up; every fixture in this file then finds the dialog environment
// already added.
CDialogEnvironment* const g_pEnvironment = AddDialogEnvironment<CDialogEnvironment>();

// The base of every test below. It adds only a check of the two row buttons; the window, the list,
// the assist and the recording URL opener (m_opener) come from AssistedDialogTest.
class DlgAssistTest : public AssistedDialogTest {
protected:
    // True only while Log In and My Storage are both enabled. One of them enabled alone counts as
    // false. The tests compare it with whether a row is being acted on, so the two buttons must
    // always change together.
    bool LogInAndStorageEnabled() const {
        return Button(IDC_LOGIN_BUTTON)->isEnabled() && Button(IDC_STORAGE_BUTTON)->isEnabled();
    }
};

// ---- The row menu ----

struct MenuCase {
    // Becomes the test name's suffix, so it must be letters, digits or underscores, as gtest
    // requires of parameter names.
    const char* pszName;
    // The text in the row's IP column. RowOf finds the row by it, whether or not it is a dotted
    // address.
    const char* pszIP;
    // Whether Log In, My Storage and Copy IP Address (the menu's first three actions) are enabled
    // for this row. In the cases only the dotted address has them enabled.
    bool bActionsEnabled;
};

// Runs the row-menu test once for each MenuCase in kMenuCases.
class DlgAssistMenuTest : public DlgAssistTest, public ::testing::WithParamInterface<MenuCase> {};

// The row is first made unselected by selecting another one, so the test can prove that the right
// click moves the selection itself.
TEST_P(DlgAssistMenuTest, RightClickSelectsTheRowAndEnablesWhatWouldAct) {
    ListDevices();
    // Another row is selected first; the click must make the clicked row the only selection.
    SelectRow(RowOf("10.0.0.21") == 0 ? 1 : 0);
    // Row indexes follow the list's current order, so each case looks its row up by address
    // instead of using a fixed number.
    const int nRow = RowOf(GetParam().pszIP);
    RightClick(RowCenter(nRow));

    // The clicked row becomes the acted row and the only selected one: exactly one selected row,
    // not added to the previous one.
    EXPECT_EQ(m_pDlg->GetSelectedRow(), nRow);
    EXPECT_EQ(SelectedRows().size(), 1);
    EXPECT_TRUE(LogInAndStorageEnabled()) << "the buttons follow as after a click";
    // Refresh stays disabled because the search started by ListDevices has not ended; the right
    // click changes only the row buttons.
    EXPECT_FALSE(Button(IDC_REFRESH_BUTTON)->isEnabled()) << "the search still runs";

    // The assist keeps its row menu as a member and shows it on the click, so the test can look at
    // it once the event has been handled.
    QMenu* pMenu = m_pAssist->RowMenu();
    ASSERT_TRUE(pMenu->isVisible());
    QList<QAction*> actions = pMenu->actions();
    // Separators are removed first, so the indexes below count actions only, however the menu is
    // divided.
    actions.removeIf([](const QAction* pAction) { return pAction->isSeparator(); });
    // Fourteen actions: 0–2 act on the row, 3–4 on the remembered device, 5–12 on the whole list,
    // and index 13 is only counted. Adding or reordering an entry shifts every index below.
    ASSERT_EQ(actions.size(), 14);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Log In"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("My Storage"));
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Copy IP Address"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(actions[i]->isEnabled(), GetParam().bActionsEnabled) << actions[i]->text().toStdString();
    // Every sample device has an identity and is remembered, whatever its address looks like.
    EXPECT_EQ(actions[3], m_pAssist->RenameAction());
    EXPECT_EQ(actions[4], m_pAssist->ForgetAction());
    // The list's own entries act on the whole list, whatever the row holds.
    EXPECT_EQ(actions[5], m_pAssist->CopyAllAction());
    EXPECT_EQ(actions[6], m_pAssist->SaveListAction());
    // Three sort actions, one for each column: columns 0, 1 and 2 sit at indexes 7, 8 and 9,
    // matching the list's three column titles.
    for (int nColumn = 0; nColumn < 3; ++nColumn)
        EXPECT_EQ(actions[7 + nColumn], m_pAssist->SortAction(nColumn));
    EXPECT_EQ(actions[10], m_pAssist->DescendingAction());
    EXPECT_EQ(actions[11], m_pAssist->NotifyAction());
    EXPECT_EQ(actions[12], m_pAssist->ShowAwayAction());
    // Indexes 3 to 12 are enabled in every case, even where the row actions are not, because they
    // do not use the row's address.
    for (int i = 3; i < 13; ++i)
        EXPECT_TRUE(actions[i]->isEnabled()) << actions[i]->text().toStdString();
}

// One row with a dotted address and two whose IP text is not an address. The menu layout must stay
// the same for all three, and only the first three actions differ.
const MenuCase kMenuCases[] = {
    {"DottedAddress", "10.0.0.21", true},
    {"HostNameInsteadOfAddress", "evil.example", false},
    {"AddressWithTrailingText", "10.0.0.24/../x", false},
};

// The third argument names each instance after pszName, so a failure report shows, for example,
// Rows/DlgAssistMenuTest.RightClickSelectsTheRowAndEnablesWhatWouldAct/DottedAddress.
INSTANTIATE_TEST_SUITE_P(Rows, DlgAssistMenuTest, ::testing::ValuesIn(kMenuCases),
                         [](const ::testing::TestParamInfo<MenuCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// A row menu is opened first, so the buttons start enabled; then a click below the rows has to
// decide what they show.
TEST_F(DlgAssistTest, RightClickOnEmptySpaceShowsTheListMenuAndTheButtonsFollowTheSelection) {
    ListDevices();
    // The row menu is hidden before the second click, so the later isVisible checks concern only
    // the second click.
    RightClick(RowCenter(1));
    ASSERT_TRUE(LogInAndStorageEnabled());
    m_pAssist->RowMenu()->hide();
    // 5 pixels from the left and 3 above the viewport's bottom edge. With only the sample rows
    // listed, this point is below the last row.
    RightClick(QPoint(5, List()->viewport()->height() - 3));
    EXPECT_FALSE(m_pAssist->RowMenu()->isVisible());
    EXPECT_TRUE(m_pAssist->ListMenu()->isVisible());
    m_pAssist->ListMenu()->hide();
    // Whatever the list makes of the click, Log In and My Storage never act on a row not selected.
    EXPECT_EQ(LogInAndStorageEnabled(), m_pDlg->GetSelectedRow() != -1);
}

// The "Why Is Nothing Found?" entry is disabled until a search has ended. Then it opens a dialog
// holding the text of the last search's account, which can be copied.
TEST_F(DlgAssistTest, WhyIsNothingFoundShowsTheLastSearchsAccountInPlainWordsAndCopiesIt) {
    // A search status with one interface, three datagrams sent and broadcast ready on eth0, the
    // same interface that joined the discovery group.
    SearchStatus status;
    status.nInterfaces = 1;
    status.nDatagramsSent = 3;
    status.bBroadcastReady = true;
    status.broadcastInterfaces = {"eth0"};
    status.joinedInterfaces = {"eth0"};
    // The lambda holds its own copy of status, so the source still answers after this local goes
    // out of scope.
    m_pDlg->SetSearchStatusSource([status] { return status; });
    // The same empty-space point as in the previous test, so the list menu opens and not the row
    // menu.
    const QPoint ptEmpty(5, List()->viewport()->height() - 3);
    RightClick(ptEmpty);
    ASSERT_TRUE(m_pAssist->ListMenu()->isVisible());
    EXPECT_EQ(m_pAssist->WhyNothingAction()->text(), QStringLiteral("Why Is Nothing Found?"));
    EXPECT_FALSE(m_pAssist->WhyNothingAction()->isEnabled()) << "no search has ended yet";
    m_pAssist->ListMenu()->hide();

    // No rows were listed before this FinishSearch, so the search ends with no answers and the
    // status line says so.
    FinishSearch();
    EXPECT_EQ(StatusText(), QStringLiteral("No device answered."));
    RightClick(ptEmpty);
    ASSERT_TRUE(m_pAssist->WhyNothingAction()->isEnabled());
    m_pAssist->WhyNothingAction()->trigger();
    m_pAssist->ListMenu()->hide();
    // A QPointer becomes null when the object it points to is destroyed. This lets the test tell,
    // further down, whether this dialog was replaced or only hidden.
    QPointer<CWhyNothingDlg> pWhy = m_pAssist->WhyNothingDialog();
    ASSERT_NE(pWhy, nullptr);
    EXPECT_TRUE(pWhy->isVisible());
    ASSERT_TRUE(m_pDlg->LastAccount());
    // The dialog shows the same text AccountText makes from the account the window kept, so both
    // must change together.
    EXPECT_EQ(pWhy->Text(), AccountText(*m_pDlg->LastAccount()));
    EXPECT_TRUE(pWhy->Text().contains(
        QStringLiteral("- No device answered. Try: check that a device is switched on")))
        << pWhy->Text().toStdString();
    EXPECT_TRUE(pWhy->Text().contains(QStringLiteral(
        "- eth0 (10.0.0.5): broadcast query sent, discovery group joined, devices answered: 0")))
        << pWhy->Text().toStdString();

    // The clipboard is cleared first, so a match afterwards can only come from the Copy button.
    QApplication::clipboard()->clear();
    QTest::mouseClick(pWhy->CopyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), pWhy->Text());

    // Asked again, one dialog stays open; a later search's account replaces the text.
    m_pDlg->OnRefresh();
    ListDevices();
    FinishSearch();
    m_pAssist->ShowWhyNothing();
    // The earlier dialog was destroyed, not reused: only one is kept, and it holds the newest
    // account.
    EXPECT_TRUE(pWhy.isNull()) << "the earlier dialog gave way";
    ASSERT_NE(m_pAssist->WhyNothingDialog(), nullptr);
    EXPECT_TRUE(m_pAssist->WhyNothingDialog()->Text().contains(QStringLiteral("Devices that answered: 4")))
        << m_pAssist->WhyNothingDialog()->Text().toStdString();
    m_pAssist->WhyNothingDialog()->close();
}

// A right click on the column titles opens the list menu. The selected row stays as it was, so the
// titles are not treated like a row.
TEST_F(DlgAssistTest, RightClickOnTheColumnTitlesShowsTheListMenuAndKeepsTheSelection) {
    ListDevices();
    SelectRow(2);
    QWidget* pTitles = List()->header()->viewport();
    const QPoint ptTitle(10, pTitles->height() / 2);
    // The event is sent straight to the header's viewport with both its local and its global
    // position, as a mouse right click would deliver it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, ptTitle, pTitles->mapToGlobal(ptTitle));
    QApplication::sendEvent(pTitles, &event);

    EXPECT_TRUE(m_pAssist->ListMenu()->isVisible());
    EXPECT_FALSE(m_pAssist->RowMenu()->isVisible());
    // Row 2, selected before the click, is still the acted row.
    EXPECT_EQ(m_pDlg->GetSelectedRow(), 2);
    m_pAssist->ListMenu()->hide();
}

// The menu key goes through the window, as the window system delivers it, to the focused list.
struct MenuKeyCase {
    // The test-name suffix.
    const char* pszName;
    std::vector<int> selectedRows; // selected before the key, in this order
    // Whether the row menu should open; if false, the list menu should.
    bool bRowMenu;
    int nActedRow; // the selected row after the key, -1 for none
};

class DlgAssistMenuKeyTest : public DlgAssistTest, public ::testing::WithParamInterface<MenuKeyCase> {};

// The menu key must open its menu for the selection already made, without selecting or moving
// anything itself.
TEST_P(DlgAssistMenuKeyTest, OpensAtTheSelectedRowAndKeepsTheSelection) {
    ListDevices();
    // Focus makes the first row current without selecting it; the key must not act on it.
    List()->setFocus(Qt::TabFocusReason);
    // The list must really hold the focus, since the key goes to the focused widget.
    ASSERT_EQ(QApplication::focusWidget(), List());
    // Rows are selected in the given order. With {3, 1} the acted row is 1 although 3 was selected
    // first.
    for (const int nRow : GetParam().selectedRows)
        SelectRow(nRow);
    // Taken before the key so the test can show the key left the whole selection unchanged, not
    // just the acted row.
    const QList<int> selectedBefore = SelectedRows();

    // The key is sent to the window, not to the list, so it takes the same route the window system
    // uses before it reaches the focused list.
    PressMenuKey(*m_pDlg);

    // Exactly one of the two menus is expected; the other must stay hidden.
    QMenu* pShown = GetParam().bRowMenu ? m_pAssist->RowMenu() : m_pAssist->ListMenu();
    QMenu* pHidden = GetParam().bRowMenu ? m_pAssist->ListMenu() : m_pAssist->RowMenu();
    ASSERT_TRUE(pShown->isVisible());
    EXPECT_FALSE(pHidden->isVisible());
    EXPECT_EQ(m_pDlg->GetSelectedRow(), GetParam().nActedRow);
    EXPECT_EQ(SelectedRows(), selectedBefore);
    EXPECT_EQ(LogInAndStorageEnabled(), GetParam().nActedRow != -1);
    if (GetParam().bRowMenu) {
        // At the row's lower left corner, wherever the menu fits on the screen.
        const QRect rcRow = List()->RowRect(GetParam().nActedRow);
        // The row's lower-left corner in global coordinates, where the row menu is expected to
        // open.
        const QPoint ptCorner = List()->viewport()->mapToGlobal(rcRow.bottomLeft());
        // Qt may move a menu so that it stays on screen. The position is compared only when the
        // menu would fit there unmoved.
        if (m_pDlg->screen()->availableGeometry().contains(QRect(ptCorner, pShown->sizeHint()))) {
            EXPECT_EQ(pShown->pos(), ptCorner);
        }
        const bool bDotted =
            GetParam().nActedRow == RowOf("10.0.0.21") || GetParam().nActedRow == RowOf("10.0.0.22");
        EXPECT_EQ(m_pAssist->CopyAction()->isEnabled(), bDotted);
    }
    // The menu is hidden so it does not stay open past the test.
    pShown->hide();
}

// When nothing is selected, the list menu opens and no row is acted on, even though focus made the
// first row current.
const MenuKeyCase kMenuKeyCases[] = {
    {"NothingSelected", {}, false, -1},
    {"OneRow", {2}, true, 2},
    {"NewestRowWithAnAddressThatIsNoAddress", {0}, true, 0},
    {"SeveralRowsTheFirstActs", {3, 1}, true, 1},
};

INSTANTIATE_TEST_SUITE_P(Selections, DlgAssistMenuKeyTest, ::testing::ValuesIn(kMenuKeyCases),
                         [](const ::testing::TestParamInfo<MenuKeyCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// Two Down presses from a list without a current row: the first selects row 0, the second row 1
// (see the arrow-key test). The menu key must then act on the row reached.
TEST_F(DlgAssistTest, TheMenuKeyAfterArrowKeysActsOnTheRowTheyReached) {
    ListDevices();
    List()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(List(), Qt::Key_Down);
    QTest::keyClick(List(), Qt::Key_Down);
    const int nRow = m_pDlg->GetSelectedRow();
    ASSERT_NE(nRow, -1);
    PressMenuKey(*m_pDlg);
    ASSERT_TRUE(m_pAssist->RowMenu()->isVisible());
    EXPECT_EQ(m_pDlg->GetSelectedRow(), nRow);
    EXPECT_EQ(SelectedRows().size(), 1);
}

// The order of these values is the index into the pActions arrays of the action and notice tests:
// LogIn 0, MyStorage 1, Copy 2.
enum class MenuAction { LogIn, MyStorage, Copy };
struct ActionCase {
    const char* pszName;
    MenuAction action;
    const char* pszUrl; // what reaches the URL opener, or nullptr
    // What the clipboard must hold afterwards. "before" means the action left the clipboard as the
    // test had set it.
    const char* pszClipboard;
};

class DlgAssistActionTest : public DlgAssistTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(DlgAssistActionTest, ActsOnTheClickedRow) {
    ListDevices();
    // The clipboard is seeded with a known text, so the URL cases can show they leave it alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    RightClick(RowCenter(RowOf("10.0.0.21")));
    ASSERT_TRUE(m_pAssist->RowMenu()->isVisible());
    QAction* const pActions[] = {m_pAssist->LogInAction(), m_pAssist->StorageAction(),
                                 m_pAssist->CopyAction()};
    // The enum value picks the action. MenuAction::Copy, for example, is 2 and triggers
    // CopyAction.
    pActions[static_cast<int>(GetParam().action)]->trigger();

    // The URL cases poll every 10 ms for at most 5 seconds. For Log In the loop ends on its first
    // check once the URL has been recorded.
    if (GetParam().pszUrl) {
        // My Storage opens from a thread of its own.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (m_opener.Urls().isEmpty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(m_opener.Urls(), QStringList{QString::fromUtf8(GetParam().pszUrl)});
    } else {
        EXPECT_TRUE(m_opener.Urls().isEmpty());
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(GetParam().pszClipboard));
}

const ActionCase kActionCases[] = {
    {"LogInOpensTheBrowser", MenuAction::LogIn, "http://10.0.0.21", "before"},
    {"MyStorageOpensTheShares", MenuAction::MyStorage, "smb://10.0.0.21/", "before"},
    {"CopyPutsTheAddressOnTheClipboard", MenuAction::Copy, nullptr, "10.0.0.21"},
};

INSTANTIATE_TEST_SUITE_P(Actions, DlgAssistActionTest, ::testing::ValuesIn(kActionCases),
                         [](const ::testing::TestParamInfo<ActionCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

/// A URL handler that fails the way the case says.
class CFailingOpener : public CUrlOpener {
public:
    // Counts every call. When m_bStarts is false it fails at once and never calls fnExited.
    // Otherwise it reports m_nExitCode from a detached thread, with the code copied when the call
    // is made.
    bool OpenUrlWatched(const QString& /*strUrl*/, const CommandExitHandler& fnExited) override {
        ++m_nCalls;
        if (!m_bStarts)
            return false;
        // As the real runner does: from a thread of its own.
        std::thread([fnExited, nExit = m_nExitCode] { fnExited(nExit); }).detach();
        return true;
    }
    QString HandlerName() const override { return QStringLiteral("xdg-open"); }
    // False makes the handler fail to start; true makes it start and then exit with m_nExitCode.
    bool m_bStarts = false;
    int m_nExitCode = 0;
    // Atomic because the My Storage path can call the opener from another thread while the test
    // reads the count.
    std::atomic<int> m_nCalls{0};
};

/// A device whose storage gives m_answer, at once or once the test lets it go.
class CHeldProbe : public CStorageProbe {
public:
    // With bHold true, every TryConnect blocks until Release, so a test can act while the window's
    // click is still waiting on the device.
    explicit CHeldProbe(PortAnswer answer, bool bHold = false) : m_answer(answer), m_bHold(bHold) {}
    // Records "address:port", wakes WaitUntilAsked, then waits while held and returns the fixed
    // answer. wait_for with a predicate gives up after 20 seconds even if never released, so a
    // stuck test still ends.
    PortAnswer TryConnect(const QString& strAddress, uint16_t nPort, int /*nTimeoutMs*/) override {
        std::unique_lock<std::mutex> lock(m_lock);
        m_strAsked = strAddress + QLatin1Char(':') + QString::number(nPort);
        m_changed.notify_all();
        m_changed.wait_for(lock, 20s, [this] { return !m_bHold; });
        return m_answer;
    }
    /// Waits, with a generous deadline, until the device is asked; what was asked.
    QString WaitUntilAsked() {
        // Returns at once if a connection was already tried. Otherwise it waits up to 20 seconds;
        // an empty result means nobody asked.
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, 20s, [this] { return !m_strAsked.isEmpty(); });
        return m_strAsked;
    }
    // Clears the hold under the lock and wakes a TryConnect blocked on it. Without the lock, the
    // change could be missed between the predicate check and the wait.
    void Release() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bHold = false;
        m_changed.notify_all();
    }

private:
    const PortAnswer m_answer;
    // Guards m_bHold and m_strAsked; m_changed signals changes to either, in both directions.
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bHold;
    QString m_strAsked;
};

struct NoticeCase {
    const char* pszName;
    MenuAction action;
    // Whether the handler starts. With false the opener fails at once (see CFailingOpener).
    bool bStarts;
    // The exit code reported once the handler has started. Non-zero counts as a failure in the
    // handler cases.
    int nExitCode;
    const char* pszLine;        ///< in the status line, in the user's words
    const char* pszFull;        ///< the tooltip's first line: what could not be done
    const char* pszDetail;      ///< the tooltip's second line: the command and how it ended
    int nProbeError = 0;        ///< My Storage's device does not answer on port 445 with this errno
    bool bNoSmbBackend = false; ///< GVfs is there without its SMB backend
};

class DlgAssistNoticeTest : public DlgAssistTest, public ::testing::WithParamInterface<NoticeCase> {};

// The failing opener is given both to the window (for Log In) and to the storage services (for My
// Storage), so either action reaches it.
TEST_P(DlgAssistNoticeTest, AFailedOpeningIsToldInTheStatusLineUntilTheNextAction) {
    CFailingOpener opener;
    opener.m_bStarts = GetParam().bStarts;
    opener.m_nExitCode = GetParam().nExitCode;
    m_pDlg->SetUrlOpener(&opener);
    StorageServices services = Services();
    services.pOpener = &opener;
    // Only the probe case replaces the probe. It answers at once (no hold) with no connection and
    // the case's errno, for example ETIMEDOUT.
    if (GetParam().nProbeError != 0)
        services.pProbe = std::make_shared<CHeldProbe>(PortAnswer{false, GetParam().nProbeError});
    // Made in every case but used only by the SMB-backend case. The directory is empty, so no
    // backend's file is in it.
    QTemporaryDir gvfsDir; // GVfs with no backend at all
    ASSERT_TRUE(gvfsDir.isValid());
    if (GetParam().bNoSmbBackend)
        services.strGvfsMountsDir = gvfsDir.path();
    // Services are replaced before any row exists, so the click below uses them.
    m_pDlg->SetStorageServices(services);
    ListDevices();
    // The search is ended first, so that after the notice is cleared the status line shows the
    // found count rather than the countdown.
    FinishSearch();
    RightClick(RowCenter(RowOf("10.0.0.21")));
    QAction* const pActions[] = {m_pAssist->LogInAction(), m_pAssist->StorageAction()};
    // Only LogIn (0) and MyStorage (1) can be chosen here; no case uses Copy.
    pActions[static_cast<int>(GetParam().action)]->trigger();

    // Events are processed rather than slept through, so work posted back to the window's thread
    // can run. Waits at most 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (m_pDlg->ShownNotice().isEmpty() && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(m_pDlg->ShownNotice(), QString::fromUtf8(GetParam().pszLine));
    // In the status line's own control, inside the window and below the list, not over it.
    auto* pStatus = dynamic_cast<CBasicPropertyFrame*>(m_pDlg->FindStaticCtrl(IDC_SEARCH_STATUS));
    ASSERT_NE(pStatus, nullptr);
    QWidget* pStatusWnd = m_pDlg->FindStaticCtrl(IDC_SEARCH_STATUS);
    EXPECT_TRUE(pStatusWnd->isVisible());
    EXPECT_EQ(pStatus->m_strCaption.value_or(QString()), QString::fromUtf8(GetParam().pszLine));
    QString strDetail = QString::fromUtf8(GetParam().pszDetail);
    // The detail holds the temporary directory's path. For example "%1/smb.mount is missing."
    // becomes "<dir>/smb.mount is missing.".
    if (GetParam().bNoSmbBackend)
        strDetail = strDetail.arg(gvfsDir.path());
    // The tooltip has two lines, joined by one newline: what could not be done, then the command
    // or check and how it ended.
    EXPECT_EQ(pStatusWnd->toolTip(), QString::fromUtf8(GetParam().pszFull) + QLatin1Char('\n') + strDetail);
    // The notice is shown in the status control, which must not overlap the list.
    EXPECT_FALSE(pStatusWnd->geometry().intersects(List()->geometry()));
    // A device or desktop that cannot take the share gets no file manager.
    if (GetParam().nProbeError != 0 || GetParam().bNoSmbBackend) {
        // When the probe or the backend check fails, the opener is never called, even though it
        // would start and exit with 0.
        EXPECT_EQ(opener.m_nCalls, 0);
    }

    // The next action clears it, and the line says again what the search left there.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, RowCenter(RowOf("10.0.0.21")));
    // A click on a row counts as the next action and clears the notice.
    EXPECT_TRUE(m_pDlg->ShownNotice().isEmpty());
    // With four sample rows this reads "4 devices found", the text FinishSearch left before the
    // notice.
    EXPECT_EQ(pStatus->m_strCaption.value_or(QString()), QStringLiteral("%1 devices found").arg(RowCount()));
    EXPECT_TRUE(pStatusWnd->toolTip().isEmpty());
    // The fixture's opener is put back before the local opener is destroyed at the end of the
    // test, so the window keeps no pointer to it.
    m_pDlg->SetUrlOpener(&m_opener);
}

// The last two cases start the handler with exit code 0, yet expect no call at all: the probe or
// the backend check stops My Storage first.
const NoticeCase kNoticeCases[] = {
    {"LogInHandlerMissing", MenuAction::LogIn, false, 0, "No web browser is set up.",
     "No web browser is set up to open http://10.0.0.21.", "Could not start xdg-open http://10.0.0.21."},
    {"LogInHandlerFailed", MenuAction::LogIn, true, 3, "No web browser is set up.",
     "No web browser is set up to open http://10.0.0.21.", "xdg-open http://10.0.0.21 failed (exit code 3)."},
    {"StorageHandlerMissing", MenuAction::MyStorage, false, 0, "No file manager is set up.",
     "No file manager is set up to open smb://10.0.0.21/.", "Could not start xdg-open smb://10.0.0.21/."},
    {"StorageHandlerFailed", MenuAction::MyStorage, true, 4, "No file manager is set up.",
     "No file manager is set up to open smb://10.0.0.21/.",
     "xdg-open smb://10.0.0.21/ failed (exit code 4)."},
    {"StorageNotAnswering", MenuAction::MyStorage, true, 0, "Storage not answering. Drive inserted?",
     "The storage of 10.0.0.21 is not answering. Is a drive inserted?",
     "No connection to 10.0.0.21 port 445: Connection timed out.", ETIMEDOUT},
    {"StorageSmbBackendMissing", MenuAction::MyStorage, true, 0, "Install gvfs-backends for SMB.",
     "The file manager cannot open smb://10.0.0.21/: its SMB support is missing. Install the package "
     "gvfs-backends.",
     "%1/smb.mount is missing.", 0, true},
};

INSTANTIATE_TEST_SUITE_P(Failures, DlgAssistNoticeTest, ::testing::ValuesIn(kNoticeCases),
                         [](const ::testing::TestParamInfo<NoticeCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// Uses the fixture's recording opener. Once the URL has arrived and events are processed, no
// notice may be shown.
TEST_F(DlgAssistTest, ASuccessfulOpeningShowsNoNotice) {
    ListDevices();
    RightClick(RowCenter(RowOf("10.0.0.21")));
    m_pAssist->StorageAction()->trigger();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (m_opener.Urls().isEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(m_opener.Urls(), QStringList{"smb://10.0.0.21/"});
    QApplication::processEvents();
    EXPECT_TRUE(m_pDlg->ShownNotice().isEmpty());
}

/// Menu texts in the layout's language: a layout written before the dialog is made.
struct LanguageCase {
    const char* pszName;
    // The layout used for the whole test; the case names give the language of each ID.
    int nLayoutID;
    const char* pszDropCaptions; // a button caption emptied in the layout, or nullptr
    const char* pszLogIn;
    const char* pszStorage;
};

// The layout has to be written before the base SetUp, which makes the dialog, or the dialog would
// read the layout from before.
class DlgAssistLanguageTest : public DlgAssistTest, public ::testing::WithParamInterface<LanguageCase> {
protected:
    void SetUp() override {
        const LanguageCase& c = GetParam();
        ASSERT_NO_FATAL_FAILURE(UseLayout(static_cast<uint16_t>(c.nLayoutID)));
        if (c.pszDropCaptions) {
            // Each CtrlText="<caption>" is emptied, both the case's caption and "My Storage", so
            // the menu cannot take its texts from these captions.
            for (const char* pszCaption : {c.pszDropCaptions, "My Storage"}) {
                ASSERT_NO_FATAL_FAILURE(
                    RewriteLayout(QStringLiteral("CtrlText=\"%1\"").arg(QString::fromUtf8(pszCaption)),
                                  QStringLiteral("CtrlText=\"\"")));
            }
        }
        // The base SetUp comes last and makes the dialog with the rewritten layout.
        DlgAssistTest::SetUp();
    }
};

// Log In and My Storage follow the layout. Copy IP Address stays in English in every case.
TEST_P(DlgAssistLanguageTest, MenuSpeaksTheLayoutsLanguage) {
    ListDevices();
    RightClick(RowCenter(RowOf("10.0.0.21")));
    ASSERT_TRUE(m_pAssist->RowMenu()->isVisible());
    EXPECT_EQ(m_pAssist->LogInAction()->text(), QString::fromUtf8(GetParam().pszLogIn));
    EXPECT_EQ(m_pAssist->StorageAction()->text(), QString::fromUtf8(GetParam().pszStorage));
    EXPECT_EQ(m_pAssist->CopyAction()->text(), QStringLiteral("Copy IP Address"));
}

// The last case empties both captions in the English layout, and the menu falls back to the
// English texts.
const LanguageCase kLanguageCases[] = {
    {"English", 150, nullptr, "Log In", "My Storage"},
    {"SimplifiedChinese", 149, nullptr, "登 陆", "我的存储"},
    {"TraditionalChinese", 151, nullptr, "登 錄", "我的儲存"},
    {"CaptionsMissingFallBackToEnglish", 150, "Log In", "Log In", "My Storage"},
};

INSTANTIATE_TEST_SUITE_P(Layouts, DlgAssistLanguageTest, ::testing::ValuesIn(kLanguageCases),
                         [](const ::testing::TestParamInfo<LanguageCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// ---- Shortcuts ----

struct CopyCase {
    const char* pszName;
    // The row made current before the key, or nullptr to select nothing.
    const char* pszSelectedIP;
    // True puts the focus on Refresh instead of the list, so the shortcut must work from a button
    // as well.
    bool bFocusOnButton;
    const char* pszClipboard;
};

class DlgAssistCopyTest : public DlgAssistTest, public ::testing::WithParamInterface<CopyCase> {};

// Ctrl+C copies the selected row's address whichever control has the focus, and does nothing when
// no row is selected or the row has no address.
TEST_P(DlgAssistCopyTest, CtrlCCopiesTheSelectedAddress) {
    ListDevices();
    FinishSearch();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    if (GetParam().pszSelectedIP) {
        // The row is selected and the state is set by hand, because a selection made by the
        // program leaves the buttons as they were (see
        // ASelectionMadeByTheProgramLeavesTheButtonsAlone).
        MakeCurrent(RowOf(GetParam().pszSelectedIP));
        m_pDlg->SetUiState(CQuarloDlg::UiRowSelected);
    }
    QWidget* pFocus = GetParam().bFocusOnButton ? Button(IDC_REFRESH_BUTTON) : static_cast<QWidget*>(List());
    pFocus->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), pFocus);
    // The key goes to the focused widget. In the list, the window must win over the list's own
    // copy of the current cell.
    QTest::keyClick(pFocus, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(GetParam().pszClipboard));
}

const CopyCase kCopyCases[] = {
    // The list would copy the current cell's text (the host name) on its own.
    {"FocusInTheList", "10.0.0.21", false, "10.0.0.21"},
    {"FocusOnAButton", "10.0.0.21", true, "10.0.0.21"},
    {"NoRowSelected", nullptr, false, "before"},
    {"NotAnAddress", "evil.example", false, "before"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DlgAssistCopyTest, ::testing::ValuesIn(kCopyCases),
                         [](const ::testing::TestParamInfo<CopyCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// One tick first, so the test can tell whether F5 restarts the countdown.
TEST_F(DlgAssistTest, F5RefreshesOnlyWhileRefreshIsEnabled) {
    ListDevices();
    // During the search Refresh is disabled: F5 leaves the countdown and the rows alone.
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    // After the tick, a restarted countdown would change the tick, so an unchanged value proves F5
    // was ignored.
    const int nTick = m_pDlg->GetTick();
    QTest::keyClick(List(), Qt::Key_F5);
    EXPECT_EQ(m_pDlg->GetTick(), nTick);
    // Every sample device still has its row.
    EXPECT_EQ(RowCount(), static_cast<int>(std::size(kSampleDevices)));

    // Once the search ends, Refresh is enabled and F5 acts as Refresh.
    FinishSearch();
    ASSERT_TRUE(Button(IDC_REFRESH_BUTTON)->isEnabled());
    QTest::keyClick(List(), Qt::Key_F5);
    EXPECT_TRUE(m_pDlg->IsSearchTimerActive());
    EXPECT_FALSE(Button(IDC_REFRESH_BUTTON)->isEnabled());
    // The rows stay (same count), but none is present any more and the store is empty, until
    // devices answer again.
    EXPECT_TRUE(PresentAddresses().isEmpty()) << "the remembered rows wait away for their answers";
    EXPECT_EQ(RowCount(), static_cast<int>(std::size(kSampleDevices)));
    EXPECT_TRUE(CopyDevices(GetDeviceStore()).empty());
}

// ---- The tooltip ----

/// The tip as Qt's tip label shows it: rich text when it looks like rich text, else plain.
QString ShownTipText(const QString& strTip) {
    // Qt::mightBeRichText guesses whether a text is markup. The helper reads the tip the same way,
    // so it returns the plain text the user would see.
    QTextDocument doc;
    if (Qt::mightBeRichText(strTip))
        doc.setHtml(strTip);
    else
        doc.setPlainText(strTip);
    return doc.toPlainText();
}

// Hides any earlier tip first, so QToolTip::isVisible reflects only this request. An empty result
// means no tip was shown.
QString RequestTip(QWidget* pViewport, const QPoint& pt) {
    QToolTip::hideText();
    // A ToolTip help event with the local and the global point, as the window system sends it when
    // the pointer rests.
    QHelpEvent event(QEvent::ToolTip, pt, pViewport->mapToGlobal(pt));
    QApplication::sendEvent(pViewport, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

struct TipCase {
    const char* pszName;
    const char* pszIP;
    // The tip's text as shown, with one "Label: value" line per field.
    const char* pszShown;
};

class DlgAssistTipTest : public DlgAssistTest, public ::testing::WithParamInterface<TipCase> {};

// The tip must show the device's fields as plain text, whatever characters they hold.
TEST_P(DlgAssistTipTest, RowTipShowsTheDetailsAsPlainText) {
    ListDevices();
    // A device with a host name too long for its column. One tick of the search timer follows,
    // after which RowOf finds its row.
    Report(DeviceTexts{"DEV26", "10.0.0.26", "office-roamdock-second-flr", "RD-X", "VANTRO"});
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    const QString strTip = RequestTip(List()->viewport(), RowCenter(RowOf(GetParam().pszIP)));
    ASSERT_FALSE(strTip.isEmpty());
    EXPECT_EQ(ShownTipText(strTip), QString::fromUtf8(GetParam().pszShown));
    // Also read as rich text, which a tip becomes as soon as any part looks like markup, nothing
    // of the device's text is taken for markup.
    QTextDocument doc;
    // Read as HTML too: the tip must escape the device text, or a "<b>" in a name would turn into
    // bold.
    doc.setHtml(strTip);
    EXPECT_EQ(doc.toPlainText(), QString::fromUtf8(GetParam().pszShown));
}

// In the second case the expected lines keep "<b>", "&amp;", "<br>" and "<script>" as literal
// characters. The "evil.example" row has no firmware or detail, and those lines are left out.
const TipCase kTipCases[] = {
    {"AllFields", "10.0.0.21",
     "Host Name: alpha\nDevcie Type: RD-X\nVendor: VANTRO\nFirmware: 1.0.3\nDetail: RD-300 Pro\nID: DEV21"},
    {"MarkupLookingDeviceText", "10.0.0.22",
     "Host Name: <b>bold</b>\nDevcie Type: RD-X\nVendor: NEXLA\nFirmware: <i>2.0</i>\nDetail: a&amp;b  "
     "<br>c\nID: <script>x</script>"},
    {"EmptyFieldsLeftOut", "evil.example", "Host Name: gamma\nDevcie Type: RD-X\nVendor: ORBIT5\nID: DEV23"},
    {"HostNameLongerThanItsColumn", "10.0.0.26",
     "Host Name: office-roamdock-second-flr\nDevcie Type: RD-X\nVendor: VANTRO\nID: DEV26"},
};

INSTANTIATE_TEST_SUITE_P(Rows, DlgAssistTipTest, ::testing::ValuesIn(kTipCases),
                         [](const ::testing::TestParamInfo<TipCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST_F(DlgAssistTest, RowAndTipShowDirectionControlsInsteadOfObeyingThem) {
    // Every field holds a multi-byte sequence from the test's name (direction controls), including
    // the ID, the firmware and the detail.
    Report(DeviceTexts{"DEV25\xE2\x80\x8F", "10.0.0.25", "abc\xE2\x80\xAEgpj.exe", "RD-X", "VANTRO",
                       "\xE2\x81\xA6v1\xE2\x81\xA9", "\xE2\x80\xAAx"});
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    const int nRow = RowOf("10.0.0.25");
    // The name cell shows each such sequence as the three-byte sequence in the expectation instead
    // of letting it act on the text around it.
    EXPECT_EQ(CellText(nRow, DEVICE_COLUMN_NAME), QString::fromUtf8("abc\xEF\xBF\xBDgpj.exe"));
    const QString strTip = RequestTip(List()->viewport(), RowCenter(nRow));
    // The tip replaces every sequence the same way, in all six lines.
    EXPECT_EQ(ShownTipText(strTip),
              QString::fromUtf8("Host Name: abc\xEF\xBF\xBDgpj.exe\nDevcie Type: RD-X\nVendor: "
                                "VANTRO\nFirmware: \xEF\xBF\xBDv1\xEF\xBF\xBD\nDetail: \xEF\xBF\xBDx\nID: "
                                "DEV25\xEF\xBF\xBD"));
}

TEST_F(DlgAssistTest, NoTipOnEmptySpaceOrForADeviceTheStoreNoLongerHolds) {
    ListDevices();
    // The point below the rows has no tip.
    EXPECT_TRUE(RequestTip(List()->viewport(), QPoint(5, List()->viewport()->height() - 3)).isEmpty());
    // The device said goodbye: its row stays until the next Refresh, its details are gone.
    RemoveDeviceById(GetDeviceStore(), "DEV21");
    EXPECT_TRUE(RequestTip(List()->viewport(), RowCenter(RowOf("10.0.0.21"))).isEmpty());
    EXPECT_FALSE(RequestTip(List()->viewport(), RowCenter(RowOf("10.0.0.22"))).isEmpty());
}

// ---- Keyboard ----

TEST_F(DlgAssistTest, ArrowKeysSelectRowsAndUpdateTheButtonsAsAClickWould) {
    ListDevices();
    // The list holds the focus from the start, so keys reach it without a click.
    ASSERT_EQ(QApplication::focusWidget(), List()) << "the list has the focus when the window opens";
    ASSERT_FALSE(LogInAndStorageEnabled());

    // Down with no current row selects row 0, and the buttons follow as they would for a click.
    QTest::keyClick(List(), Qt::Key_Down);
    EXPECT_EQ(m_pDlg->GetSelectedRow(), 0);
    EXPECT_TRUE(LogInAndStorageEnabled());
    EXPECT_FALSE(Button(IDC_REFRESH_BUTTON)->isEnabled()) << "the search still runs";

    QTest::keyClick(List(), Qt::Key_Down);
    EXPECT_EQ(m_pDlg->GetSelectedRow(), 1);
    QTest::keyClick(List(), Qt::Key_Up);
    EXPECT_EQ(m_pDlg->GetSelectedRow(), 0);

    // Ctrl+Space takes the row out of the selection: nothing selected, as a click on empty space.
    QTest::keyClick(List(), Qt::Key_Space, Qt::ControlModifier);
    // Ctrl+Space takes row 0 out of the selection. No row is acted on, and both buttons are
    // disabled again.
    EXPECT_EQ(m_pDlg->GetSelectedRow(), -1);
    EXPECT_FALSE(LogInAndStorageEnabled());
}

struct TabInCase {
    // The test-name suffix.
    const char* pszName;
    int nCurrentRow;                 ///< the current row before the list takes the focus; -1 none
    Qt::Key key;                     ///< pressed in the list after it took the focus; 0 none
    Qt::KeyboardModifiers modifiers; ///< with the key
    int nSelectedRow;                ///< the row selected then, and current
};

class DlgAssistTabInTest : public DlgAssistTest, public ::testing::WithParamInterface<TabInCase> {};

// Focus that enters the list by Tab selects the current row. The keys after it move the selection
// and the current row together.
TEST_P(DlgAssistTabInTest, TabbingInSelectsTheCurrentRowAndKeysActOnIt) {
    const TabInCase& param = GetParam();
    ListDevices();
    // The search is ended so Refresh is enabled and the tab order is the full one.
    FinishSearch();
    List()->clearSelection();
    // The current row is set with NoUpdate, which moves the current index without selecting it.
    // With -1 it is cleared.
    List()->selectionModel()->setCurrentIndex(
        param.nCurrentRow < 0 ? QModelIndex() : List()->model()->index(param.nCurrentRow, 0),
        QItemSelectionModel::NoUpdate);
    ASSERT_EQ(m_pDlg->GetSelectedRow(), -1);
    ASSERT_FALSE(LogInAndStorageEnabled());
    // Tab from Close leads to the list, which closes the cycle (see kFocusCases).
    Button(IDC_CLOSE_BUTTON)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(Button(IDC_CLOSE_BUTTON), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), List());
    // Qt::Key(0) means no key is pressed after focus enters the list.
    if (param.key != 0)
        QTest::keyClick(List(), param.key, param.modifiers);

    // Exactly one row is selected: Ctrl+Down moves it too, so it does not leave the old row
    // selected.
    EXPECT_EQ(SelectedRows(), QList<int>{param.nSelectedRow});
    EXPECT_EQ(List()->currentIndex().row(), param.nSelectedRow) << "the current row is the selected one";
    EXPECT_TRUE(LogInAndStorageEnabled());
    const QString strIP = CellText(param.nSelectedRow, DEVICE_COLUMN_IP);
    QTest::keyClick(List(), Qt::Key_Return);
    EXPECT_EQ(m_opener.Urls(), QStringList{QStringLiteral("http://") + strIP}) << "Return opens that row";
    // The button opens the same URL again, so there are two entries and both are the same.
    QTest::mouseClick(Button(IDC_LOGIN_BUTTON), Qt::LeftButton);
    EXPECT_EQ(m_opener.Urls().size(), 2);
    EXPECT_EQ(m_opener.Urls().value(1), QStringLiteral("http://") + strIP) << "so does Log In";
}

// Rows 0 and 1, the newest sample devices, have no address a browser is given: the cases end on
// rows 2 and 3.
const TabInCase kTabInCases[] = {
    {"TheCurrentRowIsSelected", 2, Qt::Key(0), Qt::NoModifier, 2},
    {"DownMovesBoth", 2, Qt::Key_Down, Qt::NoModifier, 3},
    {"CtrlDownMovesBoth", 2, Qt::Key_Down, Qt::ControlModifier, 3},
    {"UpMovesBoth", 3, Qt::Key_Up, Qt::NoModifier, 2},
    {"EndMovesBoth", 0, Qt::Key_End, Qt::NoModifier, 3},
};

INSTANTIATE_TEST_SUITE_P(Keys, DlgAssistTabInTest, ::testing::ValuesIn(kTabInCases),
                         [](const ::testing::TestParamInfo<TabInCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// With no current row at all, Tab into the list selects and makes current row 0.
TEST_F(DlgAssistTest, TabbingInWithNoCurrentRowSelectsTheFirst) {
    ListDevices();
    List()->clearSelection();
    List()->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    Button(IDC_CLOSE_BUTTON)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(Button(IDC_CLOSE_BUTTON), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), List());
    EXPECT_EQ(SelectedRows(), QList<int>{0});
    EXPECT_EQ(List()->currentIndex().row(), 0);
    EXPECT_TRUE(LogInAndStorageEnabled());
}

// Only Tab selects. Focus that comes back from a popup, from the program or from the mouse must
// not select row 2, which is current.
TEST_F(DlgAssistTest, TheFocusComingBackFromAMenuOrByTheProgramSelectsNothing) {
    ListDevices();
    List()->clearSelection();
    MakeCurrent(2, QItemSelectionModel::NoUpdate);
    for (const Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::OtherFocusReason, Qt::MouseFocusReason}) {
        // The focus is first moved to Close, so each setFocus call is a real focus change into the
        // list.
        Button(IDC_CLOSE_BUTTON)->setFocus(Qt::OtherFocusReason);
        List()->setFocus(reason);
        EXPECT_EQ(m_pDlg->GetSelectedRow(), -1) << "focus reason " << reason;
    }
}

// A selection made by the program counts as a selection, but the row buttons stay disabled.
TEST_F(DlgAssistTest, ASelectionMadeByTheProgramLeavesTheButtonsAlone) {
    ListDevices();
    MakeCurrent(1);
    EXPECT_EQ(m_pDlg->GetSelectedRow(), 1);
    EXPECT_FALSE(LogInAndStorageEnabled());
}

struct FocusCase {
    const char* pszName;
    // Whether FinishSearch runs; while a search runs, Refresh is disabled.
    bool bSearchDone;
    // Whether Down selects row 0, which enables Log In and My Storage.
    bool bRowSelected;
    std::vector<int> tabOrder; // control ids reached by Tab from the list, ending back at the list
};

class DlgAssistFocusTest : public DlgAssistTest, public ::testing::WithParamInterface<FocusCase> {};

// Tab skips disabled buttons. The expected order simply leaves out whatever the state has
// disabled.
TEST_P(DlgAssistFocusTest, TabVisitsTheListAndTheEnabledButtons) {
    ListDevices();
    if (GetParam().bSearchDone)
        FinishSearch();
    if (GetParam().bRowSelected)
        QTest::keyClick(List(), Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), List());
    // Each Tab goes to the widget that holds the focus now, so the walk follows the real chain
    // instead of assuming it.
    for (int nCtrlID : GetParam().tabOrder) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // IDC_DEVICE_LIST stands for the list itself. Every other ID is a button.
        QWidget* pExpected = nCtrlID == IDC_DEVICE_LIST ? static_cast<QWidget*>(List()) : Button(nCtrlID);
        ASSERT_EQ(QApplication::focusWidget(), pExpected) << "expected control " << nCtrlID;
    }
}

const FocusCase kFocusCases[] = {
    {"AllButtonsEnabled",
     true,
     true,
     {IDC_LOGIN_BUTTON, IDC_REFRESH_BUTTON, IDC_STORAGE_BUTTON, IDC_CLOSE_BUTTON, IDC_DEVICE_LIST}},
    {"SearchingWithARowSelected",
     false,
     true,
     {IDC_LOGIN_BUTTON, IDC_STORAGE_BUTTON, IDC_CLOSE_BUTTON, IDC_DEVICE_LIST}},
    {"SearchingWithNothingSelected", false, false, {IDC_CLOSE_BUTTON, IDC_DEVICE_LIST}},
};

INSTANTIATE_TEST_SUITE_P(States, DlgAssistFocusTest, ::testing::ValuesIn(kFocusCases),
                         [](const ::testing::TestParamInfo<FocusCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST_F(DlgAssistTest, SpacePressesTheFocusedButton) {
    ListDevices();
    QTest::keyClick(List(), Qt::Key_Down); // the newest row: 10.0.0.24/../x is not opened
    QTest::keyClick(List(), Qt::Key_Down);
    QTest::keyClick(List(), Qt::Key_Down);
    QTest::keyClick(List(), Qt::Key_Down);
    ASSERT_EQ(CellText(m_pDlg->GetSelectedRow(), DEVICE_COLUMN_IP), QStringLiteral("10.0.0.21"));
    // Tab from the list reaches Log In first, because a row is selected and Log In is enabled.
    QTest::keyClick(List(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Button(IDC_LOGIN_BUTTON));
    // Space presses the focused button, and Log In opens the row's address.
    QTest::keyClick(Button(IDC_LOGIN_BUTTON), Qt::Key_Space);
    EXPECT_EQ(m_opener.Urls(), QStringList{QStringLiteral("http://10.0.0.21")});
}

TEST_F(DlgAssistTest, KeyboardFocusOnAButtonIsVisibleOnlyAfterTab) {
    ListDevices();
    FinishSearch();
    QWidget* pRefresh = Button(IDC_REFRESH_BUTTON);
    // A picture of Refresh without focus is taken as the reference.
    const QImage unfocused = pRefresh->grab().toImage();
    pRefresh->setFocus(Qt::OtherFocusReason);
    // Focus from the program leaves the button drawn exactly as before.
    EXPECT_EQ(pRefresh->grab().toImage(), unfocused) << "focus given without the keyboard shows nothing";
    List()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(List(), Qt::Key_Tab); // Log In is disabled: Refresh is next
    ASSERT_EQ(QApplication::focusWidget(), pRefresh);
    // Focus reached by Tab changes how Refresh is drawn, so the focus is visible.
    EXPECT_NE(pRefresh->grab().toImage(), unfocused);
}

struct KeyCase {
    const char* pszName;
    Qt::Key key;
    // The test-name suffix.
    Qt::KeyboardModifiers modifiers;
    bool bCloses;               ///< the window ends, rejected
    const char* pszExpectedUrl; ///< what reaches the URL opener; null: nothing
};

class DlgAssistKeyTest : public DlgAssistTest, public ::testing::WithParamInterface<KeyCase> {};

// Escape closes the dialog as rejected. Return and keypad Enter open the selected row in the
// browser. Shift+Return does nothing.
TEST_P(DlgAssistKeyTest, EscapeEndsTheDialogEnterOpensTheSelectedRow) {
    ListDevices();
    List()->setFocus(Qt::OtherFocusReason);
    MakeCurrent(RowOf("10.0.0.21"));
    ASSERT_EQ(m_pDlg->GetSelectedAddress(), QStringLiteral("10.0.0.21"));
    const QString strSelected = m_pDlg->GetSelectedAddress();
    QTest::keyClick(List(), GetParam().key, GetParam().modifiers);
    // The window is still visible unless the case closes it.
    EXPECT_EQ(m_pDlg->isVisible(), !GetParam().bCloses);
    if (GetParam().bCloses) {
        EXPECT_EQ(m_pDlg->result(), QDialog::Rejected);
    }
    if (GetParam().pszExpectedUrl) {
        EXPECT_EQ(m_opener.Urls(), QStringList{QStringLiteral("http://") + strSelected});
    } else {
        EXPECT_TRUE(m_opener.Urls().isEmpty());
    }
}

const KeyCase kKeyCases[] = {
    {"Escape", Qt::Key_Escape, Qt::NoModifier, true, nullptr},
    {"Return", Qt::Key_Return, Qt::NoModifier, false, "http://"},
    {"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, false, "http://"},
    {"ShiftReturnDoesNothing", Qt::Key_Return, Qt::ShiftModifier, false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Keys, DlgAssistKeyTest, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// Enter on a focused button presses that button instead of opening the selected row, and the
// window stays open.
TEST_F(DlgAssistTest, EnterOnAFocusedButtonPressesItAndTheWindowStays) {
    ListDevices();
    FinishSearch();
    QTest::keyClick(List(), Qt::Key_Down);
    QWidget* pRefresh = Button(IDC_REFRESH_BUTTON);
    ASSERT_TRUE(pRefresh->isEnabled());
    pRefresh->setFocus(Qt::TabFocusReason);
    // Return on Refresh restarts the search, so the search timer runs again.
    QTest::keyClick(pRefresh, Qt::Key_Return);
    EXPECT_TRUE(m_pDlg->isVisible());
    EXPECT_TRUE(m_pDlg->IsSearchTimerActive()) << "Enter pressed Refresh";
    EXPECT_TRUE(m_opener.Urls().isEmpty()) << "the selected row was not opened";
}

// With nothing selected, Return neither closes the window nor opens anything.
TEST_F(DlgAssistTest, EnterWithNoRowSelectedDoesNothing) {
    ListDevices();
    List()->clearSelection();
    List()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(List(), Qt::Key_Return);
    EXPECT_TRUE(m_pDlg->isVisible());
    EXPECT_TRUE(m_opener.Urls().isEmpty());
}

/// Right after start a window may not know yet where the window manager put it: a mouse's menu
/// opens where the display server says the pointer is, not at the mapped local point.
struct MenuPointCase {
    const char* pszName;
    // True aims at a row and expects the row menu; false aims below the rows and expects the list
    // menu.
    bool bOnRow;
};

class DlgAssistMenuPointTest : public DlgAssistTest, public ::testing::WithParamInterface<MenuPointCase> {};

TEST_P(DlgAssistMenuPointTest, AMouseMenuOpensAtThePointer) {
    ListDevices();
    QWidget* pViewport = List()->viewport();
    // On the row's centre, or 20 pixels in and 3 above the bottom of the viewport, below the rows.
    const QPoint ptLocal =
        GetParam().bOnRow ? RowCenter(RowOf("10.0.0.21")) : QPoint(20, pViewport->rect().bottom() - 3);
    // The pointer as the server reports it, away from where the window believes it is.
    const QPoint ptPointer = pViewport->mapToGlobal(ptLocal) + QPoint(37, 23);
    // The event's global point is 37 to the right of and 23 below where mapToGlobal puts the local
    // point, so the two disagree.
    QContextMenuEvent event(QContextMenuEvent::Mouse, ptLocal, ptPointer);
    QApplication::sendEvent(pViewport, &event);
    QMenu* pMenu = GetParam().bOnRow ? m_pAssist->RowMenu() : m_pAssist->ListMenu();
    ASSERT_TRUE(pMenu->isVisible());
    // The menu opens at the event's global point and not at the mapped local point.
    EXPECT_EQ(pMenu->pos(), ptPointer);
    pMenu->hide();
}

INSTANTIATE_TEST_SUITE_P(Menus, DlgAssistMenuPointTest,
                         ::testing::Values(MenuPointCase{"RowMenu", true}, MenuPointCase{"ListMenu", false}),
                         [](const ::testing::TestParamInfo<MenuPointCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

/// A mount table with one old connection to the device whose listing waits until the test lets it go.
class CSlowMounts : public CMountTable {
public:
    // Blocks for up to 10 seconds until Release, then reports one old connection to the device's
    // share and succeeds.
    bool GvfsSmbLocations(QStringList& listLocations) override {
        std::unique_lock<std::mutex> lock(m_lock);
        m_listed.wait_for(lock, 10s, [this] { return m_bRelease; });
        listLocations = {QStringLiteral("smb://10.0.0.21/share/")};
        return true;
    }
    // No kernel mounts, so the only old connection is the listed one.
    std::vector<KernelMount> KernelSmbMounts() override { return {}; }
    // Lets GvfsSmbLocations go on. It sets the flag under the lock, so the waiting thread cannot
    // miss the wake-up.
    void Release() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bRelease = true;
        m_listed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_listed;
    bool m_bRelease = false;
};

// My Storage lists the old connections, releases them, then opens the device. Nothing may happen
// on the window's thread while the listing waits.
TEST_F(DlgAssistTest, MyStorageRunsItsStepsOffTheWindowsThreadInTheirOrder) {
    CSlowMounts mounts;
    CRecordingCommandRunner runner;
    StorageServices services = Services();
    services.pMounts = &mounts;
    services.pRunner = &runner;
    m_pDlg->SetStorageServices(services);
    ListDevices();
    MakeCurrent(RowOf("10.0.0.21"));
    // Returns while the listing is still blocked, so nothing has been opened or run yet.
    m_pDlg->OnMyStorage();
    // Back at once, while the mount listing still waits: the window can paint meanwhile.
    EXPECT_TRUE(m_opener.Urls().isEmpty());
    // Nothing has run yet, because the unmount waits for the listing.
    EXPECT_TRUE(runner.Calls().empty());
    // Events are processed while the listing is blocked, which shows the window's thread is still
    // free.
    QApplication::processEvents();
    mounts.Release();
    // After the release, waits up to 10 seconds for the URL, which comes last.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (m_opener.Urls().isEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // The old connection was released before the shares were opened.
    ASSERT_EQ(runner.Calls().size(), 1u);
    // The listed location is unmounted with gio mount -u before the device is opened.
    EXPECT_EQ(runner.Calls()[0].listArgv, (QStringList{"gio", "mount", "-u", "smb://10.0.0.21/share/"}));
    // The URL opened is the device's root, not the old share's path.
    EXPECT_EQ(m_opener.Urls(), QStringList{"smb://10.0.0.21/"});
}

// A held probe keeps the click's thread waiting while the window is destroyed. Once the probe is
// released, the thread ends and the opener is never called.
TEST_F(DlgAssistTest, ClosingTheWindowWhileMyStorageAsksTheDeviceIsSafe) {
    auto pProbe = std::make_shared<CHeldProbe>(PortAnswer{false, ECONNREFUSED}, true);
    CFailingOpener opener;
    {
        StorageServices services = Services();
        services.pOpener = &opener;
        services.pProbe = pProbe;
        m_pDlg->SetStorageServices(services);
    }
    ListDevices();
    MakeCurrent(RowOf("10.0.0.21"));
    m_pDlg->OnMyStorage();
    // The click's thread has reached the device on port 445 and is blocked in TryConnect.
    ASSERT_EQ(pProbe->WaitUntilAsked(), "10.0.0.21:445");
    // The fixture lets go of the window while the click's thread is still blocked.
    m_pDlg.reset();
    // Releases the probe, which then answers with a refused connection.
    pProbe->Release();
    // The click's thread lets go of its copy of the services last: then its notice is on its way to
    // the window that is gone.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // A use count of 1 means the click's thread has dropped its copy of the services, so the
    // thread has ended.
    while (pProbe.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(pProbe.use_count(), 1) << "the click's thread did not end";
    // Events are processed so that anything the thread posted is handled now that the window is
    // gone.
    QApplication::processEvents();
    // The refused connection stops My Storage before the opener.
    EXPECT_EQ(opener.m_nCalls, 0);
}

// ---- A greyed button says why, in the window's language ----

struct GreyedTipCase {
    const char* pszName;
    // The value LC_ALL is set to before the dialog is made, for example "zh_CN.UTF-8".
    const char* pszLocale;
    const char* pszTip;
};

class GreyedButtonTipTest : public DlgAssistTest, public ::testing::WithParamInterface<GreyedTipCase> {
protected:
    // LC_ALL is saved and set before the base SetUp, so the dialog is made in the case's language.
    void SetUp() override {
        m_savedLocale = qgetenv("LC_ALL");
        qputenv("LC_ALL", GetParam().pszLocale);
        DlgAssistTest::SetUp();
    }
    // The dialog goes first, then LC_ALL is restored, so later tests start in the old locale.
    void TearDown() override {
        DlgAssistTest::TearDown();
        qputenv("LC_ALL", m_savedLocale);
    }
    QByteArray m_savedLocale;
};

TEST_P(GreyedButtonTipTest, LogInAndMyStorageSayWhyWhileNoDeviceIsSelected) {
    const QString strTip = QString::fromUtf8(GetParam().pszTip);
    ListDevices();
    FinishSearch();
    // Both buttons are disabled after the search and carry the same explanation as tooltip and
    // accessible description.
    for (const int nCtrlID : {IDC_LOGIN_BUTTON, IDC_STORAGE_BUTTON}) {
        QWidget* pButton = Button(nCtrlID);
        ASSERT_FALSE(pButton->isEnabled());
        EXPECT_EQ(pButton->toolTip(), strTip) << nCtrlID;
        // What a screen reader says after "dimmed".
        QAccessibleInterface* pIface = QAccessible::queryAccessibleInterface(pButton);
        ASSERT_NE(pIface, nullptr);
        EXPECT_EQ(pIface->text(QAccessible::Description), strTip) << nCtrlID;
    }
    // Once a row is clicked, both buttons are enabled and their tooltips are empty.
    ClickRow(0);
    for (const int nCtrlID : {IDC_LOGIN_BUTTON, IDC_STORAGE_BUTTON}) {
        EXPECT_TRUE(Button(nCtrlID)->isEnabled()) << nCtrlID;
        EXPECT_TRUE(Button(nCtrlID)->toolTip().isEmpty()) << nCtrlID;
    }
}

const GreyedTipCase kGreyedTipCases[] = {
    {"English", "en_US.UTF-8", "Select a device first"},
    {"SimplifiedChinese", "zh_CN.UTF-8", "请先选择一台设备"},
    {"TraditionalChinese", "zh_TW.UTF-8", "請先選擇一台裝置"},
};

INSTANTIATE_TEST_SUITE_P(Languages, GreyedButtonTipTest, ::testing::ValuesIn(kGreyedTipCases),
                         [](const ::testing::TestParamInfo<GreyedTipCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// ---- The status line's texts fit it in every language ----

/// One text the status line can show, in one layout's language.
struct StatusFitCase {
    std::string strName;
    // The layout the dialog is made with.
    int nLayoutID;
    // The language code passed to UiText for this layout's language.
    int nLanguageCode;
    UiTextId nText; ///< UiTextCount: the layout's own countdown text at 10 seconds
    QString strArg; ///< for a text with "%1"
};

// Every text is paired with every layout: 3 layouts times 16 texts make 48 cases, named like
// "English_Countdown".
std::vector<StatusFitCase> StatusFitCases() {
    const struct {
        const char* pszLanguage;
        int nLayoutID;
        int nCode;
    } kLayouts[] = {{"English", 150, 0}, {"SimplifiedChinese", 149, 2}, {"TraditionalChinese", 151, 3}};
    // UiTextCount stands for the layout's countdown. "4096" gives the found count a four-digit
    // number.
    const struct {
        const char* pszName;
        UiTextId nText;
        const char* pszArg;
    } kTexts[] = {
        {"Countdown", UiTextId::UiTextCount, ""},
        {"NoInterface", UiTextId::HintNoInterfaceShort, ""},
        {"NoAnswer", UiTextId::CauseNoAnswer, ""},
        {"Vpn", UiTextId::ShortTunnel, ""},
        {"Ufw", UiTextId::ShortUfw, ""},
        {"Firewalld", UiTextId::ShortFirewalld, ""},
        {"Nft", UiTextId::ShortNft, ""},
        {"NoDevice", UiTextId::HintNoDevice, ""},
        {"BroadcastSkipped", UiTextId::HintBroadcastSkippedShort, ""},
        {"OneFound", UiTextId::StatusFoundOne, ""},
        {"ManyFound", UiTextId::StatusFoundMany, "4096"},
        {"NoBrowser", UiTextId::NoticeNoBrowserShort, ""},
        {"NoFileManager", UiTextId::NoticeNoFileManagerShort, ""},
        {"NotReleased", UiTextId::NoticeNotReleasedShort, ""},
        {"StorageSilent", UiTextId::NoticeStorageSilentShort, ""},
        {"NoSmbBackend", UiTextId::NoticeNoSmbBackendShort, ""},
    };
    std::vector<StatusFitCase> cases;
    for (const auto& layout : kLayouts) {
        for (const auto& text : kTexts)
            cases.push_back({std::string(layout.pszLanguage) + "_" + text.pszName, layout.nLayoutID,
                             layout.nCode, text.nText, QString::fromUtf8(text.pszArg)});
    }
    return cases;
}

class StatusTextFitTest : public DlgAssistTest, public ::testing::WithParamInterface<StatusFitCase> {
protected:
    // The layout must be chosen before the base SetUp makes the dialog, as in the language test.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UseLayout(static_cast<uint16_t>(GetParam().nLayoutID)));
        DlgAssistTest::SetUp();
    }
};

TEST_P(StatusTextFitTest, FitsTheStatusLineWithTheLayoutsFont) {
    const StatusFitCase& c = GetParam();
    QWidget* pStatus = m_pDlg->FindStaticCtrl(IDC_SEARCH_STATUS);
    const auto* pFrame = dynamic_cast<const CBasicPropertyFrame*>(pStatus);
    ASSERT_NE(pFrame, nullptr);
    // The caption font is the one the line is drawn with, so the width is measured in it.
    ASSERT_TRUE(pFrame->m_captionFont);
    // The countdown is built as the layout's own text followed by " 10s...". Every other case
    // takes its text from UiText in the layout's language.
    QString strText =
        c.nText == UiTextId::UiTextCount
            ? QStringLiteral("%1 10s...")
                  .arg(m_pDlg->GetLayoutString(QStringLiteral("SEARCH_DEVICE_WATI_TIME_WARNING")))
            : UiText(c.nText, c.nLanguageCode);
    // Only texts with a placeholder get an argument. For example "%1" with "4096" becomes a count
    // of 4096.
    if (!c.strArg.isEmpty())
        strText = strText.arg(c.strArg);
    // A blank text would fit trivially, so it fails here instead.
    ASSERT_FALSE(strText.trimmed().isEmpty());
    // The caption is drawn from its offset to the control's right edge, on one line of its height.
    const int nRoom = pStatus->width() - pFrame->m_nCaptionX;
    // horizontalAdvance measures one unbroken line, which matches a caption drawn on a single
    // line.
    const int nWidth = QFontMetrics(*pFrame->m_captionFont).horizontalAdvance(strText);
    EXPECT_LE(nWidth, nRoom) << strText.toStdString() << " in "
                             << pFrame->m_captionFont->family().toStdString();
}

// Each case is named by its strName, for example "SimplifiedChinese_NoAnswer".
INSTANTIATE_TEST_SUITE_P(Layouts, StatusTextFitTest, ::testing::ValuesIn(StatusFitCases()),
                         [](const ::testing::TestParamInfo<StatusFitCase>& paramInfo) {
                             return paramInfo.param.strName;
                         });

// ---- Screen readers ----

QString AccessibleName(QWidget* pWnd) {
    // Returns a marker instead of an empty name when no accessible interface exists, so a failure
    // shows the cause.
    QAccessibleInterface* pIface = QAccessible::queryAccessibleInterface(pWnd);
    return pIface ? pIface->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

struct NameCase {
    const char* pszName;
    // Looked up among buttons, then static controls, then lists, in that order.
    int nCtrlID;
    QAccessible::Role role;
    const char* pszAccessibleName;
};

class DlgAssistNameTest : public DlgAssistTest, public ::testing::WithParamInterface<NameCase> {};

// Each control has the expected role and takes its accessible name from its caption.
TEST_P(DlgAssistNameTest, ControlIsNamedByItsCaption) {
    const NameCase& c = GetParam();
    QWidget* pWnd = m_pDlg->FindButtonCtrl(c.nCtrlID);
    if (!pWnd)
        pWnd = m_pDlg->FindStaticCtrl(c.nCtrlID);
    if (!pWnd)
        pWnd = m_pDlg->FindListCtrl(c.nCtrlID);
    ASSERT_NE(pWnd, nullptr);
    QAccessibleInterface* pIface = QAccessible::queryAccessibleInterface(pWnd);
    ASSERT_NE(pIface, nullptr);
    EXPECT_EQ(pIface->role(), c.role);
    EXPECT_EQ(pIface->text(QAccessible::Name), QString::fromUtf8(c.pszAccessibleName));
}

// Close has no caption of its own but is still named "Close". 2102 and 2104 are used as the table
// gives them.
const NameCase kNameCases[] = {
    {"LogIn", IDC_LOGIN_BUTTON, QAccessible::Button, "Log In"},
    {"Refresh", IDC_REFRESH_BUTTON, QAccessible::Button, "Refresh"},
    {"MyStorage", IDC_STORAGE_BUTTON, QAccessible::Button, "My Storage"},
    {"CloseButtonWithoutCaption", IDC_CLOSE_BUTTON, QAccessible::Button, "Close"},
    {"Title", 2102, QAccessible::StaticText, "Vantro Roamdock"},
    {"ListCaption", 2104, QAccessible::StaticText, "Device List"},
    // A status bar, not a loose label: readers then do not repeat it before every notification.
    {"StatusLine", IDC_SEARCH_STATUS, QAccessible::StatusBar, "Searching new devices,please wait 10s..."},
    {"DeviceList", IDC_DEVICE_LIST, QAccessible::Tree, "Device List"},
};

INSTANTIATE_TEST_SUITE_P(Controls, DlgAssistNameTest, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST_F(DlgAssistTest, TheListExposesItsColumnTitlesAndCellsAsText) {
    ListDevices();
    QApplication::processEvents(); // the rows are laid out
    QAccessibleInterface* pIface = QAccessible::queryAccessibleInterface(List());
    ASSERT_NE(pIface, nullptr);
    // The list answers as a table, with column titles and cells.
    QAccessibleTableInterface* pTable = pIface->tableInterface();
    ASSERT_NE(pTable, nullptr);
    // Three columns, the same three the row menu's sort actions cover.
    ASSERT_EQ(pTable->columnCount(), 3);
    EXPECT_EQ(pTable->columnDescription(0), QStringLiteral("Host Name"));
    EXPECT_EQ(pTable->columnDescription(1), QStringLiteral("IP Address"));
    EXPECT_EQ(pTable->columnDescription(2), QStringLiteral("Devcie Type"));
    // A device's markup-looking name is read as the characters it is.
    QAccessibleInterface* pCell = pTable->cellAt(RowOf("10.0.0.22"), DEVICE_COLUMN_NAME);
    ASSERT_NE(pCell, nullptr);
    // The cell's name is the literal "<b>bold</b>", not the text of markup.
    EXPECT_EQ(pCell->text(QAccessible::Name), QStringLiteral("<b>bold</b>"));
}

TEST_F(DlgAssistTest, AHostNameCutInItsColumnIsWholeInTheCellsAccessibleNameAndTheRowTip) {
    // As long as a device's host name can be: 31 characters.
    const QString strHost = QStringLiteral("Office-Roamdock-2nd-Floor-East1");
    // Thirty-one characters, reported for a new row and brought in by one tick.
    Report(DeviceTexts{"DEV26", "10.0.0.26", "Office-Roamdock-2nd-Floor-East1", "RD-X", "VANTRO"});
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    QApplication::processEvents(); // the rows are laid out
    const int nRow = RowOf("10.0.0.26");
    // A precondition: the name is wider than its column, so the cell is drawn cut and the check
    // below is not trivially met.
    ASSERT_GT(List()->fontMetrics().horizontalAdvance(strHost), List()->columnWidth(DEVICE_COLUMN_NAME))
        << "the name does not fit its column: it is drawn cut";
    QAccessibleInterface* pIface = QAccessible::queryAccessibleInterface(List());
    ASSERT_NE(pIface, nullptr);
    ASSERT_NE(pIface->tableInterface(), nullptr);
    QAccessibleInterface* pCell = pIface->tableInterface()->cellAt(nRow, DEVICE_COLUMN_NAME);
    ASSERT_NE(pCell, nullptr);
    // The cell's accessible name holds the whole name, not the cut text drawn.
    EXPECT_EQ(pCell->text(QAccessible::Name), strHost);
    // The row tip holds the whole name too.
    EXPECT_TRUE(ShownTipText(RequestTip(List()->viewport(), RowCenter(nRow))).contains(strHost));
}

TEST_F(DlgAssistTest, TheStatusLineIsNamedByItsCurrentText) {
    QWidget* pStatus = m_pDlg->FindStaticCtrl(IDC_SEARCH_STATUS);
    ASSERT_NE(pStatus, nullptr);
    // When the window opens, the status line names itself with the 10-second countdown.
    EXPECT_EQ(AccessibleName(pStatus), QStringLiteral("Searching new devices,please wait 10s..."));
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    // One tick lowers the countdown by one second, and the accessible name follows the text: 10s
    // becomes 9s.
    EXPECT_EQ(AccessibleName(pStatus), QStringLiteral("Searching new devices,please wait 9s..."));
}

TEST_F(DlgAssistTest, AScreenReaderCanPressAButton) {
    ListDevices();
    QTest::keyClick(List(), Qt::Key_Down);
    const int nRow = RowOf("10.0.0.21");
    MakeCurrent(nRow);
    // The state is set by hand, because MakeCurrent alone leaves Log In disabled.
    m_pDlg->SetUiState(CQuarloDlg::UiRowSelected);
    QAccessibleInterface* pIface = QAccessible::queryAccessibleInterface(Button(IDC_LOGIN_BUTTON));
    ASSERT_NE(pIface, nullptr);
    ASSERT_NE(pIface->actionInterface(), nullptr);
    // The press action of Log In's accessible interface acts as a click and opens the selected
    // row.
    pIface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(m_opener.Urls(), QStringList{QStringLiteral("http://10.0.0.21")});
}

} // namespace
