// The multicast worker's handling of parsed messages: which reports reach the callback, and the
// log lines that say why the others did not. No socket is opened here.

#include "discovery/engine.h"
#include "discovery/local_ip.h"
#include "discovery/multicast_thread.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Taken by both RecordReport and RecordDrop while they append, so a report and a drop can't
// interleave their pushes into the shared vectors.
std::mutex g_reportsMutex;
std::vector<std::string> g_reports; // "<id>:<type>@<port>"

// Installed as g_pfnFindDevice in SetUp; it formats each report so rows compare as strings, e.g.
// id "A", type 1, port 1530 gives "A:1@1530". Always returns 0.
int RecordReport(const DeviceRecord* record, int nPort) {
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    g_reports.push_back(std::string(record->id) + ":" + std::to_string(record->type) + "@" +
                        std::to_string(nPort));
    return 0;
}

/// An answer whose LOCATION names `strHost`; an empty host leaves the header out.
std::string AnswerAt(const char* pszId, const std::string& strHost) {
    const std::string strLocation =
        strHost.empty() ? "" : "LOCATION: http://" + strHost + ":49152/rootDesc.xml\r\n";
    // The SERVER line carries "ZELK", which the 'x' step's message lacks. The USN puts the id
    // between "uuid:" and "::".
    return "HTTP/1.1 200 OK\r\n" + strLocation +
           "SERVER: Linux/3.10, ZELK/1.0.3, UPnP/1.0, VANTRO/box/NAS/sim\r\n"
           "ST: urn:schemas-upnp-org:device:HomeNasDevice:1\r\nUSN: uuid:" +
           pszId + "::urn:schemas-upnp-org:device:HomeNasDevice:1\r\n\r\n";
}

// Its LOCATION host matches Receive's default sender, so the answer passes the address check.
std::string Answer(const char* pszId) {
    return AnswerAt(pszId, "10.0.0.7");
}

// NT and USN both name upnp:rootdevice, and only the NTS value varies, e.g. "ssdp:alive" or
// "ssdp:byebye".
std::string Notify(const char* pszId, const char* pszKind) {
    return std::string("NOTIFY * HTTP/1.1\r\nHOST: 239.143.255.250:1900\r\n"
                       "LOCATION: http://10.0.0.7:49152/rootDesc.xml\r\nNT: upnp:rootdevice\r\nNTS: ") +
           pszKind +
           "\r\nSERVER: Linux/3.10, ZELK/1.0.3, UPnP/1.0, VANTRO/box/NAS/sim\r\nUSN: uuid:" + pszId +
           "::upnp:rootdevice\r\n\r\n";
}

/// A worker that never opened its socket: HandleReceiveInfo and ResetLastDevice work without one.
class MulticastWorkerTest : public ::testing::Test {
protected:
    // A new fixture is built for every test, so m_worker starts with no last device. SetUp
    // installs the report callback first, then points logging at a fresh file.
    void SetUp() override {
        g_reports.clear();
        g_pfnFindDevice = RecordReport;
        char szPath[] = "/tmp/roamdock-mclog-XXXXXX";
        // mkstemp rewrites the XXXXXX in szPath in place and creates the file empty; the
        // descriptor is closed because the log is written and read by path.
        const int nFd = mkstemp(szPath);
        ASSERT_GE(nFd, 0);
        close(nFd);
        m_strLogPath = szPath;
        // snprintf truncates to the size of g_szLogPath, which m_strLogPath does not.
        std::snprintf(g_szLogPath, sizeof(g_szLogPath), "%s", szPath);
        g_bLogEnable = true;
    }
    // Logging is switched off before its path is cleared, and both callbacks are unset, so no
    // later test writes to the removed file or into this test's vectors.
    void TearDown() override {
        g_bLogEnable = false;
        g_szLogPath[0] = '\0';
        g_pfnFindDevice = nullptr;
        std::remove(m_strLogPath.c_str());
    }
    void Receive(const std::string& strMessage, const std::string& strFrom = "10.0.0.7") {
        // As the receive loop hands it over: the bytes followed by a NUL.
        std::vector<char> buffer(strMessage.begin(), strMessage.end());
        buffer.push_back('\0');
        // The length excludes the NUL appended above, so the worker sees exactly the message's
        // bytes.
        m_worker.HandleReceiveInfo(buffer.data(), static_cast<int>(strMessage.size()), strFrom);
    }
    // Re-reads the whole file on each call, so it includes every line written up to that moment.
    std::string Log() const {
        std::ifstream file(m_strLogPath, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    CSearchDeviceMulticastThread m_worker;
    std::string m_strLogPath;
};

// One row of the repeat table; its reports are compared in order, including duplicates.
struct RepeatCase {
    const char* name;
    /// One character per step: A/B answer of device A/B, a/b alive/byebye of device A,
    /// x a message without "ZELK", R the engine's ResetLastDevice before a search.
    const char* steps;
    std::vector<std::string> reports;
};

// The rows expect a repeat to be dropped only once in a row. "AAA" and "AAAA" each report A twice.
// A dropped 'x' between two answers does not end the repeat, so "AxA" reports once. Answer, alive
// and byebye report types 1, 2 and 4.
const RepeatCase kRepeatCases[] = {
    {"ThreeIdenticalAnswers", "AAA", {"A:1@1530", "A:1@1530"}},
    {"FourIdenticalAnswers", "AAAA", {"A:1@1530", "A:1@1530"}},
    {"TwoDevicesAlternating", "ABAB", {"A:1@1530", "B:1@1530", "A:1@1530", "B:1@1530"}},
    {"SearchClearsTheLastDevice", "ARA", {"A:1@1530", "A:1@1530"}},
    {"DroppedMessageIsNoBreak", "AxA", {"A:1@1530"}},
    {"AliveThenByebye", "ab", {"A:2@1530", "A:4@1530"}},
    {"AnswerThenRepeatedAnnouncements", "Aaabb", {"A:1@1530", "A:2@1530", "A:4@1530"}},
    {"ByebyeThenAliveAgain", "ba", {"A:4@1530", "A:2@1530"}},
};

// Inherits the worker, the callback and the temporary log from MulticastWorkerTest's SetUp and
// TearDown.
class MulticastRepeatTable : public MulticastWorkerTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(MulticastRepeatTable, Dispatched) {
    // Runs the steps in string order. FAIL returns from the test body, so an unknown letter stops
    // the sequence.
    for (const char* p = GetParam().steps; *p != '\0'; ++p) {
        switch (*p) {
        case 'A':
            Receive(Answer("A"));
            break;
        case 'B':
            Receive(Answer("B"));
            break;
        case 'a':
            Receive(Notify("A", "ssdp:alive"));
            break;
        case 'b':
            Receive(Notify("A", "ssdp:byebye"));
            break;
        case 'x':
            // Has a USN but no "ZELK".
            Receive("HTTP/1.1 200 OK\r\nUSN: uuid:A::x\r\n\r\n");
            break;
        case 'R':
            m_worker.ResetLastDevice();
            break;
        default:
            FAIL() << "unknown step " << *p;
        }
    }
    // Exact, order-sensitive comparison with the row's report strings.
    EXPECT_EQ(g_reports, GetParam().reports);
}

// The row's name becomes the test name, so each name must be unique and usable as an identifier.
INSTANTIATE_TEST_SUITE_P(Sequences, MulticastRepeatTable, ::testing::ValuesIn(kRepeatCases),
                         [](const ::testing::TestParamInfo<RepeatCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

// The log strings are matched verbatim, spelling included. The first answer must log Success and
// the second must log the Old Device failure, both with type 1.
TEST_F(MulticastWorkerTest, LogSaysWhyARepeatWasDropped) {
    Receive(Answer("A"));
    Receive(Answer("A"));
    const std::string strLog = Log();
    EXPECT_NE(strLog.find("SendThread 1530 : Handle Mulitcast Recive Information Success, type = 1 *["),
              std::string::npos)
        << strLog;
    EXPECT_NE(
        strLog.find("SendThread 1530 : Handle Mulitcast Recive Information Fail : Old Device, type = 1 *["),
        std::string::npos)
        << strLog;
}

TEST_F(MulticastWorkerTest, DroppedMessageWritesOnlyTheEntryLine) {
    // Contains "ZELK" but never "rootdevice".
    Receive("NOTIFY * HTTP/1.1\r\nZELK\r\nUSN: uuid:A::x\r\nNTS: ssdp:alive\r\n\r\n"); // no "rootdevice"
    const std::string strLog = Log();
    EXPECT_NE(strLog.find("SendThread 1530 : Handle Mulitcast Recive Information  *["), std::string::npos)
        << strLog;
    // Only the entry line may appear. Neither outcome line is written, and no report reaches the
    // callback.
    EXPECT_EQ(strLog.find("Recive Information Success"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("Old Device"), std::string::npos) << strLog;
    EXPECT_TRUE(g_reports.empty());
}

/// The refused reports as "<ip>|<reason>".
std::vector<std::string> g_drops;

// Installed as g_pfnDropDevice by ReportedAddressTable; it keeps the refused address and reason
// and ignores the port.
int RecordDrop(const DeviceRecord* record, int /*nPort*/, const char* pszReason) {
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    g_drops.push_back(std::string(record->ip) + "|" + pszReason);
    return 0;
}

LocalInterface Subnet(const char* pszIP, const char* pszMask) {
    LocalInterface local;
    local.strName = "br0";
    local.nIndex = 7;
    local.strIP = pszIP;
    in_addr address{};
    inet_pton(AF_INET, pszIP, &address);
    local.nAddress = ntohl(address.s_addr);
    inet_pton(AF_INET, pszMask, &address);
    local.nNetmask = ntohl(address.s_addr);
    return local;
}

struct AddressCase {
    const char* name;
    const char* locationHost; // "" for an answer without LOCATION
    const char* sender;
    bool bAccepted;
};

// The machine's own subnet is 10.0.0.0/24 in every row.
const AddressCase kAddressCases[] = {
    {"LocationIsTheSender", "192.0.2.7", "192.0.2.7", true},
    {"LocationInALocalSubnet", "10.0.0.7", "10.0.0.9", true},
    {"NoLocationTakesTheSender", "", "198.51.100.3", true},
    {"OffLanAddressFromALanPeer", "203.0.113.9", "10.0.0.7", false},
    {"JustOutsideTheSubnet", "10.0.1.7", "10.0.0.7", false},
    {"NameInsteadOfAnAddress", "files.example", "10.0.0.7", false},
};

// SetUp runs the base SetUp first so logging and the report callback are in place. TearDown undoes
// its own steps before the base one.
class ReportedAddressTable : public MulticastWorkerTest, public ::testing::WithParamInterface<AddressCase> {
protected:
    void SetUp() override {
        MulticastWorkerTest::SetUp();
        g_drops.clear();
        g_pfnDropDevice = RecordDrop;
        RememberLocalInterfaces({Subnet("10.0.0.5", "255.255.255.0")});
    }
    void TearDown() override {
        g_pfnDropDevice = nullptr;
        // Empties the remembered list so later tests don't inherit the subnet.
        RememberLocalInterfaces({});
        MulticastWorkerTest::TearDown();
    }
};

TEST_P(ReportedAddressTable, AcceptedOnlyFromTheSenderOrALocalSubnet) {
    const AddressCase& c = GetParam();
    Receive(AnswerAt("A", c.locationHost), c.sender);
    // The address that gets judged is the LOCATION host, or the sender when the answer has none.
    const std::string strIP = c.locationHost[0] != '\0' ? c.locationHost : c.sender;
    if (c.bAccepted) {
        EXPECT_EQ(g_reports, std::vector<std::string>{"A:1@1530"});
        EXPECT_TRUE(g_drops.empty());
        return;
    }
    EXPECT_TRUE(g_reports.empty());
    const std::string strReason =
        "address " + strIP + " is neither the sender " + c.sender + " nor in a local subnet";
    EXPECT_EQ(g_drops, std::vector<std::string>{strIP + "|" + strReason});
    // The same reason must also appear in the failure log line.
    EXPECT_NE(Log().find("SendThread 1530 : Handle Mulitcast Recive Information Fail : " + strReason + " *["),
              std::string::npos)
        << Log();
}

INSTANTIATE_TEST_SUITE_P(Addresses, ReportedAddressTable, ::testing::ValuesIn(kAddressCases),
                         [](const ::testing::TestParamInfo<AddressCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

} // namespace
