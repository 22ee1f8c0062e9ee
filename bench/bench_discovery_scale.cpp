// Discovery at scale: 10, 100 and 1,000 simulated devices answer a single M-SEARCH, each after a
// random delay within the request's MX window (3 s); first all behind one link that carries the
// default route, then spread over two LANs while the default route leads into a third, empty
// network (a VPN's). Reports how many devices reached the callback and when the last one did,
// measured from the search and from the end of the MX window. Runs only as root, inside a private
// network it builds and removes.
//
// Usage: bench_discovery_scale [device counts...]   (default: 10 100 1000)

#include "bench/bench_netns.h"
#include "discovery/engine.h"
#include "discovery/multicast_thread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kMxWindow = std::chrono::seconds(3);
/// How long after the MX window a late answer is still waited for.
constexpr auto kGrace = std::chrono::seconds(3);

std::mutex g_mutex;
/// "<ip>/<id>": the two LANs' simulators number their devices alike.
std::set<std::string> g_ids;
Clock::time_point g_lastReport;

int OnFound(const DeviceRecord* record, int) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_ids.insert(std::string(record->ip) + "/" + record->id).second) {
        g_lastReport = Clock::now();
    }
    return 0;
}

/// One LAN with the default route, or two LANs with the default route on a third, empty one.
enum class Shape { OneLan, TwoLansDefaultElsewhere };

bool RunOnce(int nDevices, Shape shape) {
    const bool bTwoLans = shape == Shape::TwoLansDefaultElsewhere;
    CTestNetwork net("scale" + std::to_string(nDevices));
    net.AddLink("10.0.0.5/16");
    std::vector<std::string> devices = {net.AddDevice(0, "10.0.0.10/16")};
    if (bTwoLans) {
        net.AddLink("10.1.0.5/16");
        devices.push_back(net.AddDevice(1, "10.1.0.10/16"));
        net.AddLink("172.16.9.5/24");
        net.SetDefaultRoute(2);
    }
    if (!BenchNetworkReady(net)) {
        return false;
    }
    std::vector<CNetnsProcess> sims;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Split the devices over the LANs; the first takes the odd one.
        const int nShare = nDevices / static_cast<int>(devices.size()) +
                           (i == 0 ? nDevices % static_cast<int>(devices.size()) : 0);
        sims.emplace_back();
        if (!StartBenchSimulator(net, devices[i], {"--count", std::to_string(nShare)}, sims.back())) {
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_ids.clear();
    }
    if (!BenchEnterHost(net)) {
        return false;
    }
    g_pfnFindDevice = OnFound;
    std::size_t nReported = 0;
    Clock::time_point start, last;
    {
        CSearchDeviceMulticastThread worker;
        worker.InitWorkThread(nullptr, 1900, false);
        start = Clock::now();
        worker.ResetLastDevice();
        worker.SendSearchCommand(nullptr);
        const auto deadline = start + kMxWindow + kGrace;
        while (Clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                if (static_cast<int>(g_ids.size()) >= nDevices) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        worker.ExitWorkThread();
        worker.WaitForThreadExit(std::chrono::seconds(5));
        std::lock_guard<std::mutex> lock(g_mutex);
        nReported = g_ids.size();
        last = g_lastReport;
    }
    g_pfnFindDevice = nullptr;
    net.LeaveHost();

    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const long nSinceSearch = nReported ? duration_cast<milliseconds>(last - start).count() : -1;
    const long nAfterWindow =
        nReported ? duration_cast<milliseconds>(last - (start + kMxWindow)).count() : -1;
    std::printf("%-34s %6d devices: %6zu reported (%5.1f%%), last report %5ld ms after the search, %+5ld ms "
                "after the MX window closed\n",
                bTwoLans ? "two LANs, default route elsewhere:" : "one LAN with the default route:", nDevices,
                nReported, 100.0 * static_cast<double>(nReported) / nDevices, nSinceSearch, nAfterWindow);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchNetnsAvailable()) {
        return 0;
    }
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty()) {
        counts = {10, 100, 1000};
    }
    bool bOk = true;
    for (Shape shape : {Shape::OneLan, Shape::TwoLansDefaultElsewhere}) {
        for (int nDevices : counts) {
            bOk = RunOnce(nDevices, shape) && bOk;
        }
    }
    return bOk ? 0 : 1;
}
