// roamdock-scan --watch: after its list it keeps listening, prints a line when a device appears,
// says goodbye or is gone (its time ran out), and ends cleanly on SIGINT or SIGTERM. In a private
// network with simulated devices.

#include "tools/scan/scanner.h"

#include "store/device_store.h"

#include "tests/discovery/burst_answers.h"
#include "tests/support/device_records.h"
#include "tests/support/netns.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

DeviceRecord MakeRecord(const char* pszHost, const char* pszIP, const char* pszProduct) {
    return MakeDeviceRecord({"ID-" + std::string(pszHost), pszIP, pszHost, pszProduct, "VANTRO"}, 2);
}

TEST(ScannerWatchLine, JsonHasTheEventFirstThenTheDevice) {
    const nlohmann::json line = nlohmann::json::parse(
        FormatWatchEvent("goodbye", MakeRecord("alpha", "10.0.0.10", "RD-1"), WatchFormat::Json));
    ASSERT_TRUE(line.is_object());
    EXPECT_EQ(line.begin().key(), "event");
    EXPECT_EQ(line.at("event"), "goodbye");
    EXPECT_EQ(line.at("ip"), "10.0.0.10");
    EXPECT_EQ(line.at("host"), "alpha");
    EXPECT_EQ(line.at("id"), "ID-alpha");
    EXPECT_EQ(line.at("type"), 2);
}

/// RFC 4180 fields of one CSV record at the start of `strText`; the rest of the text is left in it.
std::vector<std::string> TakeCsvRecord(std::string& strText) {
    std::vector<std::string> fields(1);
    size_t i = 0;
    bool bQuoted = false;
    for (; i < strText.size(); ++i) {
        const char c = strText[i];
        if (bQuoted) {
            if (c == '"' && i + 1 < strText.size() && strText[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                bQuoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            bQuoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\r' && i + 1 < strText.size() && strText[i + 1] == '\n') {
            i += 2;
            break;
        } else {
            fields.back() += c;
        }
    }
    strText.erase(0, i);
    return fields;
}

TEST(ScannerWatchLine, CsvIsOneRecordWithTheEventFirstUnderTheListsColumns) {
    std::string strHeader = FormatWatchCsvHeader();
    const std::vector<std::string> header = TakeCsvRecord(strHeader);
    EXPECT_TRUE(strHeader.empty());
    ASSERT_GE(header.size(), 3u);
    EXPECT_EQ(header[0], "event");
    std::string strLine =
        FormatWatchEvent("appeared", MakeRecord("al,\"pha\"", "10.0.0.10", "RD-1"), WatchFormat::Csv);
    const std::vector<std::string> fields = TakeCsvRecord(strLine);
    EXPECT_TRUE(strLine.empty()) << "one record: " << strLine;
    ASSERT_EQ(fields.size(), header.size());
    const auto field = [&](const char* pszName) {
        return fields[static_cast<size_t>(std::find(header.begin(), header.end(), pszName) - header.begin())];
    };
    EXPECT_EQ(fields[0], "appeared");
    EXPECT_EQ(field("host"), "al,\"pha\"");
    EXPECT_EQ(field("ip"), "10.0.0.10");
    EXPECT_EQ(field("product"), "RD-1");
}

TEST(ScannerWatchLine, TextIsOneLineOfColumnsSafeForATerminal) {
    const std::string strLine =
        FormatWatchEvent("appeared", MakeRecord("a\x1b[2Jb", "10.0.0.10", "RD\n1"), WatchFormat::Text);
    ASSERT_FALSE(strLine.empty());
    EXPECT_EQ(strLine.back(), '\n');
    EXPECT_EQ(strLine.find('\n'), strLine.size() - 1) << strLine;
    EXPECT_EQ(strLine.find('\x1b'), std::string::npos) << strLine;
    std::istringstream words(strLine);
    std::string strEvent, strHost, strIP, strProduct;
    words >> strEvent >> strHost >> strIP >> strProduct;
    EXPECT_EQ(strEvent, "appeared");
    EXPECT_EQ(strHost, "a\xEF\xBF\xBD[2Jb");
    EXPECT_EQ(strIP, "10.0.0.10");
    EXPECT_EQ(strProduct, "RD\xEF\xBF\xBD"
                          "1");
}

/// One watched run: the output format and the signal that ends it.
struct WatchCase {
    const char* pszName;
    WatchFormat format;
    int nStopSignal;
};

/// An event line of the output, as (event, ip); lines of the first list give an empty event.
struct OutputLine {
    std::string strEvent;
    std::string strIP;
};

std::vector<OutputLine> ParseOutput(const std::string& strOutput, WatchFormat format) {
    std::vector<OutputLine> lines;
    if (format == WatchFormat::Csv) {
        // Every record has the event first and the list's columns; the first list says "listed".
        std::string strRest = strOutput;
        const std::vector<std::string> header = TakeCsvRecord(strRest);
        const size_t nIP =
            static_cast<size_t>(std::find(header.begin(), header.end(), "ip") - header.begin());
        EXPECT_EQ(header.front(), "event");
        while (!strRest.empty()) {
            const std::vector<std::string> fields = TakeCsvRecord(strRest);
            EXPECT_EQ(fields.size(), header.size()) << strOutput;
            if (fields.size() != header.size())
                break;
            lines.push_back({fields[0] == "listed" ? std::string() : fields[0], fields[nIP]});
        }
        return lines;
    }
    std::istringstream stream(strOutput);
    for (std::string strLine; std::getline(stream, strLine);) {
        if (format == WatchFormat::Json) {
            const nlohmann::json object = nlohmann::json::parse(strLine); // a bad line fails the test
            const std::string strEvent = object.value("event", "");
            EXPECT_FALSE(strEvent.empty()) << "every line says its event: " << strLine;
            lines.push_back(
                {strEvent == "listed" ? std::string() : strEvent, object.at("ip").get<std::string>()});
            continue;
        }
        std::istringstream words(strLine);
        std::string strFirst, strHost, strIP;
        words >> strFirst >> strHost >> strIP;
        if (strFirst == "appeared" || strFirst == "goodbye" || strFirst == "gone")
            lines.push_back({strFirst, strIP});
        else
            lines.push_back({"", strLine}); // a table line
    }
    return lines;
}

/// Sends `nSignal` to every process of a namespace (the program run there).
void SignalNamespace(const std::string& strNamespace, int nSignal) {
    std::string strPids;
    ASSERT_EQ(RunCommand({"ip", "netns", "pids", strNamespace}, &strPids), 0) << strPids;
    std::istringstream pids(strPids);
    int nCount = 0;
    for (pid_t pid; pids >> pid; ++nCount)
        kill(pid, nSignal);
    ASSERT_GT(nCount, 0) << "nothing runs in " << strNamespace;
}

class ScannerWatchTest : public testing::TestWithParam<WatchCase> {
protected:
    void SetUp() override {
        std::string why;
        if (!NetnsAvailable(why))
            GTEST_SKIP() << why;
        m_pNet = std::make_unique<CTestNetwork>("watch");
        ASSERT_EQ(m_pNet->AddLink("10.0.0.5/24"), 0) << m_pNet->Error();
    }

    CNetnsProcess StartDevice(const std::string& strCidr, const std::string& strDevice,
                              const std::vector<std::string>& extraArgs, std::string& strNamespace) {
        strNamespace = m_pNet->AddDevice(0, strCidr);
        EXPECT_FALSE(strNamespace.empty()) << m_pNet->Error();
        const std::string strFile =
            testing::TempDir() + "watch-" + std::to_string(getpid()) + "-" + strNamespace;
        std::ofstream(strFile) << strDevice << "\n";
        std::vector<std::string> args = {ROAMDOCK_DEVSIM, "--devices", strFile, "--max-delay-ms", "100"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        CNetnsProcess sim = m_pNet->Start(strNamespace, args);
        EXPECT_TRUE(sim.WaitForLine("ready", 10s)) << sim.Output();
        return sim;
    }

    std::unique_ptr<CTestNetwork> m_pNet;
};

TEST_P(ScannerWatchTest, ListsThenPrintsArrivalAndGoodbyeUntilStopped) {
    const WatchCase& c = GetParam();
    std::string strNsA, strNsB;
    CNetnsProcess simA =
        StartDevice("10.0.0.10/24", "id=A1 host=al,\"pha vendor=VANTRO product=RD-1", {}, strNsA);

    const std::string strLog =
        testing::TempDir() + "watch-" + std::to_string(getpid()) + "-" + c.pszName + ".log";
    std::remove(strLog.c_str());
    std::vector<std::string> argv = {ROAMDOCK_SCAN_BIN, "--watch", "--seconds", "2", "--log", strLog};
    if (c.format != WatchFormat::Text)
        argv.push_back(c.format == WatchFormat::Json ? "--json" : "--csv");
    CNetnsProcess scan = m_pNet->Start(m_pNet->HostNamespace(), argv);
    // The first list, with the device that answered the search.
    ASSERT_TRUE(scan.WaitForLine("10.0.0.10", 20s)) << scan.Output();

    // A device that announces itself after the list, then says goodbye.
    CNetnsProcess simB =
        StartDevice("10.0.0.11/24", "id=B2 host=br,\"avo vendor=VANTRO product=RD-2", {"--notify"}, strNsB);
    ASSERT_TRUE(scan.WaitForLine("appeared", 20s)) << scan.Output();
    SignalNamespace(strNsB, SIGUSR1);
    ASSERT_TRUE(scan.WaitForLine("goodbye", 20s)) << scan.Output();

    SignalNamespace(m_pNet->HostNamespace(), c.nStopSignal);
    scan.WaitForLine("\x01 no such line", 30s); // returns at the end of the output
    const std::string strOutput = scan.Output();
    const int nStatus = scan.Stop(10s);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "wait status " << nStatus << "\n"
                                                                 << strOutput;

    // The list first (alpha only), then exactly bravo's arrival and goodbye, in that order.
    const std::vector<OutputLine> lines = ParseOutput(strOutput, c.format);
    std::vector<std::string> events;
    bool bListHasAlpha = false;
    for (const OutputLine& line : lines) {
        if (line.strEvent.empty()) {
            EXPECT_TRUE(events.empty()) << "a list line after an event: " << line.strIP;
            bListHasAlpha = bListHasAlpha || line.strIP.find("10.0.0.10") != std::string::npos;
            EXPECT_EQ(line.strIP.find("10.0.0.11"), std::string::npos) << "bravo was in the first list";
        } else {
            events.push_back(line.strEvent + " " + line.strIP);
        }
    }
    EXPECT_TRUE(bListHasAlpha) << strOutput;
    EXPECT_EQ(events, (std::vector<std::string>{"appeared 10.0.0.11", "goodbye 10.0.0.11"})) << strOutput;

    // The engine was shut down before the program ended.
    std::ifstream log(strLog);
    const std::string strLogText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(strLogText.find("------Exit Log System-------"), std::string::npos) << strLogText;
}

TEST(ScannerWatchShareTest, AFloodingPeerLeavesRoomForTheRealDeviceAndItsOwnDeviceExpires) {
    std::string why;
    if (!NetnsAvailable(why))
        GTEST_SKIP() << why;
    // A /16, so that every address the peer claims lies in the scanner's own subnet.
    CTestNetwork net("share");
    ASSERT_EQ(net.AddLink("10.0.0.5/16"), 0) << net.Error();
    const std::string strPeer = net.AddDevice(0, "10.0.0.66/16");
    const std::string strReal = net.AddDevice(0, "10.0.0.10/16");
    ASSERT_TRUE(net.Ok()) << net.Error();
    const auto sendFromPeer = [&](const std::vector<std::string>& messages) {
        std::size_t nSent = 0;
        EXPECT_TRUE(net.RunIn(strPeer, [&] {
            // In steps, so that the scanner's receive buffer never overflows and every answer counts.
            for (std::size_t i = 0; i < messages.size(); i += 200) {
                const auto first = messages.begin() + static_cast<std::ptrdiff_t>(i);
                nSent += SendBurst({first, first + static_cast<std::ptrdiff_t>(
                                                       std::min<std::size_t>(200, messages.size() - i))},
                                   "10.0.0.5", 1900);
                std::this_thread::sleep_for(5ms);
            }
        }));
        EXPECT_EQ(nSent, messages.size());
    };

    CNetnsProcess scan = net.Start(net.HostNamespace(), {ROAMDOCK_SCAN_BIN, "--watch", "--seconds", "1"});
    ASSERT_TRUE(scan.WaitForLine("Host Name", 20s)) << scan.Output();

    // 6,000 answers claiming other addresses, then one of the peer about itself, which lives two
    // seconds.
    std::vector<std::string> flood;
    for (int i = 0; i < 6000; ++i) {
        const std::string strIp = "10.0." + std::to_string(10 + i / 250) + "." + std::to_string(i % 250 + 1);
        flood.push_back(SsdpMessage("F" + std::to_string(i), strIp, "flood", 1800));
    }
    flood.push_back(SsdpMessage("PEER", "10.0.0.66", "peer", 2));
    sendFromPeer(flood);
    ASSERT_TRUE(scan.WaitForLine("10.0.0.66", 20s)) << scan.Output();

    // The real device starts and announces itself; then the peer says goodbye for it and names its
    // address with other texts.
    const std::string strFile = testing::TempDir() + "share-" + std::to_string(getpid()) + ".devices";
    std::ofstream(strFile) << "id=REAL host=real vendor=VANTRO product=RD-300\n";
    CNetnsProcess sim = net.Start(strReal, {ROAMDOCK_DEVSIM, "--devices", strFile, "--notify"});
    ASSERT_TRUE(sim.WaitForLine("ready", 10s)) << sim.Output();
    ASSERT_TRUE(scan.WaitForLine("10.0.0.10", 20s)) << "the real device was never listed\n" << scan.Output();
    sendFromPeer({SsdpMessage("REAL", "10.0.0.10", "real", 1800, "ssdp:byebye"),
                  SsdpMessage("REAL", "10.0.0.10", "evil", 1800, "ssdp:alive")});
    // The peer's own device was renewed by nothing: it is gone after its two seconds.
    ASSERT_TRUE(scan.WaitForLine("gone", 20s)) << scan.Output();

    SignalNamespace(net.HostNamespace(), SIGTERM);
    scan.WaitForLine("\x01 no such line", 30s); // returns at the end of the output
    const std::string strOutput = scan.Output();
    scan.Stop(10s);
    // The peer's and the real device's events, and of the flood only the peer's share; no goodbye.
    std::vector<std::string> events;
    std::size_t nFlood = 0;
    for (const OutputLine& line : ParseOutput(strOutput, WatchFormat::Text)) {
        if (line.strEvent.empty())
            continue;
        if (line.strIP.rfind("10.0.0.", 0) != 0 && line.strEvent == "appeared")
            ++nFlood;
        else
            events.push_back(line.strEvent + " " + line.strIP);
    }
    EXPECT_EQ(events,
              (std::vector<std::string>{"appeared 10.0.0.66", "appeared 10.0.0.10", "gone 10.0.0.66"}))
        << strOutput;
    EXPECT_EQ(nFlood, kMaxRecordsPerSender) << strOutput;
    std::remove(strFile.c_str());
}

// The devices' host names carry a comma and a quote.
const WatchCase kWatchCases[] = {
    {"JsonEndedByInterrupt", WatchFormat::Json, SIGINT},
    {"TextEndedByTerminate", WatchFormat::Text, SIGTERM},
    {"CsvEndedByInterrupt", WatchFormat::Csv, SIGINT},
};

INSTANTIATE_TEST_SUITE_P(Formats, ScannerWatchTest, testing::ValuesIn(kWatchCases),
                         [](const testing::TestParamInfo<WatchCase>& paramInfo) {
                             return std::string(paramInfo.param.pszName);
                         });

} // namespace
