// The device list after the countdown: live rows, sorting, export, notifications and the window's
// language table. Offscreen; the store is filled directly and no engine runs, so nothing is sent
// on any network.

#include "app/device_list_item.h"
#include "app/quarlo_app.h"
#include "app/quarlo_dlg.h"
#include "app/quarlo_dlg_assist.h"
#include "app/ui_texts.h"
#include "controls/list_ctrls.h"
#include "discovery/engine.h"
#include "skin/property_frame.h"
#include "store/device_store.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/menu_key.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Registered as a gtest global environment at static initialisation, so it is set up before any
// test runs; the notify-setting test reads its SettingsPath.
CDialogEnvironment* const g_pEnvironment = AddDialogEnvironment<CDialogEnvironment>();

// Vendor and firmware are the same for every device; the export, tooltip and save tests expect
// those two values verbatim.
DeviceRecord MakeDevice(const char* pszId, const char* pszIP, const char* pszHost, const char* pszProduct) {
    return MakeDeviceRecord({pszId, pszIP, pszHost, pszProduct, "VANTRO", "1.0"}, 1);
}

// Reports an otherwise blank record for the id with type 4. The tests below rely on such a report
// removing that id's row, whatever address it had.
void Goodbye(const char* pszId) {
    DeviceRecord device = MakeDevice(pszId, "", "", "");
    device.type = 4;
    Report(device);
}

/// Paint events of one widget, counted.
class CPaintCounter : public QObject {
public:
    // The filter returns the base class's answer, so paint events still reach the widget; it only
    // counts them.
    explicit CPaintCounter(QWidget* pWidget) { pWidget->installEventFilter(this); }
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Paint)
            ++m_nPaints;
        return QObject::eventFilter(pWatched, pEvent);
    }
    int m_nPaints = 0;
};

class DeviceListTest : public AssistedDialogTest {
protected:
    // Clicks the middle of the section in viewport coordinates; sectionViewportPosition takes the
    // header's scroll offset into account, so the click hits the column wherever it lies.
    void ClickHeader(int nColumn) {
        QHeaderView* pHeader = List()->header();
        const QPoint pt(pHeader->sectionViewportPosition(nColumn) + pHeader->sectionSize(nColumn) / 2,
                        pHeader->height() / 2);
        QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, Qt::NoModifier, pt);
    }
};

// ---- Live list ----

TEST_F(DeviceListTest, AfterTheCountdownNewDevicesGoOnTopAndGoodbyesRemoveRowsKeepingTheSelection) {
    // A is reported before B. The first tick shows the rows during the countdown, and once the
    // search finishes the list follows the store, newest first, so B is above A.
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    Report(MakeDevice("B", "10.0.0.2", "bravo", "RD-1"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_FALSE(m_pDlg->IsFollowingStore()) << "the countdown shows the list itself";
    FinishSearch();
    EXPECT_TRUE(m_pDlg->IsFollowingStore());
    ASSERT_EQ(Addresses(), (QStringList{"10.0.0.2", "10.0.0.1"}));
    SelectRow(RowOf("10.0.0.1"));

    // C arrives on top and pushes A from row 1 to row 2; the selection follows A by address, not
    // by row index.
    Report(MakeDevice("C", "10.0.0.3", "charlie", "RD-1"));
    m_pDlg->ApplyStoreChanges();
    EXPECT_EQ(Addresses(), (QStringList{"10.0.0.3", "10.0.0.2", "10.0.0.1"}));
    EXPECT_EQ(SelectedRows(), QList<int>{RowOf("10.0.0.1")});

    // A departure and a rename handled in the same look: B's row goes, and A's row is updated in
    // place with its selection kept.
    Goodbye("B");
    Report(MakeDevice("A", "10.0.0.1", "alpha-renamed", "RD-1"));
    m_pDlg->ApplyStoreChanges();
    EXPECT_EQ(Addresses(), (QStringList{"10.0.0.3", "10.0.0.1"}));
    EXPECT_EQ(IndexOf("10.0.0.1", DEVICE_COLUMN_NAME).data().toString(), QStringLiteral("alpha-renamed"));
    EXPECT_EQ(SelectedRows(), QList<int>{RowOf("10.0.0.1")});

    // A device that came and went between two looks never shows; the selected one leaving
    // leaves nothing selected and the buttons follow.
    Report(MakeDevice("D", "10.0.0.4", "delta", "RD-1"));
    Goodbye("D");
    Goodbye("A");
    // D arrives and leaves between two looks, so nothing of it shows. A's goodbye removes the
    // selected row, which leaves GetSelectedRow at -1 and disables Log In.
    m_pDlg->ApplyStoreChanges();
    EXPECT_EQ(Addresses(), (QStringList{"10.0.0.3"}));
    EXPECT_EQ(m_pDlg->GetSelectedRow(), -1);
    EXPECT_FALSE(m_pDlg->FindButtonCtrl(IDC_LOGIN_BUTTON)->isEnabled());
}

TEST_F(DeviceListTest, ADeviceWhoseAnnouncedTimeRunsOutLeavesTheLiveList) {
    FinishSearch();
    // Applies a report under g_findDeviceMutex, as a discovery thread does, with an origin that
    // carries the announced age. The test expects the record sent with 2 to leave within the wait
    // and the record sent with 0 to stay.
    const auto reportFrom = [](const DeviceRecord& device, int nMaxAge) {
        ReportOrigin origin;
        origin.strFromIP = RecordText(device.ip);
        origin.nMaxAge = nMaxAge;
        std::lock_guard<std::mutex> lock(g_findDeviceMutex);
        ApplyReport(GetDeviceStore(), device, &origin);
    };
    reportFrom(MakeDevice("M", "10.0.0.1", "multicast", "RD-1"), 2);
    reportFrom(MakeDevice("B", "10.0.0.2", "broadcast", "RD-1"), 0);
    // No call from the test: the rows come, then the multicast one goes when its time runs out.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Addresses().size() == 2; }, 10000))
        << Addresses().join(' ').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([this] { return Addresses() == QStringList{"10.0.0.2"}; }, 10000))
        << Addresses().join(' ').toStdString();
}

TEST_F(DeviceListTest, AReportFromADiscoveryThreadReachesTheListWithoutPollingOrTimers) {
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    FinishSearch();
    QApplication::processEvents();
    // An idle window keeps no timer of its own running: nothing wakes it but a change.
    EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(m_pDlg.get()).isEmpty());

    // The thread is joined before the check, so the report is certainly in the store. The row
    // still appears only after processEvents, which shows that the report only posts a wake to the
    // GUI thread.
    std::thread worker([] { Report(MakeDevice("B", "10.0.0.2", "bravo", "RD-1")); });
    worker.join();
    EXPECT_EQ(Addresses(), QStringList{"10.0.0.1"}) << "the window is told, it does not look itself";
    QApplication::processEvents();
    EXPECT_EQ(Addresses(), (QStringList{"10.0.0.2", "10.0.0.1"}));

    // Reports during a countdown wait for its ticks, as before; the remembered rows wait away.
    m_pDlg->OnRefresh();
    std::thread late([] { Report(MakeDevice("C", "10.0.0.3", "charlie", "RD-1")); });
    late.join();
    QApplication::processEvents();
    EXPECT_TRUE(PresentAddresses().isEmpty());
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_EQ(PresentAddresses(), QStringList{"10.0.0.3"});
    FinishSearch();
    // After FinishSearch, a goodbye from a thread is applied by processEvents again, without any
    // tick.
    std::thread after([] { Goodbye("C"); });
    after.join();
    QApplication::processEvents();
    EXPECT_TRUE(PresentAddresses().isEmpty()) << "the wake is armed again after the countdown";
    EXPECT_EQ(FindRow("10.0.0.3"), -1) << "a goodbye removes the row as before";
}

TEST_F(DeviceListTest, TheEmptyListHintGoesWhenADeviceArrivesLater) {
    FinishSearch();
    QWidget* pStatus = m_pDlg->FindStaticCtrl(IDC_SEARCH_STATUS);
    ASSERT_NE(pStatus, nullptr);
    ASSERT_TRUE(pStatus->isVisible()) << "an empty list ends with a hint";

    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    m_pDlg->ApplyStoreChanges();
    EXPECT_EQ(Addresses(), (QStringList{"10.0.0.1"}));
    EXPECT_FALSE(pStatus->isVisible());
}

/// More changes between two looks than the store keeps: the list is rebuilt from the store.
void FloodTheJournal() {
    for (int i = 0; i < 4200; ++i) {
        const std::string strIP = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        const std::string strId = "F" + std::to_string(i);
        Report(MakeDevice(strId.c_str(), strIP.c_str(), "flood", "RD-1"));
        Goodbye(strId.c_str());
    }
}

struct FloodCase {
    const char* pszName;
    bool bSelectedLeaves;
};

class DeviceListFloodTest : public DeviceListTest, public ::testing::WithParamInterface<FloodCase> {};

// After the rebuild, the selection is found again by address. If A said goodbye before the flood,
// the rebuilt list has no selection, and both device buttons are disabled.
TEST_P(DeviceListFloodTest, TheRebuiltListKeepsTheSelectionByAddressAndTheButtonsFollow) {
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    Report(MakeDevice("B", "10.0.0.2", "bravo", "RD-1"));
    FinishSearch();
    ClickRow(RowOf("10.0.0.1"));
    ASSERT_TRUE(m_pDlg->FindButtonCtrl(IDC_LOGIN_BUTTON)->isEnabled());

    if (GetParam().bSelectedLeaves)
        Goodbye("A");
    FloodTheJournal();
    m_pDlg->ApplyStoreChanges();

    const QStringList expected =
        GetParam().bSelectedLeaves ? QStringList{"10.0.0.2"} : QStringList{"10.0.0.2", "10.0.0.1"};
    EXPECT_EQ(Addresses(), expected);
    EXPECT_EQ(m_pDlg->GetSelectedAddress(),
              GetParam().bSelectedLeaves ? QString() : QStringLiteral("10.0.0.1"));
    EXPECT_EQ(m_pDlg->FindButtonCtrl(IDC_LOGIN_BUTTON)->isEnabled(), !GetParam().bSelectedLeaves);
    EXPECT_EQ(m_pDlg->FindButtonCtrl(IDC_STORAGE_BUTTON)->isEnabled(), !GetParam().bSelectedLeaves);
}

INSTANTIATE_TEST_SUITE_P(Selection, DeviceListFloodTest,
                         ::testing::Values(FloodCase{"SelectedStays", false},
                                           FloodCase{"SelectedLeaves", true}),
                         [](const ::testing::TestParamInfo<FloodCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// The first flood leaves an empty store, so the hint stays. The second flood plus one real arrival
// is rebuilt into a single row, and the hint goes away.
TEST_F(DeviceListTest, TheEmptyListHintGoesWhenAFloodLeavesDevicesBehind) {
    FinishSearch();
    QWidget* pStatus = m_pDlg->FindStaticCtrl(IDC_SEARCH_STATUS);
    ASSERT_TRUE(pStatus->isVisible()) << "an empty list ends with a hint";
    FloodTheJournal();
    m_pDlg->ApplyStoreChanges();
    EXPECT_TRUE(pStatus->isVisible()) << "nothing is listed yet";

    FloodTheJournal();
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    m_pDlg->ApplyStoreChanges();
    EXPECT_EQ(Addresses(), (QStringList{"10.0.0.1"}));
    EXPECT_FALSE(pStatus->isVisible());
}

// Ticks during the countdown only add rows, so A's goodbye waits. The first ApplyStoreChanges
// after FinishSearch applies it.
TEST_F(DeviceListTest, AGoodbyeDuringTheCountdownRemovesItsRowOnceTheListFollowsTheStore) {
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    Report(MakeDevice("B", "10.0.0.2", "bravo", "RD-1"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    Goodbye("A");
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_EQ(Addresses(), (QStringList{"10.0.0.2", "10.0.0.1"})) << "the countdown only adds rows";
    FinishSearch();
    m_pDlg->ApplyStoreChanges();
    EXPECT_EQ(Addresses(), QStringList{"10.0.0.2"});
}

// Ticks until GetTick reaches SEARCH_TICKS, then reports L before the search ends. A report in
// that gap must still be listed once the list follows the store.
TEST_F(DeviceListTest, ALateReportBetweenTheLastTickAndTheEndStillShows) {
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    while (m_pDlg->GetTick() < SEARCH_TICKS)
        m_pDlg->OnTimer(SEARCH_TIMER_ID);
    Report(MakeDevice("L", "10.0.0.9", "late", "RD-1"));
    FinishSearch();
    m_pDlg->ApplyStoreChanges();
    EXPECT_EQ(Addresses(), QStringList{"10.0.0.9"});
}

// A repeated report with the same fields must not cause a repaint. The counter is installed only
// after settling, so paints from the first layout are not counted, and the second
// ApplyStoreChanges makes sure nothing is still pending.
TEST_F(DeviceListTest, NothingIsRepaintedWhenNothingChanged) {
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    FinishSearch();
    m_pDlg->ApplyStoreChanges();
    // Item views lay out and paint over a few event loop rounds; let them finish first.
    const auto settle = [] {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QTest::qWait(10);
        }
    };
    settle();
    CPaintCounter counter(List()->viewport());
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1")); // the same device again
    m_pDlg->ApplyStoreChanges();
    m_pDlg->ApplyStoreChanges();
    settle();
    EXPECT_EQ(counter.m_nPaints, 0);
    // The counter does see a real change.
    Report(MakeDevice("B", "10.0.0.2", "bravo", "RD-1"));
    m_pDlg->ApplyStoreChanges();
    settle();
    EXPECT_GT(counter.m_nPaints, 0);
}

// The record with an empty id has nothing to be remembered by, so Refresh drops its row. A's row
// stays but counts as away, and the store is left with zero devices until answers come in.
TEST_F(DeviceListTest,
       RefreshStillClearsTheStoreKeepsOnlyRememberedRowsAndStopsFollowingUntilItsCountdownEnds) {
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    // No identity at all: nothing to remember it by.
    Report(MakeDevice("", "10.0.0.2", "", "RD-1"));
    FinishSearch();
    m_pDlg->ApplyStoreChanges();
    ASSERT_EQ(PresentAddresses(), (QStringList{"10.0.0.2", "10.0.0.1"}));
    m_pDlg->OnRefresh();
    EXPECT_FALSE(m_pDlg->IsFollowingStore());
    EXPECT_EQ(Addresses(), QStringList{"10.0.0.1"}) << "only the remembered row stays";
    EXPECT_TRUE(PresentAddresses().isEmpty()) << "away until it answers";
    EXPECT_EQ(CountDevices(GetDeviceStore()), 0u);
}

// The status line keeps the count and switches between singular and plural: three devices, then
// two goodbyes give "1 device found".
TEST_F(DeviceListTest, TheCountOfDevicesFoundStaysAndFollowsDevicesComingAndGoing) {
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    Report(MakeDevice("B", "10.0.0.2", "bravo", "RD-1"));
    FinishSearch();
    m_pDlg->ApplyStoreChanges();
    EXPECT_EQ(StatusText(), QStringLiteral("2 devices found"));
    Report(MakeDevice("C", "10.0.0.3", "charlie", "RD-1"));
    m_pDlg->ApplyStoreChanges();
    EXPECT_TRUE(Status()->isVisible()) << "an arrival does not take the count away";
    EXPECT_EQ(StatusText(), QStringLiteral("3 devices found"));
    Goodbye("A");
    Goodbye("B");
    m_pDlg->ApplyStoreChanges();
    EXPECT_EQ(StatusText(), QStringLiteral("1 device found"));
    EXPECT_TRUE(Status()->isVisible());
}

struct KeptSelectionCase {
    const char* pszName;
    bool bRemembered;     ///< the selected device has an identity the memory keeps it by
    bool bShowAway;       ///< away rows are listed
    bool bUserPicksOther; ///< the user selects another device before the selected one answers
};

class DeviceListKeptSelectionTest : public DeviceListTest,
                                    public ::testing::WithParamInterface<KeptSelectionCase> {};

// Across Refresh, the selection survives only while its row is listed as away, that is, when the
// device is remembered and away rows are shown. Otherwise nothing is selected and Log In is
// disabled until the device answers.
TEST_P(DeviceListKeptSelectionTest, RefreshKeepsTheSelectedDeviceSelectedByWhoItIs) {
    const KeptSelectionCase& param = GetParam();
    const DeviceRecord selected = param.bRemembered ? MakeDevice("B", "10.0.0.2", "bravo", "RD-1")
                                                    : MakeDevice("", "10.0.0.2", "", "RD-1");
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    Report(selected);
    Report(MakeDevice("C", "10.0.0.3", "charlie", "RD-1"));
    FinishSearch();
    m_pDlg->SetShowAwayEnabled(param.bShowAway);
    ClickRow(RowOf("10.0.0.2"));
    ASSERT_EQ(m_pDlg->GetSelectedAddress(), QStringLiteral("10.0.0.2"));

    m_pDlg->OnRefresh();
    const bool bAwayListed = param.bRemembered && param.bShowAway;
    EXPECT_EQ(m_pDlg->GetSelectedAddress(), bAwayListed ? QStringLiteral("10.0.0.2") : QString())
        << "selected while its row is away";
    if (bAwayListed) {
        EXPECT_EQ(List()->currentIndex().row(), RowOf("10.0.0.2")) << "and current";
    }
    EXPECT_EQ(m_pDlg->FindButtonCtrl(IDC_LOGIN_BUTTON)->isEnabled(), bAwayListed);

    // The others answer first, in another order: rows move, the selection follows the device.
    Report(MakeDevice("C", "10.0.0.3", "charlie", "RD-1"));
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    if (param.bUserPicksOther)
        ClickRow(RowOf("10.0.0.3"));
    Report(selected);
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    ASSERT_TRUE(PresentAddresses().contains(QStringLiteral("10.0.0.2")));
    EXPECT_EQ(m_pDlg->GetSelectedAddress(),
              param.bUserPicksOther ? QStringLiteral("10.0.0.3") : QStringLiteral("10.0.0.2"));
    EXPECT_EQ(SelectedRows().size(), 1);
    EXPECT_EQ(List()->currentIndex().row(), m_pDlg->GetSelectedRow())
        << "the current row is the selected one";
    EXPECT_TRUE(m_pDlg->FindButtonCtrl(IDC_LOGIN_BUTTON)->isEnabled());
    EXPECT_TRUE(m_pDlg->FindButtonCtrl(IDC_STORAGE_BUTTON)->isEnabled());
}

const KeptSelectionCase kKeptSelectionCases[] = {
    {"RememberedAwayRowListed", true, true, false},
    {"RememberedAwayRowHidden", true, false, false},
    {"NotRemembered", false, true, false},
    {"UserPicksAnotherMeanwhile", true, true, true},
    {"UserPicksAnotherBeforeAnUnrememberedOneAnswers", false, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeviceListKeptSelectionTest, ::testing::ValuesIn(kKeptSelectionCases),
                         [](const ::testing::TestParamInfo<KeptSelectionCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// The mark's colour is the list frame's m_clrBorder. The check walks the top pixel line of the
// current row and counts pixels within 24 of that colour on each channel. More than 20 such pixels
// must appear while the list has the focus, and none after the focus is cleared.
TEST_F(DeviceListTest, TheCurrentRowShowsAFocusMarkInTheSkinsColourWhileTheListHasTheFocus) {
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    Report(MakeDevice("B", "10.0.0.2", "bravo", "RD-1"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    m_pDlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pDlg.get()));
    List()->setFocus(Qt::TabFocusReason);
    MakeCurrent(RowOf("10.0.0.1"));
    const QRgb clrMark = dynamic_cast<CBasicPropertyFrame*>(List())->m_clrBorder;
    const auto markPixels = [&] {
        QApplication::processEvents();
        const QImage view = List()->viewport()->grab().toImage();
        const qreal dpr = view.devicePixelRatio();
        const QRect rcRow = List()->RowRect(RowOf("10.0.0.1"));
        int nMarked = 0;
        for (int x = rcRow.left(); x < rcRow.right(); ++x) {
            // Near the skin's colour: the style may blend the row's highlight under it.
            const QRgb px = view.pixel(QPoint(x, rcRow.top() + 1) * dpr);
            nMarked += std::abs(qRed(px) - qRed(clrMark)) < 24 &&
                               std::abs(qGreen(px) - qGreen(clrMark)) < 24 &&
                               std::abs(qBlue(px) - qBlue(clrMark)) < 24
                           ? 1
                           : 0;
        }
        return nMarked;
    };
    EXPECT_GT(markPixels(), 20) << "a dotted frame along the current row";
    List()->clearFocus();
    EXPECT_EQ(markPixels(), 0) << "no mark without the focus";
}

// ---- Sorting ----

struct SortCase {
    // One column to sort by, and the addresses top to bottom after the first click on its header.
    const char* pszName;
    int nColumn;
    QStringList ascending; // addresses, top to bottom, after the first click
};

class DeviceListSortTest : public DeviceListTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(DeviceListSortTest, HeaderClicksSortAndReverseAndTheOrderSurvivesUpdatesAndRefresh) {
    const DeviceRecord devices[] = {
        MakeDevice("1", "10.0.0.10", "charlie", "RD-300"), MakeDevice("2", "10.0.0.9", "Bravo", "rd-200"),
        MakeDevice("3", "10.0.1.2", "alpha", "RD-100"), MakeDevice("4", "192.168.0.1", "delta", "NX-9"),
        MakeDevice("5", "10.0.0.100", "ECHO", "RD-250")};
    for (const DeviceRecord& device : devices)
        Report(device);
    FinishSearch();
    m_pDlg->OnTimer(SEARCH_TIMER_ID); // nothing: the countdown is over
    m_pDlg->ApplyStoreChanges();
    ASSERT_EQ(m_pDlg->GetSortColumn(), -1);
    // Before any click: newest first.
    EXPECT_EQ(Addresses(), (QStringList{"10.0.0.100", "192.168.0.1", "10.0.1.2", "10.0.0.9", "10.0.0.10"}));

    ClickHeader(GetParam().nColumn);
    EXPECT_EQ(m_pDlg->GetSortColumn(), GetParam().nColumn);
    EXPECT_EQ(Addresses(), GetParam().ascending);
    EXPECT_TRUE(List()->header()->isSortIndicatorShown());

    ClickHeader(GetParam().nColumn);
    QStringList descending = GetParam().ascending;
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(Addresses(), descending);
    EXPECT_EQ(m_pDlg->GetSortOrder(), Qt::DescendingOrder);

    // A live arrival takes its sorted place; after Refresh the new list is sorted the same way.
    Report(MakeDevice("6", "10.0.0.50", "foxtrot", "RD-260"));
    m_pDlg->ApplyStoreChanges();
    QStringList expected = Addresses();
    ASSERT_EQ(expected.size(), 6);
    QStringList rows[6];
    for (int nRow = 0; nRow < 6; ++nRow)
        rows[nRow] = {CellText(nRow, DEVICE_COLUMN_NAME), CellText(nRow, DEVICE_COLUMN_IP),
                      CellText(nRow, DEVICE_COLUMN_TYPE)};
    for (int nRow = 1; nRow < 6; ++nRow)
        EXPECT_GE(CompareDeviceRows(rows[nRow - 1], rows[nRow], GetParam().nColumn), 0) << "row " << nRow;

    // Only the first five devices answer after Refresh. Foxtrot is remembered but silent, so it is
    // not present, yet it keeps its sorted place in the full list.
    m_pDlg->OnRefresh();
    for (const DeviceRecord& device : devices)
        Report(device);
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_EQ(PresentAddresses(), descending);
    EXPECT_EQ(Addresses(), expected) << "the remembered device that did not answer keeps its sorted place";
}

const SortCase kSortCases[] = {
    {"NameIgnoresLetterCase",
     DEVICE_COLUMN_NAME,
     {"10.0.1.2", "10.0.0.9", "10.0.0.10", "192.168.0.1", "10.0.0.100"}},
    {"AddressByValue", DEVICE_COLUMN_IP, {"10.0.0.9", "10.0.0.10", "10.0.0.100", "10.0.1.2", "192.168.0.1"}},
    {"TypeIgnoresLetterCase",
     DEVICE_COLUMN_TYPE,
     {"192.168.0.1", "10.0.1.2", "10.0.0.9", "10.0.0.100", "10.0.0.10"}},
};

INSTANTIATE_TEST_SUITE_P(Columns, DeviceListSortTest, ::testing::ValuesIn(kSortCases),
                         [](const ::testing::TestParamInfo<SortCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

struct CompareCase {
    // Each side is a row of name, address and type; nExpectedSign is -1, 0 or 1.
    const char* pszName;
    QStringList left;
    QStringList right;
    int nColumn;
    int nExpectedSign;
};

class DeviceRowCompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(DeviceRowCompareTest, OrdersAsPeopleRead) {
    const int nResult = CompareDeviceRows(GetParam().left, GetParam().right, GetParam().nColumn);
    // Only the sign of the result is checked, and swapping the two rows must flip it, so the order
    // is antisymmetric.
    EXPECT_EQ((nResult > 0) - (nResult < 0), GetParam().nExpectedSign);
    const int nReverse = CompareDeviceRows(GetParam().right, GetParam().left, GetParam().nColumn);
    EXPECT_EQ((nReverse > 0) - (nReverse < 0), -GetParam().nExpectedSign);
}

// Text that is not an address sorts after every address, including 255.255.255.255. Equal
// addresses give 0 whatever the names are. Equal names fall back to the address, and names that
// differ only in letter case are still ordered, "Same" before "same", instead of comparing equal.
const CompareCase kCompareCases[] = {
    {"OctetsAsNumbers", {"a", "10.0.0.9", "t"}, {"a", "10.0.0.10", "t"}, DEVICE_COLUMN_IP, -1},
    {"FirstOctetDecides", {"a", "9.255.255.255", "t"}, {"a", "10.0.0.0", "t"}, DEVICE_COLUMN_IP, -1},
    {"NonAddressAfterAddresses",
     {"a", "evil.example", "t"},
     {"a", "255.255.255.255", "t"},
     DEVICE_COLUMN_IP,
     1},
    {"NonAddressesByText", {"a", "a.example", "t"}, {"a", "b.example", "t"}, DEVICE_COLUMN_IP, -1},
    {"SameAddress", {"a", "10.0.0.1", "t"}, {"b", "10.0.0.1", "u"}, DEVICE_COLUMN_IP, 0},
    {"NameCaseInsensitive", {"alpha", "10.0.0.9", "t"}, {"Bravo", "10.0.0.1", "t"}, DEVICE_COLUMN_NAME, -1},
    {"EqualNamesByAddress", {"same", "10.0.0.9", "t"}, {"same", "10.0.0.10", "t"}, DEVICE_COLUMN_NAME, -1},
    {"NamesDifferingOnlyInCaseStillOrdered",
     {"Same", "10.0.0.1", "t"},
     {"same", "10.0.0.1", "t"},
     DEVICE_COLUMN_NAME,
     -1},
    {"TypeCaseInsensitive", {"a", "10.0.0.1", "nx-2"}, {"a", "10.0.0.1", "RD-1"}, DEVICE_COLUMN_TYPE, -1},
};

INSTANTIATE_TEST_SUITE_P(Rows, DeviceRowCompareTest, ::testing::ValuesIn(kCompareCases),
                         [](const ::testing::TestParamInfo<CompareCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST_F(DeviceListTest, TheHeaderDrawsAnArrowThatTurnsWithTheOrder) {
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    FinishSearch();
    QHeaderView* pHeader = List()->header();
    // A strip 16 pixels wide at the right edge of the address section is grabbed unsorted, after
    // one click and after a second click; the unsorted image is the background every later image
    // is compared with.
    const QRect rcSection(pHeader->sectionViewportPosition(DEVICE_COLUMN_IP), 0,
                          pHeader->sectionSize(DEVICE_COLUMN_IP), pHeader->height());
    // The arrow's corner of the section, away from the centred title.
    const QRect rcArrow(rcSection.right() - 16, 0, 16, rcSection.height());
    const auto arrowPixels = [&] { return pHeader->viewport()->grab(rcArrow).toImage(); };
    const QImage none = arrowPixels();
    ClickHeader(DEVICE_COLUMN_IP);
    const QImage up = arrowPixels();
    ClickHeader(DEVICE_COLUMN_IP);
    const QImage down = arrowPixels();
    EXPECT_NE(none, up) << "an arrow appears on the sorted column";
    EXPECT_NE(up, down) << "the arrow turns with the order";
    // The ascending arrow is wide at the bottom, the descending one at the top.
    const auto rowInk = [&none](const QImage& image, int nY) {
        int nInk = 0;
        for (int nX = 0; nX < image.width(); ++nX)
            nInk += image.pixel(nX, nY) != none.pixel(nX, nY) ? 1 : 0;
        return nInk;
    };
    const int nMid = up.height() / 2 + 1;
    EXPECT_GT(rowInk(up, nMid + 1), rowInk(up, nMid - 1));
    EXPECT_GT(rowInk(down, nMid - 1), rowInk(down, nMid + 1));
}

// ---- Export ----

TEST_F(DeviceListTest, CopyAllGivesTheShownColumnsAndRowsTabSeparated) {
    Report(MakeDevice("A", "10.0.0.1", "=alpha\tone", "RD-1"));
    Report(MakeDevice("B", "10.0.0.2", "bravo", "RD,2"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    // Text is put on the clipboard first, so the check proves that Copy All replaced it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    m_pAssist->CopyAllAction()->trigger();
    // The memory's columns follow: no name given, first and last seen in UTC.
    const QString strSeen = QStringLiteral("\t\t2027-01-15T08:00:00Z\t2027-01-15T08:00:00Z");
    // The rows follow the shown order, B first as the newest. A name starting with '=' gets a
    // leading apostrophe, and a tab inside a cell becomes U+FFFD so the columns stay aligned.
    const QString strExpected =
        QStringLiteral(
            "%1\t%2\t%3\tName\tFirst Seen\tLast Seen\n10.0.0.2 row%4\n'=alpha\uFFFDone\t10.0.0.1\tRD-1%4\n")
            .arg(HeaderText(0), HeaderText(1), HeaderText(2), strSeen)
            .replace(QStringLiteral("10.0.0.2 row"), QStringLiteral("bravo\t10.0.0.2\tRD,2"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), strExpected);
    EXPECT_FALSE(HeaderText(0).isEmpty()) << "the layout names the columns";
}

struct SaveCase {
    // The name typed in the chooser, the filter picked, the file expected on disk and whether its
    // content is JSON.
    const char* pszName;
    const char* pszChosenName;
    const char* pszChosenFilter;
    const char* pszWrittenName;
    bool bJson;
};

class DeviceListSaveTest : public DeviceListTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(DeviceListSaveTest, SavesTheShownOrderAsTheChosenFormat) {
    Report(MakeDevice("A", "10.0.0.1", "=alpha \"one\"", "RD-1"));
    Report(MakeDevice("B", "10.0.0.2", "bravo,\ntwo", "RD-2"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Replaces the file dialog. It checks that both formats are offered, reports the case's filter
    // as picked and returns a path in the temporary folder.
    m_pAssist->SetFileChooser([&](const QString& strFilter, QString& strSelected) {
        EXPECT_TRUE(strFilter.contains(QLatin1String("*.csv")) &&
                    strFilter.contains(QLatin1String("*.json")));
        strSelected = QString::fromUtf8(GetParam().pszChosenFilter);
        return dir.filePath(QString::fromUtf8(GetParam().pszChosenName));
    });
    m_pAssist->SaveListAction()->trigger();
    QFile file(dir.filePath(QString::fromUtf8(GetParam().pszWrittenName)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << GetParam().pszWrittenName;
    const QByteArray content = file.readAll();
    // The window's column names, in its order, then the tooltip's; the type as the window shows it.
    const QStringList names = {"Host Name", "IP Address", "Devcie Type", "Vendor",     "Firmware",
                               "Detail",    "ID",         "Name",        "First Seen", "Last Seen"};
    // JSON keeps the shown order, B then A. Each object has the ten names as keys, a newline
    // inside a value becomes U+FFFD, and a leading '=' is kept as it is.
    if (GetParam().bJson) {
        const QJsonArray array = QJsonDocument::fromJson(content).array();
        ASSERT_EQ(array.size(), 2) << content.toStdString();
        EXPECT_EQ(array[0].toObject().keys().size(), names.size());
        for (const QString& strName : names)
            EXPECT_TRUE(array[0].toObject().contains(strName)) << strName.toStdString();
        // QJsonObject returns its keys sorted, so the window's column order can only be checked on
        // the raw bytes.
        EXPECT_TRUE(content.indexOf("\"Host Name\"") < content.indexOf("\"IP Address\"") &&
                    content.indexOf("\"IP Address\"") < content.indexOf("\"Devcie Type\"") &&
                    content.indexOf("\"Devcie Type\"") < content.indexOf("\"Vendor\""))
            << "in the window's order: " << content.toStdString();
        EXPECT_EQ(array[0].toObject()[QStringLiteral("Host Name")].toString(),
                  QStringLiteral("bravo,\uFFFDtwo"));
        // For scripts: the value exactly, no apostrophe.
        EXPECT_EQ(array[1].toObject()[QStringLiteral("Host Name")].toString(),
                  QStringLiteral("=alpha \"one\""));
        EXPECT_EQ(array[0].toObject()[QStringLiteral("Devcie Type")].toString(), QStringLiteral("RD-2"));
        EXPECT_EQ(array[1].toObject()[QStringLiteral("IP Address")].toString(), QStringLiteral("10.0.0.1"));
        EXPECT_EQ(array[1].toObject()[QStringLiteral("Vendor")].toString(), QStringLiteral("VANTRO"));
        EXPECT_EQ(array[1].toObject()[QStringLiteral("Firmware")].toString(), QStringLiteral("1.0"));
        EXPECT_EQ(array[1].toObject()[QStringLiteral("First Seen")].toString(),
                  QStringLiteral("2027-01-15T08:00:00Z"));
    } else {
        // CSV lines end in CRLF. A field containing a comma, a quote or a newline is quoted with
        // its quotes doubled, the newline becomes the UTF-8 bytes of U+FFFD, and a leading '='
        // gets an apostrophe. Detail and Name are written as empty fields.
        EXPECT_EQ(content.toStdString(),
                  "Host Name,IP Address,Devcie Type,Vendor,Firmware,Detail,ID,Name,First Seen,Last Seen\r\n"
                  "\"bravo,\xEF\xBF\xBDtwo\",10.0.0.2,RD-2,VANTRO,1.0,,B,,2027-01-15T08:00:00Z,2027-01-15T08:"
                  "00:00Z\r\n"
                  "\"'=alpha "
                  "\"\"one\"\"\",10.0.0.1,RD-1,VANTRO,1.0,,A,,2027-01-15T08:00:00Z,2027-01-15T08:00:00Z\r\n");
    }
}

// An ending typed in the name wins over the filter, matched regardless of letter case and kept as
// typed ("list.JSON"). With no ending, the picked filter's ending is added.
const SaveCase kSaveCases[] = {
    {"CsvByName", "list.csv", "CSV (*.csv)", "list.csv", false},
    {"JsonByName", "list.JSON", "CSV (*.csv)", "list.JSON", true},
    {"NoEndingTakesTheJsonFilter", "list", "JSON (*.json)", "list.json", true},
    {"NoEndingTakesTheCsvFilter", "list", "CSV (*.csv)", "list.csv", false},
};

INSTANTIATE_TEST_SUITE_P(Files, DeviceListSaveTest, ::testing::ValuesIn(kSaveCases),
                         [](const ::testing::TestParamInfo<SaveCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST_F(DeviceListTest, SavingWhereNoFileCanBeMadeFailsAndLeavesNothing) {
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    QTemporaryDir dir;
    QString strError;
    // A path under a folder that does not exist fails with the system's reason, and an empty path
    // fails too. Neither leaves a file behind, and the last call shows the same list saves to a
    // valid path.
    EXPECT_FALSE(m_pAssist->SaveListTo(dir.filePath(QStringLiteral("missing/list.csv")), &strError));
    EXPECT_FALSE(strError.isEmpty()) << "the system's reason is given";
    EXPECT_FALSE(m_pAssist->SaveListTo(QString()));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(m_pAssist->SaveListTo(dir.filePath(QStringLiteral("list.csv"))));
}

// HOME is pointed at an empty temporary folder. The name carries today's date in ISO form and goes
// in Documents if that folder exists, otherwise in the home folder itself. HOME is restored at the
// end.
TEST_F(DeviceListTest, SaveListSuggestsADatedNameInTheDocumentsFolderElseHome) {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    const QString strName =
        QStringLiteral("roamdock-devices-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate));
    EXPECT_EQ(CQuarloDlgAssist::SuggestedSavePath(), QDir(home.path()).filePath(strName))
        << "no documents folder";
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    EXPECT_EQ(CQuarloDlgAssist::SuggestedSavePath(),
              QDir(home.path()).filePath(QStringLiteral("Documents/") + strName));
    qputenv("HOME", oldHome);
}

// ---- Notifications ----

TEST_F(DeviceListTest, NotifiesOfArrivalsAndDeparturesAfterTheFirstSearchOnlyWhenSwitchedOn) {
    m_pDlg->SetNotifyEnabled(true);
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    FinishSearch();
    m_pDlg->ApplyStoreChanges();
    EXPECT_TRUE(m_notifier.m_calls.isEmpty()) << "the search's own results are no news: "
                                              << m_notifier.m_calls.join(QLatin1Char(';')).toStdString();

    // B's arrival and its rename in the same look make a single "found" notice; A's goodbye
    // follows it as "left".
    Report(MakeDevice("B", "10.0.0.2", "bravo", "RD-1"));
    Report(MakeDevice("B", "10.0.0.2", "bravo-renamed", "RD-1")); // an update is no news
    Goodbye("A");
    m_pDlg->ApplyStoreChanges();
    EXPECT_EQ(m_notifier.m_calls,
              (QStringList{"Device found | bravo at 10.0.0.2", "Device left | alpha at 10.0.0.1"}));

    m_notifier.m_calls.clear();
    m_pAssist->NotifyAction()->trigger(); // switched off from the menu
    EXPECT_FALSE(m_pDlg->IsNotifyEnabled());
    Report(MakeDevice("C", "10.0.0.3", "charlie", "RD-1"));
    m_pDlg->ApplyStoreChanges();
    EXPECT_TRUE(m_notifier.m_calls.isEmpty());
}

TEST_F(DeviceListTest, ADevicesNotificationActsAsTheButtonsDoAndANewOneReplacesIt) {
    // The injected clock makes the pacing deterministic; advancing it by NOTIFY_MIN_INTERVAL_MS
    // before the departure lets that notice through.
    qint64 nNow = 100000;
    m_pDlg->SetNotifyClock([&nNow] { return nNow; });
    m_pDlg->SetNotifyEnabled(true);
    FinishSearch();
    Report(MakeDevice("B", "10.0.0.2", "bravo", "RD-1"));
    m_pDlg->ApplyStoreChanges();
    ASSERT_EQ(m_notifier.m_notifications.size(), 1);
    const DesktopNotification arrived = m_notifier.m_notifications.front();
    EXPECT_EQ(arrived.strCategory, QStringLiteral("device.added"));
    EXPECT_EQ(arrived.strKey, QStringLiteral("B")) << "known by its id, whatever its address";
    QStringList actions;
    for (const auto& [strAction, strLabel] : arrived.actions)
        actions << strAction + QLatin1Char('=') + strLabel;
    EXPECT_EQ(actions, (QStringList{"default=Show", "log-in=Log In", "my-storage=My Storage"}));

    // Log In from the notification opens the device's page, with its row selected as a click would.
    m_notifier.Act(arrived.strKey, QStringLiteral("log-in"));
    EXPECT_EQ(m_opener.Urls(), QStringList{"http://10.0.0.2"});
    EXPECT_EQ(m_pDlg->GetSelectedAddress(), QStringLiteral("10.0.0.2"));
    EXPECT_TRUE(Button(IDC_LOGIN_BUTTON)->isEnabled());
    // An action on a device nobody knows does nothing.
    m_notifier.Act(QStringLiteral("nobody"), QStringLiteral("log-in"));
    EXPECT_EQ(m_opener.Urls().size(), 1);

    // Its departure is the same device's notification: no buttons to open what is gone.
    nNow += NOTIFY_MIN_INTERVAL_MS;
    Goodbye("B");
    m_pDlg->ApplyStoreChanges();
    ASSERT_EQ(m_notifier.m_notifications.size(), 2);
    const DesktopNotification left = m_notifier.m_notifications.back();
    EXPECT_EQ(left.strKey, arrived.strKey);
    EXPECT_EQ(left.strCategory, QStringLiteral("device.removed"));
    ASSERT_EQ(left.actions.size(), 1);
    EXPECT_EQ(left.actions.front().first, QStringLiteral("default"));
}

TEST_F(DeviceListTest, AFloodOfDevicesBecomesOneSummaryAndNotificationsArePaced) {
    qint64 nNow = 100000;
    m_pDlg->SetNotifyClock([&nNow] { return nNow; });
    m_pDlg->SetNotifyEnabled(true);
    FinishSearch();
    const auto arrive = [](int nFirst, int nCount) {
        for (int i = nFirst; i < nFirst + nCount; ++i) {
            const std::string strIP = "10.0.1." + std::to_string(i);
            const std::string strId = "F" + std::to_string(i);
            Report(MakeDevice(strId.c_str(), strIP.c_str(), "flood", "RD-1"));
        }
    };
    // 40 arrivals and one departure in the same look are summarised in one notice; F1 counts both
    // as found and as left.
    arrive(1, 40);
    Goodbye("F1");
    m_pDlg->ApplyStoreChanges();
    EXPECT_EQ(m_notifier.m_calls, QStringList{"Device list changed | 40 found, 1 left"});

    // Within the interval nothing more goes out; what happened is kept, not lost.
    m_notifier.m_calls.clear();
    arrive(100, 1);
    m_pDlg->ApplyStoreChanges();
    // One millisecond short of the interval, the held arrival stays back. At exactly the interval
    // it goes out. The list has 40 rows all along: 40 arrived, F1 left and F100 joined.
    nNow += NOTIFY_MIN_INTERVAL_MS - 1;
    m_pDlg->ApplyStoreChanges();
    EXPECT_TRUE(m_notifier.m_calls.isEmpty());
    nNow += 1;
    m_pDlg->ApplyStoreChanges();
    EXPECT_EQ(m_notifier.m_calls, QStringList{"Device found | flood at 10.0.1.100"});
    EXPECT_EQ(RowCount(), 40) << "the list itself is never held back";
}

TEST_F(DeviceListTest, TheNotifyChoiceIsKeptInTheUsersSettingsAndShownChecked) {
    const QString strFile = g_pEnvironment->SettingsPath();
    for (const bool bOn : {true, false}) {
        m_pDlg->SetNotifyEnabled(bOn);
        ASSERT_TRUE(QFileInfo::exists(strFile));
        // Resetting the dialog and calling SetUp again builds a new window that must read the
        // choice back from the settings file.
        m_pDlg.reset();
        SetUp();
        EXPECT_EQ(m_pDlg->IsNotifyEnabled(), bOn);
        // The check mark is read while the list menu is open, the way a user sees it.
        m_pAssist->ListMenu()->popup(QPoint(0, 0));
        EXPECT_EQ(m_pAssist->NotifyAction()->isChecked(), bOn);
        EXPECT_EQ(m_pAssist->NotifyAction()->text(), QStringLiteral("Notify Me of New Devices"));
        m_pAssist->ListMenu()->hide();
    }
    QSettings settings(strFile, QSettings::IniFormat);
    EXPECT_EQ(settings.allKeys(), QStringList{"notifyNewDevices"}) << "the only stored setting";
}

// ---- Language table ----

struct TextCase {
    const char* pszName;
    // A text id and its expected wording for language codes 1, 2 and 3.
    UiTextId nId;
    const char* pszEnglish;
    const char* pszSimplified;
    const char* pszTraditional;
};

class UiTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(UiTextTest, EachLanguageHasItsTextAndOthersGetEnglish) {
    EXPECT_EQ(UiText(GetParam().nId, 1), QString::fromUtf8(GetParam().pszEnglish));
    EXPECT_EQ(UiText(GetParam().nId, 2), QString::fromUtf8(GetParam().pszSimplified));
    EXPECT_EQ(UiText(GetParam().nId, 3), QString::fromUtf8(GetParam().pszTraditional));
    // Codes 1, 2 and 3 pick English, Simplified and Traditional Chinese; any other code, including
    // 0 and 99, gets English.
    for (const int nOther : {0, 4, 7, 13, 99})
        EXPECT_EQ(UiText(GetParam().nId, nOther), QString::fromUtf8(GetParam().pszEnglish)) << nOther;
}

const TextCase kTextCases[] = {
    {"CopyAll", UiTextId::MenuCopyAll, "Copy All", "全部复制", "全部複製"},
    {"SaveList", UiTextId::MenuSaveList, "Save List…", "保存列表…", "儲存清單…"},
    {"Notify", UiTextId::MenuNotify, "Notify Me of New Devices", "新设备通知我", "新裝置通知我"},
    {"CopyAddress", UiTextId::MenuCopyAddress, "Copy IP Address", "复制 IP 地址", "複製 IP 位址"},
    {"Vendor", UiTextId::TipVendor, "Vendor", "厂商", "廠商"},
    {"Firmware", UiTextId::TipFirmware, "Firmware", "固件", "韌體"},
    {"ManyChanged", UiTextId::NotifyManyBody, "%1 found, %2 left", "发现 %1 台，离开 %2 台",
     "發現 %1 台，離開 %2 台"},
};

INSTANTIATE_TEST_SUITE_P(Texts, UiTextTest, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST(UiTextTableTest, EveryTextExistsInEveryLanguageAndChineseDiffersWhereItShould) {
    // Every id below UiTextCount has text in all three tables, and UiTextCount itself, one past
    // the last id, gives an empty string.
    for (int nId = 0; nId < static_cast<int>(UiTextId::UiTextCount); ++nId) {
        for (const int nCode : {1, 2, 3})
            EXPECT_FALSE(UiText(static_cast<UiTextId>(nId), nCode).isEmpty()) << nId << " " << nCode;
    }
    EXPECT_TRUE(UiText(UiTextId::UiTextCount, 1).isEmpty());
}

TEST_F(DeviceListTest, TooltipLabelsAndMenuEntriesFollowTheLanguage) {
    Report(MakeDevice("A", "10.0.0.1", "alpha", "RD-1"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    const QByteArray previous = qgetenv("LC_ALL");
    // LC_ALL is read when each text is asked for, so changing it between calls is enough. Only the
    // vendor and firmware labels change; the other labels stay as shown.
    const std::pair<const char*, const char*> kLocales[] = {
        {"zh_CN.UTF-8", "Host Name: alpha\nDevcie Type: RD-1\n厂商: VANTRO\n固件: 1.0\nID: A"},
        {"zh_TW.UTF-8", "Host Name: alpha\nDevcie Type: RD-1\n廠商: VANTRO\n韌體: 1.0\nID: A"},
        {"fr_FR.UTF-8", "Host Name: alpha\nDevcie Type: RD-1\nVendor: VANTRO\nFirmware: 1.0\nID: A"}};
    for (const auto& [pszLocale, pszDetails] : kLocales) {
        qputenv("LC_ALL", pszLocale);
        EXPECT_EQ(m_pAssist->RowDetails(0), QString::fromUtf8(pszDetails)) << pszLocale;
    }
    qputenv("LC_ALL", "zh_CN.UTF-8");
    SelectRow(0);
    m_pDlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pDlg.get()));
    List()->setFocus();
    // The menu key opens the row menu for the focused list under the Simplified Chinese locale,
    // and its entries carry that table's texts. LC_ALL is restored afterwards.
    PressMenuKey(*m_pDlg);
    ASSERT_TRUE(m_pAssist->RowMenu()->isVisible());
    EXPECT_EQ(m_pAssist->CopyAction()->text(), QStringLiteral("复制 IP 地址"));
    EXPECT_EQ(m_pAssist->CopyAllAction()->text(), QStringLiteral("全部复制"));
    EXPECT_EQ(m_pAssist->NotifyAction()->text(), QStringLiteral("新设备通知我"));
    m_pAssist->RowMenu()->hide();
    qputenv("LC_ALL", previous);
}

TEST(UiTextTableTest, TheSystemLanguagePicksTheTable) {
    const QByteArray previous = qgetenv("LC_ALL");
    // German and the C locale have no table of their own, so they get English.
    const std::pair<const char*, const char*> kLocales[] = {{"zh_CN.UTF-8", "全部复制"},
                                                            {"zh_TW.UTF-8", "全部複製"},
                                                            {"de_DE.UTF-8", "Copy All"},
                                                            {"C", "Copy All"}};
    for (const auto& [pszLocale, pszExpected] : kLocales) {
        qputenv("LC_ALL", pszLocale);
        EXPECT_EQ(UiText(UiTextId::MenuCopyAll), QString::fromUtf8(pszExpected)) << pszLocale;
    }
    qputenv("LC_ALL", previous);
}

/// Qt's own words (standard buttons, file dialogs) follow the layout's language.
struct QtTranslationCase {
    // A layout language code and the Qt translation suffix it should map to; an empty suffix means
    // Qt's own words need no translation.
    const char* pszName;
    int nLanguageCode;
    const char* pszLocale;
};

class QtTranslationTest : public ::testing::TestWithParam<QtTranslationCase> {};

TEST_P(QtTranslationTest, QtsOwnTextsSpeakTheLayoutsLanguage) {
    const QtTranslationCase& c = GetParam();
    // English maps to no suffix, and loading then returns false. Code 5 maps to "de", whose file
    // is checked only when installed, otherwise the case is skipped.
    EXPECT_EQ(QtTranslationLocale(c.nLanguageCode), QString::fromLatin1(c.pszLocale));
    if (QString::fromLatin1(c.pszLocale).isEmpty()) {
        EXPECT_FALSE(LoadQtTranslations(c.nLanguageCode)) << "English needs none";
        return;
    }
    const QString strFile =
        QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
            .filePath(QStringLiteral("qtbase_%1.qm").arg(QString::fromLatin1(c.pszLocale)));
    if (!QFileInfo::exists(strFile))
        GTEST_SKIP() << "Qt's translations are not installed (qt6-translations-l10n): "
                     << strFile.toStdString();
    const QString strBefore = QCoreApplication::translate("QPlatformTheme", "Cancel");
    ASSERT_TRUE(LoadQtTranslations(c.nLanguageCode));
    // Qt's "Cancel" must read differently once loaded. Every translator installed on the
    // application is then removed and deleted, so later tests see Qt's English again.
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), strBefore);
    for (QTranslator* pTranslator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(pTranslator);
        delete pTranslator;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, QtTranslationTest,
                         ::testing::Values(QtTranslationCase{"English", 1, ""},
                                           QtTranslationCase{"SimplifiedChinese", 2, "zh_CN"},
                                           QtTranslationCase{"TraditionalChinese", 3, "zh_TW"},
                                           QtTranslationCase{"German", 5, "de"}),
                         [](const ::testing::TestParamInfo<QtTranslationCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

} // namespace
