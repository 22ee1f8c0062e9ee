// Start-up cost and memory of the program, measured in one process the way main runs it, inside a
// private network with three simulated devices (needs root; nothing leaves the network):
//   - time from the start of main to the window shown and painted, with its parts;
//   - the same window shown again (warm), median of several;
//   - resident memory after the first search (its ten one-second ticks);
//   - with --idle-seconds, how often the idle window wakes after the first search.
// Usage: bench_app_startup [--remembered N] [--fast] [--idle-seconds N] [--qt-default-a11y]
//   --remembered N: the memory holds N devices (none of them answering) before the start;
//   --fast: ticks every 50 ms instead of every second;
//   --idle-seconds N: counts the GUI thread's wakeups and the process's context switches for N s;
//   --qt-default-a11y: leaves Qt's accessibility bridge as Qt starts it, instead of connecting it
//     always and following the session's status. The difference is what following costs when it
//     is measured on xcb (Xvfb) inside dbus-run-session with the accessibility bus launcher
//     running and no reader: `gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m
//     org.a11y.Bus.GetAddress` starts it.

#include "app/device_list_model.h"
#include "app/quarlo_app.h"
#include "app/quarlo_dlg.h"
#include "store/device_memory.h"
#include "store/device_store.h"
#include "tests/support/device_records.h"
#include "tests/support/netns.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

/// VmRSS of this process in KiB, 0 when it cannot be read.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string strLine;
    while (std::getline(status, strLine)) {
        if (strLine.rfind("VmRSS:", 0) == 0)
            return std::stol(strLine.substr(6));
    }
    return 0;
}

/// Voluntary and involuntary context switches of every thread of this process.
long ContextSwitches() {
    long nTotal = 0;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& strTask : tasks) {
        std::ifstream status(QStringLiteral("/proc/self/task/%1/status").arg(strTask).toStdString());
        std::string strLine;
        while (std::getline(status, strLine)) {
            if (strLine.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                strLine.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                nTotal += std::stol(strLine.substr(strLine.find(':') + 1));
        }
    }
    return nTotal;
}

/// Shows the window and returns once it is exposed and its first paint has run.
bool ShowAndPaint(CQuarloDlg& dlg) {
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg, 10000))
        return false;
    dlg.repaint();
    return true;
}

class CBenchApp : public CQuarloApp {
public:
    CBenchApp(int& argc, char** argv, Clock::time_point start, bool bFast, int nIdleSeconds, bool bFollow)
        : CQuarloApp(argc, argv, bFollow), m_start(start), m_bFast(bFast), m_nIdleSeconds(nIdleSeconds) {}

    Clock::time_point m_start;
    Clock::time_point m_shown;
    bool m_bFast;
    int m_nIdleSeconds;
    int m_nWakeups = 0;
    long m_nSwitches = 0;
    bool m_bOk = false;
    long m_nRssKiB = 0;
    int m_nRows = 0;

protected:
    void RunMainDialog(CQuarloDlg& dlg) override {
        if (m_bFast)
            dlg.SetSearchTimerPeriod(50);
        if (!ShowAndPaint(dlg))
            return;
        m_shown = Clock::now();
        QEventLoop loop;
        QObject::connect(&dlg, &CQuarloDlg::searchFinished, &loop, &QEventLoop::quit);
        if (dlg.IsSearchTimerActive())
            loop.exec();
        QApplication::processEvents();
        m_nRssKiB = ResidentKiB();
        m_nRows = dlg.ListModel().rowCount();
        if (m_nIdleSeconds > 0)
            MeasureIdle();

        // The same window again, warm: construction, layout, first search sent, first paint.
        for (int i = 0; i < 9; ++i) {
            const Clock::time_point t0 = Clock::now();
            CQuarloDlg again;
            again.SetSearchTimerPeriod(24 * 3600 * 1000);
            if (!ShowAndPaint(again))
                break;
            m_warm.push_back(Ms(Clock::now() - t0));
            again.reject();
        }
        std::sort(m_warm.begin(), m_warm.end());
        m_bOk = true;
        dlg.reject();
    }

public:
    std::vector<double> m_warm;

private:
    /// The window after its search, nothing arriving: the GUI thread's wakeups, the process's switches.
    void MeasureIdle() {
        QEventLoop idle;
        int nWakeups = 0;
        const QMetaObject::Connection counting =
            QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                             [&nWakeups] { ++nWakeups; });
        const long nBefore = ContextSwitches();
        QTimer::singleShot(m_nIdleSeconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
        m_nSwitches = ContextSwitches() - nBefore;
        QObject::disconnect(counting);
        // The timer that ends the wait wakes the loop once itself.
        m_nWakeups = std::max(0, nWakeups - 1);
    }
};

} // namespace

/// Fills the memory at `strPath` with `nDevices` devices that were seen a day ago.
bool Remember(const std::string& strPath, int nDevices) {
    CDeviceMemory memory;
    memory.SetClock([] { return std::time(nullptr) - 24 * 3600; });
    if (memory.Open(strPath) != MemoryState::Ready)
        return false;
    for (int nFirst = 0; nFirst < nDevices; nFirst += 1000) {
        std::vector<DeviceRecord> batch;
        for (int i = nFirst; i < std::min(nDevices, nFirst + 1000); ++i)
            batch.push_back(NumberedDeviceRecord(i, kReportAnswer));
        memory.Remember(batch);
    }
    return true;
}

int main(int argc, char** argv) {
    const Clock::time_point start = Clock::now();
    bool bFast = false;
    bool bFollow = true;
    int nRemembered = 0;
    int nIdleSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fast") == 0)
            bFast = true;
        else if (std::strcmp(argv[i], "--remembered") == 0 && i + 1 < argc)
            nRemembered = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc)
            nIdleSeconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--qt-default-a11y") == 0)
            bFollow = false;
    }

    std::string strWhy;
    if (!NetnsAvailable(strWhy)) {
        std::fprintf(stderr, "bench_app_startup: needs a private network (%s)\n", strWhy.c_str());
        return 1;
    }
    const std::string strDevsim = ROAMDOCK_DEVSIM;
    CTestNetwork network("appbench");
    const int nLink = network.AddLink("10.0.0.5/24");
    QTemporaryDir work;
    std::vector<CNetnsProcess> devices;
    for (int i = 1; nLink >= 0 && i <= 3; ++i) {
        const std::string strNs = network.AddDevice(nLink, "10.0.0.2" + std::to_string(i) + "/24");
        const std::string strFile = work.filePath(QStringLiteral("dev%1").arg(i)).toStdString();
        std::ofstream(strFile) << "id=B" << i << " host=bench-" << i << " vendor=VANTRO product=RD-300\n";
        devices.push_back(network.Start(strNs, {strDevsim, "--devices", strFile}));
        if (!devices.back().WaitForLine("ready", 10s)) {
            std::fprintf(stderr, "bench_app_startup: %s did not start\n", strDevsim.c_str());
            return 1;
        }
    }
    if (!network.Ok() || !network.EnterHost()) {
        std::fprintf(stderr, "bench_app_startup: %s\n", network.Error().c_str());
        return 1;
    }
    const Clock::duration setupTime = Clock::now() - start;

    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qputenv("XDG_DATA_HOME", work.filePath(QStringLiteral("data")).toLocal8Bit());
    if (nRemembered > 0 && !Remember(DefaultDeviceMemoryPath(), nRemembered)) {
        std::fprintf(stderr, "bench_app_startup: the memory could not be filled\n");
        return 1;
    }
    qputenv("XDG_RUNTIME_DIR", work.path().toLocal8Bit());
    qputenv("LC_ALL", "en_US.UTF-8");

    // From here on, what main does; the network's set-up above is not counted.
    const Clock::time_point mainStart = Clock::now();
    CBenchApp app(argc, argv, mainStart, bFast, nIdleSeconds, bFollow);
    app.AllowWatching(false);
    app.InitInstance();
    app.ExitInstance();
    if (!app.m_bOk) {
        std::fprintf(stderr, "bench_app_startup: the window did not come up\n");
        return 1;
    }

    const std::vector<double>& warm = app.m_warm;
    for (CNetnsProcess& device : devices)
        device.Stop();
    std::printf("private network and 3 simulated devices set up in %.1f ms (not counted)\n", Ms(setupTime));
    std::printf("start to window shown (cold, in-process):  %.1f ms\n", Ms(app.m_shown - app.m_start));
    if (!warm.empty())
        std::printf("window shown again (warm, median of %zu):   %.1f ms\n", warm.size(),
                    warm[warm.size() / 2]);
    std::printf("remembered devices at the start:           %d\n", nRemembered);
    std::printf("accessibility bridge:                      %s (on the accessibility bus: %s, active: %s)\n",
                bFollow ? "connected always, following the session" : "as Qt starts it",
                QDBusConnection(QStringLiteral("a11y")).isConnected() ? "yes" : "no",
                QAccessible::isActive() ? "yes" : "no");
    if (nIdleSeconds > 0)
        std::printf(
            "idle window after the search:              %d GUI wakeups, %ld context switches in %d s\n",
            app.m_nWakeups, app.m_nSwitches, nIdleSeconds);
    std::printf("resident memory after the first search:    %.1f MiB (%d devices listed, %s ticks)\n",
                static_cast<double>(app.m_nRssKiB) / 1024.0, app.m_nRows, bFast ? "50 ms" : "1 s");
    return 0;
}
