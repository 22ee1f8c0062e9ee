// The main dialog against a live engine in a private network with two simulated devices:
// the countdown, the list filling newest first, the buttons' states, Log In and My Storage, closing.
// The countdown is driven by calling OnTimer; the real timer is given a period that never fires.

#include "app/quarlo_dlg.h"
#include "controls/buttons.h"
#include "controls/list_ctrls.h"
#include "controls/text_ctrls.h"
#include "discovery/engine.h"
#include "discovery/engine_control.h"
#include "store/device_store.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/netns.h"

#include <QApplication>
#include <QHeaderView>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The two simulated devices. Each address's last octet also builds that device's id, host name and
// product in SetUp.
const char* const kDeviceAddresses[] = {"10.0.0.21", "10.0.0.22"};

/// Every report the engine delivers, by address, with the ports of the workers that reported it.
std::mutex g_reportsLock;
// Guarded by g_reportsLock, because worker threads write it through RecordingFindDevice while
// tests read it.
std::map<std::string, std::set<int>> g_reportPorts;

// Installed as the engine's finder callback. It records the address and port, then forwards to the
// store so the store fills as usual, and returns the store's result.
int RecordingFindDevice(const DeviceRecord* record, int nPort) {
    {
        // Its own scope, so the lock is released before the store call.
        std::lock_guard<std::mutex> lock(g_reportsLock);
        g_reportPorts[RecordText(record->ip)].insert(nPort);
    }
    return OnStoreFindDevice(record, nPort);
}

/// The data folder, then the network with the simulated devices and the engine: made once per
/// process, because the engine's workers live as long as the process.
class CNetworkEnvironment : public CDialogEnvironment {
public:
    void SetUp() override {
        // Without network namespaces m_strSkip gets the reason and nothing is set up; every test
        // then skips in QuarloDlgTest::SetUp.
        if (!NetnsAvailable(m_strSkip))
            return;
        ASSERT_NO_FATAL_FAILURE(CDialogEnvironment::SetUp());
        m_pNetwork = std::make_unique<CTestNetwork>("appdlg");
        const int nLink = m_pNetwork->AddLink("10.0.0.5/24");
        ASSERT_GE(nLink, 0) << m_pNetwork->Error();
        for (const char* pszAddress : kDeviceAddresses) {
            const std::string strNs = m_pNetwork->AddDevice(nLink, std::string(pszAddress) + "/24");
            ASSERT_FALSE(strNs.empty()) << m_pNetwork->Error();
            // The part after the last dot: "21" for 10.0.0.21.
            const std::string strSuffix =
                std::string(pszAddress).substr(std::string(pszAddress).rfind('.') + 1);
            const std::string strFile = Path(QString::fromStdString("dev" + strSuffix)).toStdString();
            std::ofstream(strFile) << "id=DEV" << strSuffix << " host=vantro-" << strSuffix
                                   << " vendor=VANTRO product=RD-" << strSuffix << " type=1\n";
            // Runs the device simulator in that namespace with its file.
            m_devices.push_back(m_pNetwork->Start(strNs, {ROAMDOCK_DEVSIM, "--devices", strFile}));
            // Waits up to 10 s for the simulator's ready line, showing its output on failure.
            ASSERT_TRUE(m_devices.back().WaitForLine("ready", 10s)) << m_devices.back().Output();
        }
        // The host namespace is entered only after both devices are ready, and before the engine
        // starts.
        ASSERT_TRUE(m_pNetwork->EnterHost()) << m_pNetwork->Error();

        // The store is started before the callback is replaced and before any search.
        StartDeviceStore(GetDeviceStore());
        // Before the first search, so no worker is reading it yet.
        g_pfnFindDevice = RecordingFindDevice;
        // Set last. Any failed assertion above returns early and leaves it false, which
        // QuarloDlgTest::SetUp reports.
        m_bEngineStarted = true;
    }

    // Stops the engine only if it was started, then each simulator, then drops the network.
    void TearDown() override {
        if (m_bEngineStarted)
            ExitSearchDevice();
        for (CNetnsProcess& device : m_devices)
            device.Stop();
        m_devices.clear();
        m_pNetwork.reset();
    }

    bool m_bEngineStarted = false;
    std::string m_strSkip;
    std::unique_ptr<CTestNetwork> m_pNetwork;
    std::vector<CNetnsProcess> m_devices;
};

// Registered at static initialisation; tests read its fields through this pointer.
CNetworkEnvironment* const g_pEnvironment = AddDialogEnvironment<CNetworkEnvironment>();

// nType defaults to 1, as the simulators report. The goodbye test passes 4, after which the store
// no longer holds the device.
DeviceRecord MakeDevice(const char* pszId, const char* pszIP, int nType = 1) {
    return MakeDeviceRecord({pszId, pszIP, "host-" + std::string(pszId), "RD-X", "VANTRO"}, nType);
}

// Addresses in the store's order. The list is expected to show them reversed, newest first.
QStringList StoreAddresses() {
    QStringList list;
    for (const DeviceRecord& device : CopyDevices(GetDeviceStore()))
        list << QString::fromStdString(RecordText(device.ip));
    return list;
}

/// The window without its assist, against the live engine; each test shows it once set up.
class QuarloDlgTest : public DialogTest {
protected:
    void SetUp() override {
        // Skips every test when the environment found no namespaces, and fails one whose setup
        // began but did not finish.
        if (!g_pEnvironment->m_strSkip.empty())
            GTEST_SKIP() << "needs a private network: " << g_pEnvironment->m_strSkip;
        ASSERT_TRUE(g_pEnvironment->m_bEngineStarted) << "the test network could not be set up";
        DialogTest::SetUp();
    }

    /// Waits until both simulated devices are in the store; the countdown gives them ten seconds.
    void WaitForDevices() {
        // Polls every 20 ms for up to 10 s, then fails with what the store holds.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const QStringList stored = StoreAddresses();
            if (stored.contains(kDeviceAddresses[0]) && stored.contains(kDeviceAddresses[1]))
                return;
            std::this_thread::sleep_for(20ms);
        }
        FAIL() << "the simulated devices were not found; store holds: "
               << StoreAddresses().join(", ").toStdString();
    }

    // Clicks 20 px in and 3 px above the viewport's bottom, below the last of the few rows these
    // tests list.
    void ClickEmptySpace() {
        const QRect rcView = List()->viewport()->rect();
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, QPoint(20, rcView.bottom() - 3));
    }
};

TEST_F(QuarloDlgTest, StartsEmptyAndFillsDuringTheCountdown) {
    ShowDialog();
    EXPECT_EQ(RowCount(), 0) << "the first Refresh empties what the store held";
    EXPECT_EQ(m_pDlg->windowTitle(), QStringLiteral("Vantro Roamdock"));

    WaitForDevices();
    // Finding the devices fills the store, not the list.
    EXPECT_EQ(RowCount(), 0) << "rows appear only at a countdown tick";
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    QStringList newestFirst = StoreAddresses();
    // The store's order reversed is the row order expected after one tick.
    std::reverse(newestFirst.begin(), newestFirst.end());
    EXPECT_EQ(Addresses(), newestFirst);
    // Row 0's last octet, for example "21", picks which name and type to expect in that row.
    const QString strLastOctet = CellText(0, DEVICE_COLUMN_IP).section('.', 3);
    EXPECT_EQ(CellText(0, DEVICE_COLUMN_NAME), "vantro-" + strLastOctet);
    EXPECT_EQ(CellText(0, DEVICE_COLUMN_TYPE), "RD-" + strLastOctet);
}

TEST_F(QuarloDlgTest, CountsTenToOneAndHidesTheStatusAtTheTenthTick) {
    ShowDialog();
    // The devices are found, so the list is not empty when the countdown ends.
    WaitForDevices();
    // The countdown text before its number of seconds.
    const QString strWait = QStringLiteral("Searching new devices,please wait");
    EXPECT_EQ(StatusText(), strWait + " 10s...");
    EXPECT_TRUE(Status()->isVisible());
    EXPECT_FALSE(Button(IDC_REFRESH_BUTTON)->isEnabled()) << "Refresh is disabled during the search";
    EXPECT_FALSE(Button(IDC_LOGIN_BUTTON)->isEnabled());
    EXPECT_FALSE(Button(IDC_STORAGE_BUTTON)->isEnabled());
    EXPECT_TRUE(Button(IDC_CLOSE_BUTTON)->isEnabled());

    m_pDlg->OnTimer(SEARCH_TIMER_ID + 1);
    EXPECT_EQ(StatusText(), strWait + " 10s...") << "another timer id is not a tick";

    // Ticks 1 to 9 show 9s down to 1s, and the search keeps running. The tenth tick below ends it.
    for (int nTick = 1; nTick <= 9; ++nTick) {
        m_pDlg->OnTimer(SEARCH_TIMER_ID);
        EXPECT_EQ(StatusText(), QStringLiteral("%1 %2s...").arg(strWait).arg(10 - nTick)) << "tick " << nTick;
        EXPECT_TRUE(Status()->isVisible()) << "tick " << nTick;
        EXPECT_FALSE(Button(IDC_REFRESH_BUTTON)->isEnabled()) << "tick " << nTick;
        EXPECT_TRUE(m_pDlg->IsSearchTimerActive()) << "tick " << nTick;
    }
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_TRUE(Button(IDC_REFRESH_BUTTON)->isEnabled());
    EXPECT_FALSE(m_pDlg->IsSearchTimerActive());
    // After ten ticks GetTick reads 1.
    EXPECT_EQ(m_pDlg->GetTick(), 1);
    WaitForSearchEnd();
    // The line says how many devices are listed, and keeps saying it until the next search.
    EXPECT_EQ(StatusText(), QStringLiteral("%1 devices found").arg(RowCount()));
    EXPECT_TRUE(Status()->isVisible());
    EXPECT_TRUE(Status()->toolTip().isEmpty());
    // Six seconds with events running, to show that no timer hides the line.
    QTest::qWait(6000);
    EXPECT_TRUE(Status()->isVisible()) << "no timer hides it";
    EXPECT_EQ(StatusText(), QStringLiteral("%1 devices found").arg(RowCount()));
    m_pDlg->OnRefresh();
    EXPECT_EQ(StatusText(), strWait + " 10s...") << "the next search replaces it";
}

TEST_F(QuarloDlgTest, WithNoNetworkInterfaceTheWindowSaysSoAtOnceWithoutACountdown) {
    // A default SearchStatus is what the window reads as no interface being up.
    m_pDlg->SetSearchStatusSource([] { return SearchStatus{}; }); // no interface is up
    ShowDialog();
    // Looked at before the test network's devices can answer the search just sent.
    m_pDlg->OnRefresh();
    EXPECT_FALSE(m_pDlg->IsSearchTimerActive()) << "no countdown";
    WaitForSearchEnd();
    EXPECT_TRUE(Button(IDC_REFRESH_BUTTON)->isEnabled());
    EXPECT_TRUE(Status()->isVisible());
    EXPECT_EQ(StatusText(), QStringLiteral("No network interface is up."));
    EXPECT_EQ(Status()->toolTip(), QStringLiteral("No search was sent: no network interface is up."));
}

/// A stateful input filter (policy drop, established replies accepted) in the engine's namespace,
/// removed with the object.
class CHostFirewall {
public:
    // On only if adding the rules worked; only then does the destructor delete their table.
    explicit CHostFirewall(const std::string& strNamespace) : m_strNamespace(strNamespace) {
        m_bOn = AddDroppingFirewall(m_strNamespace, &m_strOutput) == 0;
    }
    ~CHostFirewall() {
        // Deletes the inet table rdtest in the same namespace, which removes the rules with it.
        if (m_bOn)
            RunCommand({"ip", "netns", "exec", m_strNamespace, "nft", "delete", "table", "inet", "rdtest"});
    }
    bool On() const { return m_bOn; }
    const std::string& Output() const { return m_strOutput; }

private:
    std::string m_strNamespace;
    std::string m_strOutput;
    bool m_bOn = false;
};

TEST_F(QuarloDlgTest, BehindDroppingRulesOrAVpnRouteTheLineNamesTheCauseAndItsTooltipTheFix) {
    std::string strVersion;
    // Skips when nft cannot be run.
    if (RunCommand({"nft", "--version"}, &strVersion) != 0)
        GTEST_SKIP() << "needs nft (the nftables package) for a firewall in the test network";
    // This machine's own findings, read in the test network as the window reads them.
    m_pDlg->SetAccountSource(AccountOfSearch);
    ShowDialog();
    WaitForDevices();
    // The first search, before any filter: both devices answer, so the line shows only the count.
    FinishSearch();
    EXPECT_EQ(StatusText(), QStringLiteral("%1 devices found").arg(RowCount()))
        << "devices are listed: only their number";
    EXPECT_TRUE(Status()->toolTip().isEmpty());
    ASSERT_TRUE(m_pDlg->LastAccount());
    // Two answers, one per simulated device.
    EXPECT_EQ(m_pDlg->LastAccount()->nAnswers, 2);

    // Rules in the engine's own namespace: input policy drop, replies to established traffic still
    // accepted.
    CHostFirewall firewall(g_pEnvironment->m_pNetwork->HostNamespace());
    ASSERT_TRUE(firewall.On()) << firewall.Output();
    // Let the receive threads take what came before the filter.
    std::this_thread::sleep_for(300ms);
    m_pDlg->OnRefresh();
    FinishSearch();
    EXPECT_TRUE(Status()->isVisible());
    EXPECT_EQ(StatusText(), QStringLiteral("A firewall drops the answers.")) << "the line's short form";
    EXPECT_EQ(
        Status()->toolTip(),
        QStringLiteral("The firewall's nftables rules drop the devices' answers. Try: let in UDP ports 67, "
                       "1900 and 1530-2150 in its input chain."));
    EXPECT_TRUE(Button(IDC_REFRESH_BUTTON)->isEnabled());
    ASSERT_TRUE(m_pDlg->LastAccount());
    const SearchAccount& account = *m_pDlg->LastAccount();
    // The interface joined the group, so the cause given is the filter rather than the interface.
    EXPECT_EQ(account.machine.facts.nft, NftVerdict::Drops);
    EXPECT_EQ(account.nAnswers, 0);
    ASSERT_EQ(account.interfaces.size(), 1u);
    EXPECT_EQ(account.interfaces[0].strIP, "10.0.0.5");
    EXPECT_TRUE(account.interfaces[0].bGroupJoined);

    // A VPN's tunnel takes the default route as well: it comes first, the rules stay in the tooltip.
    // Named as VPN clients name them: this process's /sys is the first namespace's, so the tunnel's
    // type cannot be read there, only its name.
    const std::string strHost = g_pEnvironment->m_pNetwork->HostNamespace();
    std::string strOutput;
    ASSERT_EQ(RunCommand({"ip", "-n", strHost, "tuntap", "add", "dev", "tunrd0", "mode", "tun"}, &strOutput),
              0)
        << strOutput;
    // Both steps must work before a search is made. The tunnel is deleted either way before the
    // assertion.
    const bool bRouted =
        RunCommand({"ip", "-n", strHost, "link", "set", "tunrd0", "up"}, &strOutput) == 0 &&
        RunCommand({"ip", "-n", strHost, "route", "replace", "default", "dev", "tunrd0"}, &strOutput) == 0;
    if (bRouted) {
        m_pDlg->OnRefresh();
        FinishSearch();
    }
    // Removed before asserting, so a failure leaves no tun device behind.
    RunCommand({"ip", "-n", strHost, "link", "del", "tunrd0"});
    ASSERT_TRUE(bRouted) << strOutput;
    EXPECT_EQ(StatusText(), QStringLiteral("A VPN may block the network."));
    EXPECT_TRUE(Status()->toolTip().startsWith(QStringLiteral(
        "The default route goes through the VPN interface tunrd0, and many VPN clients block the "
        "local network. Try: ")))
        << Status()->toolTip().toStdString();
    EXPECT_TRUE(Status()->toolTip().endsWith(QStringLiteral("in its input chain.")))
        << Status()->toolTip().toStdString();
    ASSERT_TRUE(m_pDlg->LastAccount());
    EXPECT_EQ(m_pDlg->LastAccount()->machine.facts.strTunnel, "tunrd0");
}

TEST_F(QuarloDlgTest, ListsNewestFirstWhenFillingAndWhenAdding) {
    ShowDialog();
    WaitForDevices();
    // A, B and C reported in that order; the first tick must list them as C, B, A on top.
    Report(MakeDevice("A", "10.0.0.101"));
    Report(MakeDevice("B", "10.0.0.102"));
    Report(MakeDevice("C", "10.0.0.103"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID); // fills the empty list
    QStringList expected = StoreAddresses();
    std::reverse(expected.begin(), expected.end());
    ASSERT_EQ(Addresses(), expected);
    // mid(0, 3): the three reported last come first.
    EXPECT_EQ(Addresses().mid(0, 3), (QStringList{"10.0.0.103", "10.0.0.102", "10.0.0.101"}));

    Report(MakeDevice("D", "10.0.0.104"));
    Report(MakeDevice("E", "10.0.0.105"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID); // adds to the rows it has
    // The two new rows go above the existing ones, newest first, and the rows below stay as they
    // were.
    EXPECT_EQ(Addresses(), QStringList({"10.0.0.105", "10.0.0.104"}) + expected);
}

TEST_F(QuarloDlgTest, ADeviceReportedByTwoWorkersIsListedOnce) {
    ShowDialog();
    WaitForDevices();
    // Every worker's answers have arrived well within the search's ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // A device that answered on two workers' ports has two entries in its port set.
    auto reportedTwice = [] {
        std::lock_guard<std::mutex> lock(g_reportsLock);
        const auto it = g_reportPorts.find(kDeviceAddresses[0]);
        return it != g_reportPorts.end() && it->second.size() >= 2;
    };
    while (!reportedTwice() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(reportedTwice()) << "the device should answer more than one worker";

    // Three ticks, so merging the same reports again is checked too.
    for (int nTick = 0; nTick < 3; ++nTick)
        m_pDlg->OnTimer(SEARCH_TIMER_ID);
    const QStringList rows = Addresses();
    EXPECT_EQ(rows.count(kDeviceAddresses[0]), 1);
    EXPECT_EQ(rows.count(kDeviceAddresses[1]), 1);
    // No address appears twice among all the rows.
    EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()).size(), rows.size());
}

TEST_F(QuarloDlgTest, ADeviceThatSaysGoodbyeKeepsItsRowUntilTheNextRefresh) {
    ShowDialog();
    WaitForDevices();
    Report(MakeDevice("BYE", "10.0.0.120"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    ASSERT_GE(FindRow("10.0.0.120"), 0);

    // The same id and address reported with type 4; the store drops it, as asserted next.
    Report(MakeDevice("BYE", "10.0.0.120", 4));
    ASSERT_FALSE(StoreAddresses().contains("10.0.0.120")) << "the store drops the device at once";
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_GE(FindRow("10.0.0.120"), 0) << "the row stays while the search runs";
    // Ticks until the countdown ends.
    while (m_pDlg->IsSearchTimerActive())
        m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_GE(FindRow("10.0.0.120"), 0) << "and through its last tick";
    WaitForSearchEnd();

    m_pDlg->OnRefresh();
    EXPECT_TRUE(PresentAddresses().isEmpty()) << "the remembered rows wait away for their answers";
    WaitForDevices();
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_FALSE(PresentAddresses().contains(QStringLiteral("10.0.0.120")));
    EXPECT_TRUE(PresentAddresses().contains(kDeviceAddresses[0]));
}

TEST_F(QuarloDlgTest, AClickOnARowEnablesLogInAndMyStorageAClickOnEmptySpaceDisablesThem) {
    ShowDialog();
    WaitForDevices();
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    ASSERT_EQ(RowCount(), 2);

    // Selecting a row enables Log In and My Storage even while Refresh is still disabled.
    ClickRow(1);
    EXPECT_EQ(m_pDlg->GetSelectedRow(), 1);
    EXPECT_TRUE(Button(IDC_LOGIN_BUTTON)->isEnabled());
    EXPECT_TRUE(Button(IDC_STORAGE_BUTTON)->isEnabled());
    EXPECT_FALSE(Button(IDC_REFRESH_BUTTON)->isEnabled()) << "the search still runs";

    ClickEmptySpace();
    EXPECT_EQ(m_pDlg->GetSelectedRow(), -1);
    EXPECT_FALSE(Button(IDC_LOGIN_BUTTON)->isEnabled());
    EXPECT_FALSE(Button(IDC_STORAGE_BUTTON)->isEnabled());

    ClickRow(0);
    FinishSearch();
    EXPECT_TRUE(Button(IDC_LOGIN_BUTTON)->isEnabled()) << "the end of the search leaves them as they were";
    EXPECT_TRUE(Button(IDC_REFRESH_BUTTON)->isEnabled());
    const QString strSelected = m_pDlg->GetSelectedAddress();
    // Refresh is clicked with row 0 selected; only remembered rows stay, marked away.
    QTest::mouseClick(Button(IDC_REFRESH_BUTTON), Qt::LeftButton);
    EXPECT_TRUE(PresentAddresses().isEmpty()) << "only remembered rows stay, away";
    EXPECT_EQ(m_pDlg->GetSelectedAddress(), strSelected) << "the selected device's away row stays selected";
    EXPECT_TRUE(Button(IDC_LOGIN_BUTTON)->isEnabled()) << "and Log In still acts on it";
    EXPECT_TRUE(Button(IDC_STORAGE_BUTTON)->isEnabled());

    ClickEmptySpace();
    QTest::mouseClick(Button(IDC_REFRESH_BUTTON), Qt::LeftButton);
    EXPECT_EQ(m_pDlg->GetSelectedRow(), -1) << "nothing selected stays nothing selected";
}

enum class OpenAction { DoubleClickRow, LogInButton, MyStorageButton };
struct OpenCase {
    const char* pszName;
    OpenAction action;
    const char* pszAddress;  ///< the row's address text
    const char* pszExpected; ///< what reaches the URL opener; null: nothing may
};

class QuarloDlgOpenTest : public QuarloDlgTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(QuarloDlgOpenTest, OpensOnlyTheSelectedRowsAddress) {
    const OpenCase& test = GetParam();
    ShowDialog();
    StorageServices services; // no windows to close, no mounts to release
    services.pOpener = &m_opener;
    // A no-op sleep, so the storage path does not wait.
    services.fnSleep = [](int) {};
    m_pDlg->SetStorageServices(services);

    // The tested address sits between two others, so opening the wrong row would show.
    Report(MakeDevice("OPEN1", "10.0.0.150"));
    Report(MakeDevice("OPEN2", test.pszAddress));
    Report(MakeDevice("OPEN3", "10.0.0.160"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    const int nRow = FindRow(QString::fromUtf8(test.pszAddress));
    ASSERT_GE(nRow, 0);

    switch (test.action) {
    case OpenAction::DoubleClickRow:
        DoubleClickRow(nRow);
        break;
    case OpenAction::LogInButton:
        ClickRow(nRow);
        QTest::mouseClick(Button(IDC_LOGIN_BUTTON), Qt::LeftButton);
        break;
    case OpenAction::MyStorageButton:
        ClickRow(nRow);
        QTest::mouseClick(Button(IDC_STORAGE_BUTTON), Qt::LeftButton);
        break;
    }
    // Each action must leave that row selected.
    ASSERT_EQ(m_pDlg->GetSelectedRow(), nRow);
    // Waits up to 5 s for My Storage's thread to call the opener, then expects exactly that one
    // URL.
    if (test.pszExpected) {
        // My Storage opens from a thread of its own.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (m_opener.Urls().isEmpty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(m_opener.Urls(), QStringList{QString::fromUtf8(test.pszExpected)});
    } else {
        // 200 ms gives a stray thread time to call the opener before checking that none did.
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(m_opener.Urls().isEmpty()) << m_opener.Urls().join(", ").toStdString();
    }
}

const OpenCase kOpenCases[] = {
    {"DoubleClickOpensTheBrowser", OpenAction::DoubleClickRow, "10.0.0.155", "http://10.0.0.155"},
    {"LogInOpensTheBrowser", OpenAction::LogInButton, "10.0.0.155", "http://10.0.0.155"},
    {"MyStorageOpensTheShares", OpenAction::MyStorageButton, "10.0.0.155", "smb://10.0.0.155/"},
    {"DoubleClickIgnoresAnAddressWithTrailingText", OpenAction::DoubleClickRow, "10.0.0.155/../x", nullptr},
    {"LogInIgnoresAShellLikeAddress", OpenAction::LogInButton, "10.0.0.155;reboot", nullptr},
    {"MyStorageIgnoresAHostName", OpenAction::MyStorageButton, "evil.example", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Actions, QuarloDlgOpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

enum class CloseAction { CloseButton, Escape };
struct CloseCase {
    const char* pszName;
    CloseAction action;
    QDialog::DialogCode result;
};

class QuarloDlgCloseTest : public QuarloDlgTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(QuarloDlgCloseTest, EndsTheDialog) {
    ShowDialog();
    // Keys reach the list first, as they would with the focus in it.
    switch (GetParam().action) {
    case CloseAction::CloseButton:
        QTest::mouseClick(Button(IDC_CLOSE_BUTTON), Qt::LeftButton);
        break;
    case CloseAction::Escape:
        // Escape is sent to the list, as if it had the focus, and must still close the dialog.
        QTest::keyClick(List(), Qt::Key_Escape);
        break;
    }
    EXPECT_FALSE(m_pDlg->isVisible());
    EXPECT_EQ(m_pDlg->result(), GetParam().result);
}

const CloseCase kCloseCases[] = {
    {"CloseButton", CloseAction::CloseButton, QDialog::Rejected},
    {"Escape", CloseAction::Escape, QDialog::Rejected},
};

INSTANTIATE_TEST_SUITE_P(Ways, QuarloDlgCloseTest, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST_F(QuarloDlgTest, BringToFrontKeepsPlaceAndSizeAndRestoresAMinimisedWindow) {
    ShowDialog();
    // Moved, then covered by another active window, so raising and geometry can both be checked.
    m_pDlg->move(40, 30);
    QWidget other;
    other.setGeometry(0, 0, 100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    const QRect rcBefore = m_pDlg->geometry();
    // Must activate the window without moving or resizing it.
    m_pDlg->OnBringToFront();
    EXPECT_TRUE(QTest::qWaitForWindowActive(m_pDlg.get()));
    EXPECT_EQ(m_pDlg->geometry(), rcBefore);

    // Minimised first, so the second call must also restore it.
    m_pDlg->showMinimized();
    QApplication::processEvents();
    m_pDlg->OnBringToFront();
    QApplication::processEvents();
    EXPECT_FALSE(m_pDlg->isMinimized()) << "a second start brings a minimised window back";
    EXPECT_EQ(m_pDlg->geometry(), rcBefore);
}

TEST_F(QuarloDlgTest, TheWindowKeepsTheLayoutsSizeWhateverAWindowManagerAsks) {
    ShowDialog();
    const QSize size = m_pDlg->size();
    // Minimum and maximum both equal the shown size, so a window manager sees a fixed size.
    EXPECT_EQ(m_pDlg->minimumSize(), size) << "the size hints the window manager reads";
    EXPECT_EQ(m_pDlg->maximumSize(), size);
    EXPECT_FALSE(m_pDlg->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // A request for double the size must leave the size unchanged.
    m_pDlg->resize(size * 2);
    QApplication::processEvents();
    EXPECT_EQ(m_pDlg->size(), size);
}

/// A layout file changed for one test; the fixture puts it back afterwards.
class QuarloDlgLayoutTest : public QuarloDlgTest {};

TEST_F(QuarloDlgLayoutTest, TheTitleIsTheProductsWhateverTheLayoutSays) {
    // Changes only the caption text in the layout file; the fixture restores the file afterwards.
    RewriteLayout(QStringLiteral("DialogText=\"Vantro Roamdock\""),
                  QStringLiteral("DialogText=\"Other Title\""));
    ShowDialog();
    EXPECT_EQ(m_pDlg->windowTitle(), QStringLiteral("Vantro Roamdock"));
    // m_strCaption holds what the layout set, even though the title stays fixed.
    EXPECT_EQ(m_pDlg->m_strCaption.value_or(QString()), QStringLiteral("Other Title"))
        << "the layout still applied its caption";
}

TEST_F(QuarloDlgLayoutTest, WithoutAllSixControlsNoSearchStarts) {
    // Renumbering control 2109 to 2119 leaves one of the six expected controls out of the layout.
    RewriteLayout(QStringLiteral("CtrlID=\"2109\""), QStringLiteral("CtrlID=\"2119\""));
    // Shown directly and waited on for exposure only.
    m_pDlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pDlg.get()));
    EXPECT_FALSE(m_pDlg->AreControlsReady());
    EXPECT_FALSE(m_pDlg->IsSearchTimerActive());
    EXPECT_EQ(HeaderText(DEVICE_COLUMN_IP), QString()) << "the list is not set up";
    EXPECT_FALSE(Status()->isVisible()) << "state 0 still applies to the controls that exist";
    // Neither Log In nor a tick may act while controls are missing.
    m_pDlg->OnLogIn();
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    EXPECT_TRUE(m_opener.Urls().isEmpty());
    EXPECT_EQ(RowCount(), 0);
}

TEST_F(QuarloDlgTest, TheDeviceListIsSetUpFromTheLayout) {
    ShowDialog();
    CStandardListCtrl* pList = List();
    ASSERT_EQ(pList->ColumnCount(), 3);
    EXPECT_EQ(HeaderText(0), QStringLiteral("Host Name"));
    EXPECT_EQ(HeaderText(1), QStringLiteral("IP Address"));
    EXPECT_EQ(HeaderText(2), QStringLiteral("Devcie Type"));
    EXPECT_EQ(pList->columnWidth(0), 96);
    EXPECT_EQ(pList->columnWidth(1), 122);
    EXPECT_EQ(pList->columnWidth(2), 88);
    CStandardHeaderCtrl* pHeader = pList->GetHeaderCtrl();
    ASSERT_NE(pHeader, nullptr);
    EXPECT_FLOAT_EQ(pHeader->HeaderHeightScale, 0.9f);
    EXPECT_EQ(pHeader->m_nDividerWidth, 1) << "headerclip.png is 1 x 12";
    EXPECT_EQ(pHeader->m_nImageWidth, 249) << "headerbackground.png is 249 x 17";
    // ARGB with full alpha.
    EXPECT_EQ(pHeader->m_clrCaption, 0xFFF4F5F7u);
    EXPECT_EQ(pHeader->m_captionFont->pixelSize(), 12);

    // Grid lines under the rows, in the report view's light grey.
    Report(MakeDevice("GRID", "10.0.0.170"));
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    ASSERT_GE(FindRow("10.0.0.170"), 0);
    const QRect rcRow = pList->RowRect(FindRow("10.0.0.170"));
    // grab works in device pixels, so logical points are scaled by the device pixel ratio before
    // reading. The row's bottom line must be grid colour and the point two pixels above it must
    // not.
    const QImage view = pList->viewport()->grab().toImage();
    const qreal dpr = view.devicePixelRatio();
    EXPECT_EQ(view.pixel(QPoint(rcRow.left() + 40, rcRow.bottom()) * dpr), kGridLineColor);
    EXPECT_NE(view.pixel(QPoint(rcRow.left() + 40, rcRow.bottom() - 2) * dpr), kGridLineColor);
}

} // namespace
