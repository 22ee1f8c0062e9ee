// Every device on every network the host is on, whatever its routes: each LAN holds a device that
// only answers the broadcast search, one that only answers the M-SEARCH and one heard only by its
// NOTIFY alive; all of them must reach the broadcast and the multicast worker.

#include "discovery/engine.h"
#include "discovery/engine_control.h"
#include "tests/discovery/engine_test_util.h"
#include "tests/support/netns.h"

#include <algorithm>
#include <memory>
#include <set>

namespace {

struct LanShape {
    const char* hostCidr;     // the host's address on the LAN
    const char* devicePrefix; // devices get .11, .12, .13 of it
    const char* deviceMask;   // "/24"
    bool bDevices;            // false: an empty network (a VPN's, say)
};

struct ShapeCase {
    const char* name;
    std::vector<LanShape> lans;
    int nDefaultLan;      // the LAN with the host's default route; -1: none
    int nLansBeforeStart; // LANs that exist when the engine starts; the rest come before the next search
};

const LanShape kLanA = {"10.0.0.5/24", "10.0.0.", "/24", true};
const LanShape kLanB = {"192.168.1.20/24", "192.168.1.", "/24", true};
const LanShape kEmptyLan = {"172.16.9.5/24", "172.16.9.", "/24", false};
const LanShape kLinkLocal = {"169.254.10.1/16", "169.254.20.", "/16", true};

const ShapeCase kShapes[] = {
    {"TwoLansDefaultRouteOnOne", {kLanA, kLanB}, 0, 2},
    {"DefaultRouteIntoAThirdEmptyNetwork", {kLanA, kLanB, kEmptyLan}, 2, 3},
    {"NoDefaultRoute", {kLanA, kLanB}, -1, 2},
    {"LinkLocalOnly", {kLinkLocal}, -1, 1},
    {"InterfaceAddedAfterStart", {kLanA, kLanB}, 0, 1},
};

/// Simulator arguments of the three kinds of device; the broadcast side of the multicast ones
/// listens on a port nobody queries.
const std::vector<std::string> kBroadcastOnly = {"--no-multicast"};
const std::vector<std::string> kAnswerOnly = {"--broadcast-port", "6868", "--max-delay-ms", "100"};
const std::vector<std::string> kNotifyOnly = {"--broadcast-port", "6868", "--no-answer", "--notify",
                                              "--notify-period",  "1"};

class NetworkShapeTable : public ::testing::TestWithParam<ShapeCase> {
protected:
    void SetUp() override {
        std::string why;
        if (!NetnsAvailable(why)) {
            GTEST_SKIP() << why;
        }
        m_pNet = std::make_unique<CTestNetwork>("shape");
    }
    void TearDown() override {
        ResetEngine();
        if (m_pNet) {
            m_pNet->LeaveHost();
        }
    }

    /// Adds LAN `nLan` with its three devices running. The reports they must produce go to `wanted`.
    void AddLan(int nLan, std::set<std::string>& wanted) {
        const LanShape& lan = GetParam().lans[static_cast<std::size_t>(nLan)];
        ASSERT_EQ(m_pNet->AddLink(lan.hostCidr), nLan) << m_pNet->Error();
        if (!lan.bDevices) {
            return;
        }
        const std::string strLan = std::to_string(nLan);
        const struct {
            const char* kind;
            const char* suffix;
            const std::vector<std::string>& args;
            const char* report; // the report expected, "<id>:<type>@<port>"
        } kinds[] = {{"B", "11", kBroadcastOnly, ":1@67"},
                     {"M", "12", kAnswerOnly, ":1@1900"},
                     {"N", "13", kNotifyOnly, ":2@1900"}};
        for (const auto& kind : kinds) {
            const std::string strId = kind.kind + strLan;
            const std::string strNamespace =
                m_pNet->AddDevice(nLan, lan.devicePrefix + std::string(kind.suffix) + lan.deviceMask);
            ASSERT_FALSE(strNamespace.empty()) << m_pNet->Error();
            std::vector<std::string> args = {
                ROAMDOCK_DEVSIM, "--devices",
                WriteFile(strNamespace + ".devices",
                          "id=" + strId + " host=h" + strId + " vendor=VANTRO product=P\n")};
            args.insert(args.end(), kind.args.begin(), kind.args.end());
            m_sims.push_back(m_pNet->Start(strNamespace, args));
            ASSERT_TRUE(m_sims.back().WaitForLine("ready", std::chrono::seconds(10)))
                << m_sims.back().Output();
            wanted.insert(strId + kind.report);
        }
    }

    /// True once every report of `wanted` has come, each as "<id>:<type>@<port>".
    bool WaitForReports(const std::set<std::string>& wanted, std::set<std::string>& seen) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const std::vector<DeviceRecord> records = m_found.Records();
            const std::vector<int> ports = m_found.Ports();
            for (std::size_t i = 0; i < records.size(); ++i) {
                seen.insert(std::string(records[i].id) + ":" + std::to_string(records[i].type) + "@" +
                            std::to_string(ports[i]));
            }
            if (std::includes(seen.begin(), seen.end(), wanted.begin(), wanted.end())) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    static std::string Missing(const std::set<std::string>& wanted, const std::set<std::string>& seen) {
        std::string strMissing;
        for (const std::string& strReport : wanted) {
            if (seen.count(strReport) == 0) {
                strMissing += strReport + " ";
            }
        }
        return strMissing;
    }

    // Declared before the network: the simulators stop before their namespaces go.
    CLogFile m_log;
    CFoundDevices m_found;
    std::unique_ptr<CTestNetwork> m_pNet;
    std::vector<CNetnsProcess> m_sims;
};

TEST_P(NetworkShapeTable, EveryDeviceOnEveryLanByAllThreeWays) {
    const ShapeCase& shape = GetParam();
    std::set<std::string> wanted;
    for (int nLan = 0; nLan < shape.nLansBeforeStart; ++nLan) {
        AddLan(nLan, wanted);
    }
    ASSERT_TRUE(m_pNet->SetDefaultRoute(shape.nDefaultLan)) << m_pNet->Error();
    ASSERT_TRUE(m_pNet->EnterHost()) << m_pNet->Error();

    g_bRefreshInterfaces = true;
    StartSearchDevice();
    SendMessage();
    std::set<std::string> seen;
    EXPECT_TRUE(WaitForReports(wanted, seen)) << "missing " << Missing(wanted, seen) << "\n" << m_log.Text();

    if (shape.nLansBeforeStart < static_cast<int>(shape.lans.size())) {
        for (int nLan = shape.nLansBeforeStart; nLan < static_cast<int>(shape.lans.size()); ++nLan) {
            AddLan(nLan, wanted);
        }
        // The new LAN is searched, and its group membership taken, at the next search.
        SendMessage();
        EXPECT_TRUE(WaitForReports(wanted, seen)) << "missing " << Missing(wanted, seen) << "\n"
                                                  << m_log.Text();
    }
    EXPECT_EQ(m_log.Count("Send Broadcast Search Error"), 0) << m_log.Text();
    EXPECT_EQ(m_log.Count("Alter Device Mulitcast Group Error"), 0) << m_log.Text();
}

INSTANTIATE_TEST_SUITE_P(Shapes, NetworkShapeTable, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<ShapeCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

} // namespace
