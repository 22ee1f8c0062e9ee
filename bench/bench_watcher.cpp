// The hidden watcher's cost, measured on the real program (`roamdock --background`) inside a private
// network (needs root; nothing leaves the network):
//   - idle: no device, the default pace (a search every 15 minutes);
//   - 100 devices answering every search, with a search a minute (searchEveryMinutes=1).
// After the first search has ended it counts, for the measured span, the context switches of the
// GUI thread (its wakeups) and of the whole process, per minute, and reads the resident memory.
// It only measures and prints.
// Usage: bench_watcher [--seconds N]   (default 60)

#include "bench/bench_netns.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

/// A field of /proc/<pid>[/task/<tid>]/status in its own unit (KiB, count); 0 when unreadable.
long StatusField(const std::string& strStatusPath, const char* pszField) {
    std::ifstream status(strStatusPath);
    std::string strLine;
    const size_t nLen = std::strlen(pszField);
    while (std::getline(status, strLine)) {
        if (strLine.compare(0, nLen, pszField) == 0)
            return std::atol(strLine.c_str() + nLen);
    }
    return 0;
}

long Switches(const std::string& strStatusPath) {
    return StatusField(strStatusPath, "voluntary_ctxt_switches:") +
           StatusField(strStatusPath, "nonvoluntary_ctxt_switches:");
}

/// Every thread's switches together.
long ProcessSwitches(long nPid) {
    long nTotal = 0;
    const QString strTasks = QStringLiteral("/proc/%1/task").arg(nPid);
    for (const QString& strTid : QDir(strTasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        nTotal += Switches((strTasks + QLatin1Char('/') + strTid + QStringLiteral("/status")).toStdString());
    return nTotal;
}

/// The running copy's process id, from the first line of its lock; 0 until it has one.
long LockHolder(const QString& strLockPath) {
    QFile lock(strLockPath);
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    return lock.readLine().trimmed().toLong();
}

struct Scenario {
    const char* pszName;
    int nDevices;
    int nSearchEveryMinutes; ///< 0: the default
};

bool Measure(const Scenario& scenario, int nSeconds) {
    CTestNetwork net("benchwatch");
    const int nLink = net.AddLink("10.0.0.5/16");
    if (nLink < 0 || !BenchNetworkReady(net))
        return BenchNetworkFailed(net);
    CNetnsProcess sim;
    if (scenario.nDevices > 0) {
        const std::string strDevice = net.AddDevice(nLink, "10.0.0.10/16");
        if (strDevice.empty() ||
            !StartBenchSimulator(net, strDevice, {"--count", std::to_string(scenario.nDevices)}, sim))
            return false;
    }
    QTemporaryDir root;
    const QString strRuntime = root.filePath(QStringLiteral("runtime"));
    QDir().mkpath(strRuntime);
    QFile::setPermissions(strRuntime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(root.filePath(QStringLiteral("config/Vantro")));
    if (scenario.nSearchEveryMinutes > 0) {
        std::ofstream(root.filePath(QStringLiteral("config/Vantro/Roamdock.conf")).toStdString())
            << "[General]\nsearchEveryMinutes=" << scenario.nSearchEveryMinutes << "\n";
    }
    setenv("XDG_RUNTIME_DIR", strRuntime.toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");

    CNetnsProcess watcher = net.Start(net.HostNamespace(), {ROAMDOCK_PROGRAM, "--background"}, true);
    const QString strLock = strRuntime + QStringLiteral("/Vantro Roamdock.lock");
    long nPid = 0;
    for (int i = 0; i < 100 && nPid == 0; ++i) {
        std::this_thread::sleep_for(100ms);
        nPid = LockHolder(strLock);
    }
    if (nPid == 0) {
        std::fprintf(stderr, "the watcher never started: %s\n", watcher.Output().c_str());
        return false;
    }
    // The first search and its answer window are start-up, not idling.
    std::this_thread::sleep_for(15s);
    const std::string strStatus = "/proc/" + std::to_string(nPid) + "/status";
    const long nGuiBefore = Switches(strStatus);
    const long nAllBefore = ProcessSwitches(nPid);
    std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
    const long nGui = Switches(strStatus) - nGuiBefore;
    const long nAll = ProcessSwitches(nPid) - nAllBefore;
    const double dMinutes = nSeconds / 60.0;
    // Most of the resident set is the shared libraries' pages (Qt, ICU, SQLite), which every Qt
    // program of the session shares: the anonymous part and the proportional share say what this
    // process costs on its own.
    const std::string strRollup = "/proc/" + std::to_string(nPid) + "/smaps_rollup";
    std::printf("%-32s GUI thread %6.1f wakeups/min, process %7.1f switches/min; VmRSS %6ld KiB (anonymous "
                "%5ld KiB, PSS %5ld KiB), VmHWM %6ld KiB (goal: <= 2 wakeups/min idle, <= 25600 KiB)\n",
                scenario.pszName, static_cast<double>(nGui) / dMinutes, static_cast<double>(nAll) / dMinutes,
                StatusField(strStatus, "VmRSS:"), StatusField(strStatus, "RssAnon:"),
                StatusField(strRollup, "Pss:"), StatusField(strStatus, "VmHWM:"));
    RunCommand({"ip", "netns", "exec", net.HostNamespace(), ROAMDOCK_PROGRAM, "--quit"});
    watcher.Stop();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int nSeconds = 60;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            nSeconds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (!BenchNetnsAvailable())
        return 0;
    const Scenario kScenarios[] = {
        {"idle, no device", 0, 0},
        {"100 devices, a search a minute", 100, 1},
    };
    for (const Scenario& scenario : kScenarios) {
        if (!Measure(scenario, nSeconds))
            return 1;
    }
    return 0;
}
