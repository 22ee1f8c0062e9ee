// Bursts: 1,000 distinct answers per protocol sent within about 2 ms from a device namespace, to
// the broadcast worker (port 67), the multicast worker (1900) and a per-interface worker (1530).
// Reports the share each worker heard and its drain rate (reports per second from the first to
// the last), next to a bare recvfrom loop on its own port hearing the same burst, in one run.
// Runs only as root, inside a private network it builds and removes.
//
// Usage: bench_discovery_burst [answers per burst]   (default: 1000)

#include "bench/bench_netns.h"
#include "discovery/broadcast_thread.h"
#include "discovery/engine.h"
#include "discovery/multicast_thread.h"
#include "tests/discovery/burst_answers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct PortTally {
    std::set<std::string> ids;
    Clock::time_point first, last;
};

std::mutex g_mutex;
std::map<int, PortTally> g_tally;

int OnFound(const DeviceRecord* record, int nPort) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(g_mutex);
    PortTally& tally = g_tally[nPort];
    if (tally.ids.empty()) {
        tally.first = now;
    }
    if (tally.ids.insert(record->id).second) {
        tally.last = now;
    }
    return 0;
}

/// Sends the burst to 10.0.0.5:nPort; returns the time it took.
double TimedBurst(const std::vector<std::string>& datagrams, unsigned short nPort) {
    const Clock::time_point start = Clock::now();
    SendBurst(datagrams, "10.0.0.5", nPort);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// A bare receive loop on 10.0.0.5:nPort, with the engine's buffer size or the system's default:
/// counts and times datagrams.
struct BareLoop {
    int nFd = -1;
    std::atomic<int> nCount{0};
    Clock::time_point first, last;
    std::thread thread;

    BareLoop(unsigned short nPort, bool bLargeBuffer) {
        nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (bLargeBuffer) {
            EnlargeReceiveBuffer(nFd);
        }
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(nPort);
        inet_pton(AF_INET, "10.0.0.5", &local.sin_addr);
        bind(nFd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        thread = std::thread([this] {
            char buffer[1025];
            sockaddr_in from{};
            for (;;) {
                socklen_t nLen = sizeof(from);
                const ssize_t n = recvfrom(nFd, buffer, 1024, 0, reinterpret_cast<sockaddr*>(&from), &nLen);
                if (n <= 0) {
                    break;
                }
                last = Clock::now();
                if (nCount++ == 0) {
                    first = last;
                }
            }
        });
    }
    ~BareLoop() {
        shutdown(nFd, SHUT_RDWR);
        thread.join();
        close(nFd);
    }
};

double Rate(int nCount, Clock::time_point first, Clock::time_point last) {
    const double dSeconds = std::chrono::duration<double>(last - first).count();
    return nCount > 1 && dSeconds > 0 ? (nCount - 1) / dSeconds : 0.0;
}

/// Waits until `fnCount` reaches `nWanted` or stops growing for 300 ms.
template <class Fn> void WaitForDrain(Fn fnCount, int nWanted) {
    int nSeen = -1;
    Clock::time_point changed = Clock::now();
    while (Clock::now() - changed < std::chrono::milliseconds(300)) {
        const int nNow = fnCount();
        if (nNow >= nWanted) {
            return;
        }
        if (nNow != nSeen) {
            nSeen = nNow;
            changed = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchNetnsAvailable()) {
        return 0;
    }
    const int nAnswers = argc > 1 ? std::atoi(argv[1]) : 1000;
    CTestNetwork net("burst");
    net.AddLink("10.0.0.5/16");
    const std::string strDevice = net.AddDevice(0, "10.0.0.10/16");
    if (!BenchEnterHost(net)) {
        return 1;
    }
    g_pfnFindDevice = OnFound;
    CSearchDeviceBroadcastThread broadcast;
    broadcast.InitWorkThread(nullptr, 67, false);
    CSearchDeviceMulticastThread multicast;
    multicast.InitWorkThread(nullptr, 1900, false);
    CSearchDeviceMultiCommandThead command;
    command.InitWorkThread("10.0.0.5", 1530, true);

    const std::vector<std::string> broadcastBurst = BurstAnswers(true, 0, nAnswers);
    const std::vector<std::string> answerBurst = BurstAnswers(false, 0, nAnswers);
    struct Row {
        const char* pszName;
        int nPort;
        const std::vector<std::string>* pBurst;
    };
    const Row rows[] = {{"broadcast", 67, &broadcastBurst},
                        {"multicast", 1900, &answerBurst},
                        {"per-interface", 1530, &answerBurst}};
    std::printf("%d answers per burst\n", nAnswers);
    for (const Row& row : rows) {
        double dSendMs = 0;
        net.RunIn(strDevice,
                  [&] { dSendMs = TimedBurst(*row.pBurst, static_cast<unsigned short>(row.nPort)); });
        WaitForDrain(
            [&] {
                std::lock_guard<std::mutex> lock(g_mutex);
                return static_cast<int>(g_tally[row.nPort].ids.size());
            },
            nAnswers);
        std::lock_guard<std::mutex> lock(g_mutex);
        const PortTally& tally = g_tally[row.nPort];
        const int nHeard = static_cast<int>(tally.ids.size());
        std::printf("%-13s port %4d: sent in %5.2f ms, heard %4d (%5.1f%%), drained at %8.0f reports/s\n",
                    row.pszName, row.nPort, dSendMs, nHeard, 100.0 * nHeard / nAnswers,
                    Rate(nHeard, tally.first, tally.last));
    }
    for (const bool bLargeBuffer : {true, false}) {
        BareLoop bare(1600, bLargeBuffer);
        double dSendMs = 0;
        net.RunIn(strDevice, [&] { dSendMs = TimedBurst(answerBurst, 1600); });
        WaitForDrain([&] { return bare.nCount.load(); }, nAnswers);
        const int nHeard = bare.nCount.load();
        std::printf("%-13s port %4d: sent in %5.2f ms, heard %4d (%5.1f%%), drained at %8.0f datagrams/s%s\n",
                    "bare recvfrom", 1600, dSendMs, nHeard, 100.0 * nHeard / nAnswers,
                    Rate(nHeard, bare.first, bare.last), bLargeBuffer ? "" : " (system default buffer)");
    }
    broadcast.ExitWorkThread();
    multicast.ExitWorkThread();
    command.ExitWorkThread();
    g_pfnFindDevice = nullptr;
    net.LeaveHost();
    return 0;
}
