// How soon the watcher tells of a device behind a network that appears after it started: the
// host's address is added on a link with a device that only answers searches, and the time until
// "New router" is measured, in a private network (needs root; nothing leaves the network). Each
// round builds its own network; the watcher's periodic search is a quarter of an hour away, so
// what is measured is the rtnetlink news, the settling pause, the search and the answer.
// Usage: bench_watch_news [rounds]   (default 5)

#include "app/device_watcher.h"
#include "bench/bench_netns.h"
#include "platform/netlink_watch.h"
#include "store/device_store.h"
#include "tests/support/recording_notifier.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

/// Milliseconds from the address appearing to the notification; -1 when none came within 30 s.
qint64 OneRound(int nRound) {
    QTemporaryDir dir;
    CTestNetwork net("benchnews" + std::to_string(nRound));
    const int nLink = net.AddLink("10.0.0.5/24");
    const std::string strDevice = nLink < 0 ? std::string() : net.AddDevice(nLink, "10.0.0.21/24");
    if (strDevice.empty() || !BenchNetworkReady(net))
        return -1;
    const std::string strFile = dir.filePath(QStringLiteral("dev")).toStdString();
    std::ofstream(strFile) << "id=DEV" << nRound << " host=vantro-21 vendor=VANTRO product=RD-21 type=1\n";
    CNetnsProcess sim;
    if (!StartBenchSimulator(net, strDevice, {"--devices", strFile}, sim))
        return -1;
    // No way to the device until the address comes.
    if (!net.SetDefaultRoute(-1) || !net.RemoveHostAddress(nLink, "10.0.0.5/24") || !BenchEnterHost(net))
        return -1;
    static bool s_bEngine = false;
    if (!s_bEngine) {
        // The engine is the process's own; its workers live in the first round's network, and
        // later rounds' per-interface workers are made as their addresses appear.
        StartDeviceStore(GetDeviceStore());
        s_bEngine = true;
    }
    CRecordingNotifier notifier;
    CNetlinkWatch netlink;
    CDeviceWatcher watcher;
    watcher.SetNotifier(&notifier);
    watcher.OpenMemory(dir.filePath(QStringLiteral("devices.sqlite")).toStdString());
    if (!netlink.Start())
        return -1;
    watcher.SetNetworkWatch(&netlink);
    watcher.Start();
    const auto settle = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < settle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    QElapsedTimer waited;
    waited.start();
    net.AddHostAddress(nLink, "10.0.0.5/24");
    net.SetDefaultRoute(nLink);
    qint64 nMs = -1;
    while (waited.elapsed() < 30000 && nMs < 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (const DesktopNotification& item : notifier.m_notifications) {
            if (item.strSummary.startsWith(QStringLiteral("New router: ")))
                nMs = waited.elapsed();
        }
    }
    watcher.Pause();
    net.LeaveHost();
    return nMs;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int nRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!BenchNetnsAvailable())
        return 0;
    std::vector<qint64> times;
    for (int nRound = 0; nRound < nRounds; ++nRound) {
        const qint64 nMs = OneRound(nRound);
        std::printf("round %d: %s\n", nRound,
                    nMs < 0 ? "no notification within 30 s" : (std::to_string(nMs) + " ms").c_str());
        if (nMs >= 0)
            times.push_back(nMs);
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        std::printf("address appears -> \"New router\" notification: median %lld ms, max %lld ms over %zu "
                    "rounds (goal: within 4000 ms)\n",
                    times[times.size() / 2], times.back(), times.size());
    }
    return 0;
}
