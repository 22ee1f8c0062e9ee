// The port-67 helper and the look at port 67 before it: whose socket on 0.0.0.0:67 is ours, told by
// the socket's kernel identity (its inode among our descriptors, or, for a user, its owner); the
// helper's hold, which ends one hold time after its bind however often it is asked; and the window's
// start of discovery as a user, searching again after the helper's hold ran out or near its end.
// Everything runs in private namespaces; the helper's tests wait for it, so they run beside others.

#include "discovery/broadcast_thread.h"
#include "discovery/local_ip.h"
#include "discovery/port67_client.h"
#include "discovery/port67_holder.h"
#include "discovery/port67_relay.h"
#include "tests/discovery/engine_test_util.h"
#include "tests/discovery/one_lan_test.h"
#include "tests/discovery/port67_helper_run.h"
#include "tests/discovery/port67_stranger.h"
#include "tests/support/netns.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using boost::asio::ip::udp;

class Port67NetTest : public COneLanTest {
protected:
    Port67NetTest() : COneLanTest("port67") {}
};

/// Port67HeldByServer as a process of `uid` sees it (root's own socket on port 67 first, with
/// `pOwn`): its result, or 99 when the look could not run.
int HeldByServerAs(uid_t uid, const Port67SocketShape* pOwn) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (pOwn != nullptr && OpenPort67As(*pOwn) < 0) {
            _exit(99);
        }
        if (uid != 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)) {
            _exit(99);
        }
        const int nResult = Port67HeldByServer();
        _exit(nResult < 0 ? 99 : nResult);
    }
    int nStatus = 0;
    if (pid < 0 || waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus)) {
        return 99;
    }
    return WEXITSTATUS(nStatus);
}

enum class Holder { Nobody, Stranger, OwnDescriptor };

struct OwnerCase {
    const char* name;
    Holder holder;
    Port67SocketShape shape;
    uid_t viewer; // the uid of the process that looks
    int nHeldByServer;
};

class Port67Owner : public Port67NetTest, public ::testing::WithParamInterface<OwnerCase> {};

/// Only the socket's identity makes it ours: an option a stranger may set changes nothing, and a
/// user's own sockets (a previous helper still closing) are told by their owner, root's only by
/// its descriptors.
TEST_P(Port67Owner, StrangersAreServersOursAreNot) {
    const OwnerCase& row = GetParam();
    std::unique_ptr<CStrangerOnPort67> pStranger;
    if (row.holder == Holder::Stranger) {
        pStranger = std::make_unique<CStrangerOnPort67>(row.shape);
        ASSERT_TRUE(pStranger->Holding());
    }
    EXPECT_EQ(HeldByServerAs(row.viewer, row.holder == Holder::OwnDescriptor ? &row.shape : nullptr),
              row.nHeldByServer);
}

constexpr uid_t kUser = 65534;
constexpr uid_t kOtherUser = 65533;

const OwnerCase kOwnerCases[] = {
    {"NothingOnThePort", Holder::Nobody, {}, 0, 0},
    {"StrangerSeenByRoot", Holder::Stranger, {}, 0, 1},
    {"StrangerWithMulticastAllOffSeenByRoot", Holder::Stranger, {0, true, false}, 0, 1},
    {"StrangerWithMulticastAllOffSeenByAUser", Holder::Stranger, {0, true, false}, kUser, 1},
    {"StrangerOnOneInterface", Holder::Stranger, {0, false, true}, 0, 0},
    {"OwnDescriptorOfRoot", Holder::OwnDescriptor, {}, 0, 0},
    {"OwnDescriptorOfAUser", Holder::OwnDescriptor, {}, kUser, 0},
    {"SameUsersSocket", Holder::Stranger, {kUser, false, false}, kUser, 0},
    {"RootsSocketSeenByAUser", Holder::Stranger, {}, kUser, 1},
    {"OtherUsersSocket", Holder::Stranger, {kOtherUser, false, false}, kUser, 1},
    {"UsersSocketSeenByRoot", Holder::Stranger, {kUser, false, false}, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Rows, Port67Owner, ::testing::ValuesIn(kOwnerCases),
                         [](const ::testing::TestParamInfo<OwnerCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

/// The broadcast worker leaves the port to a stranger who marked its socket as ours once did, and
/// takes it at the next search once the stranger is gone.
TEST_F(Port67NetTest, WorkerYieldsToAStrangerWhateverItsOptions) {
    CStrangerOnPort67 stranger({0, true, false});
    ASSERT_TRUE(stranger.Holding());
    CSearchDeviceBroadcastThread worker;
    worker.InitWorkThread(nullptr, 67, false);
    EXPECT_TRUE(worker.YieldsToServer());
    EXPECT_FALSE(worker.HasSocket());

    stranger.Stop();
    worker.RecreateIfDead();
    EXPECT_FALSE(worker.YieldsToServer());
    EXPECT_TRUE(worker.HasSocket()) << m_pLog->Text();
}

struct HoldCase {
    const char* name;
    bool bAsUser; // run by nobody, the helper granted cap_net_bind_service=p
};

class HelperHold : public Port67NetTest, public ::testing::WithParamInterface<HoldCase> {};

/// Asked every three seconds, as any local user may ask it, the helper still ends one hold time
/// after its bind: port 67 is free again for a plain bind (a DHCP server started later), and the
/// helper has exited. The bound below only says when to give up waiting for that end.
TEST_P(HelperHold, EndsAfterOneHoldHoweverOftenAsked) {
    const HoldCase& row = GetParam();
    CUserFolder folder("hold");
    const HelperLaunch launch = PrepareHelper(row.bAsUser, folder, ROAMDOCK_PORT67);
    if (!launch.strSkip.empty()) {
        GTEST_SKIP() << launch.strSkip;
    }
    ASSERT_TRUE(launch.strError.empty()) << launch.strError;
    CPort68Listener listener(*m_pNet, m_strDevice);
    std::string strError;
    const std::vector<LocalInterface> lans = DistinctInterfaces(GetLocalInterfaces(strError), IFF_BROADCAST);
    ASSERT_EQ(lans.size(), 1u) << strError;

    CHelperRun helper(launch.prefix, launch.strHelper);
    Port67Message message{};
    ASSERT_TRUE(helper.Receive(message, std::chrono::seconds(5)));
    ASSERT_EQ(message.nKind, static_cast<uint32_t>(PORT67_OPENED));
    ASSERT_EQ(message.nStatus, 0) << std::strerror(message.nStatus);

    DhcpPacket query;
    InitSearchCommand(&query);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3 * PORT67_HOLD_SECONDS);
    bool bEnded = false;
    int nQueries = 0;
    while (!bEnded && std::chrono::steady_clock::now() < giveUp) {
        nQueries += helper.Query(lans[0].nIndex, &query) ? 1 : 0;
        bEnded = helper.WaitForEnd(std::chrono::seconds(3));
    }
    ASSERT_TRUE(bEnded) << "the helper still holds port 67 after " << nQueries << " queries";
    // It did serve the search meanwhile: the first query left, from port 67.
    const auto heard = listener.Heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].second, 67);
    int nStatus = -1;
    ASSERT_TRUE(helper.WaitForExit(std::chrono::seconds(5), nStatus));
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;

    // Without SO_REUSEADDR: nobody else may hold the port at all.
    boost::asio::io_context io;
    udp::socket server(io, udp::v4());
    boost::system::error_code ec;
    server.bind(udp::endpoint(udp::v4(), 67), ec);
    EXPECT_FALSE(ec) << ec.message();
}

const HoldCase kHoldCases[] = {
    {"AsRoot", false},
    {"AsAUserWithTheGrant", true},
};

INSTANTIATE_TEST_SUITE_P(Rows, HelperHold, ::testing::ValuesIn(kHoldCases),
                         [](const ::testing::TestParamInfo<HoldCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

struct UnprivilegedCase {
    const char* name;
    bool bHelper;
    bool bCapability;           // the helper granted cap_net_bind_service=p
    const char* pszRestriction; // a further setpriv option, or none
    const char* pszPort67;      // what the probe says: relayed or none
    const char* pszAgainAfter;  // seconds after the first search to search again, or none
};

class UnprivilegedStart : public Port67NetTest, public ::testing::WithParamInterface<UnprivilegedCase> {};

/// The window's own start of discovery as nobody (setpriv, no capabilities): it never holds a
/// port-67 socket; the helper beside it, granted the right as permitted only, relays the search,
/// and under no_new_privs or an empty bounding set it still starts and the search is skipped. A
/// search that comes when the helper's hold is near its end or over starts a fresh helper, which
/// does not take its closing predecessor for a DHCP server, and hears the device again.
TEST_P(UnprivilegedStart, Port67IsRelayedOnlyByTheHelperWithTheCapability) {
    const UnprivilegedCase& row = GetParam();
    if (!MissingUserTools().empty()) {
        GTEST_SKIP() << MissingUserTools();
    }
    if (!row.bHelper && access(kInstalledPort67Helper, F_OK) == 0) {
        GTEST_SKIP() << "an installed " << kInstalledPort67Helper << " would serve the probe";
    }
    const std::string strFile =
        WriteFile("probe.devices", "id=BC1 host=box vendor=VANTRO product=P type=1\n");
    CNetnsProcess sim = m_pNet->Start(m_strDevice, {ROAMDOCK_DEVSIM, "--devices", strFile, "--no-multicast"});
    ASSERT_TRUE(sim.WaitForLine("ready", std::chrono::seconds(10))) << sim.Output();

    // A folder nobody may read and run from, holding the probe and, per row, the helper.
    CUserFolder folder(std::string("start-") + row.name);
    const std::string strProbe = folder.Add(ROAMDOCK_PORT67_PROBE, "probe", false);
    ASSERT_FALSE(strProbe.empty()) << folder.Error();
    if (row.bHelper) {
        ASSERT_FALSE(folder.Add(ROAMDOCK_PORT67, "roamdock-port67", row.bCapability).empty())
            << folder.Error();
    }
    std::vector<std::string> argv = AsNobody();
    if (row.pszRestriction != nullptr) {
        argv.push_back(row.pszRestriction);
    }
    argv.push_back(strProbe);
    if (row.pszAgainAfter != nullptr) {
        argv.push_back(row.pszAgainAfter);
    }
    CNetnsProcess probe = m_pNet->Start(m_pNet->HostNamespace(), argv);
    ASSERT_TRUE(probe.WaitForLine("port67: ", std::chrono::seconds(10))) << probe.Output();
    const bool bRelayed = std::string(row.pszPort67) == "relayed";
    probe.WaitForLine("found: BC1", std::chrono::seconds(bRelayed ? 15 : 0));
    if (row.pszAgainAfter != nullptr) {
        probe.WaitForLine("search 2: found: BC1", std::chrono::seconds(std::atoi(row.pszAgainAfter) + 15));
    }
    probe.Stop();
    EXPECT_NE(probe.Output().find(std::string("port67: ") + row.pszPort67 + "\n"), std::string::npos)
        << probe.Output();
    EXPECT_EQ(probe.Output().find("\nfound: BC1\n") != std::string::npos, bRelayed) << probe.Output();
    if (row.pszAgainAfter != nullptr) {
        EXPECT_NE(probe.Output().find("search 2: helper started\n"), std::string::npos) << probe.Output();
        EXPECT_NE(probe.Output().find("search 2: found: BC1\n"), std::string::npos) << probe.Output();
    }
}

const UnprivilegedCase kUnprivilegedCases[] = {
    {"HelperWithCapability", true, true, nullptr, "relayed", nullptr},
    {"HelperWithoutCapability", true, false, nullptr, "none", nullptr},
    {"NoHelper", false, false, nullptr, "none", nullptr},
    {"HelperUnderNoNewPrivs", true, true, "--no-new-privs", "none", nullptr},
    {"HelperUnderEmptyBoundingSet", true, true, "--bounding-set=-all", "none", nullptr},
    // The first helper would end its hold within the second search.
    {"SearchedAgainNearTheHoldsEnd", true, true, nullptr, "relayed", "7"},
    // The first search's hold is over and its helper gone.
    {"SearchedAgainAfterTheHoldRanOut", true, true, nullptr, "relayed", "13"},
};

INSTANTIATE_TEST_SUITE_P(Rows, UnprivilegedStart, ::testing::ValuesIn(kUnprivilegedCases),
                         [](const ::testing::TestParamInfo<UnprivilegedCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

} // namespace
