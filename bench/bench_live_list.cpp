// The live list after the search, measured as a user sees it: how long a device's row takes to be
// painted after its answer reaches the store (100 devices arriving one by one from a discovery
// thread; median and worst), and how often an idle window wakes in 30 s. Goals: 20 ms or less, and
// no more than 5 wakeups. Runs offscreen and sends nothing: the engine is never started here.
//
//   bench_live_list [--devices N] [--gap-ms N] [--idle-seconds N]

#include "bench/bench_window.h"
#include "controls/list_ctrls.h"
#include "discovery/engine.h"
#include "store/device_store.h"
#include "tests/support/device_records.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

DeviceRecord MakeDevice(int nIndex) {
    const std::string strIp = "10.7." + std::to_string(nIndex / 250) + "." + std::to_string(nIndex % 250 + 1);
    return MakeDeviceRecord(
        {"LIVE" + std::to_string(nIndex), strIp, "live-" + std::to_string(nIndex), "RD-300", "VANTRO"}, 1);
}

/// When each answer reached the store, by address; written by the reporting thread.
std::mutex g_sentLock;
std::map<QString, Clock::time_point> g_sent;

/// After each paint of the rows: every listed address not seen before has now been painted.
class CRowPaintWatch : public QObject {
public:
    explicit CRowPaintWatch(CStandardListCtrl* pList) : m_pList(pList) {
        pList->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() != QEvent::Paint)
            return QObject::eventFilter(pWatched, pEvent);
        const bool bResult = QObject::eventFilter(pWatched, pEvent);
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(g_sentLock);
        const QAbstractItemModel* pRows = m_pList->model();
        for (int nRow = 0; pRows && nRow < pRows->rowCount(); ++nRow) {
            const QString strIP = pRows->index(nRow, DEVICE_COLUMN_IP).data().toString();
            const auto it = g_sent.find(strIP);
            if (it == g_sent.end() || m_painted.count(strIP))
                continue;
            m_painted[strIP] = std::chrono::duration<double, std::milli>(now - it->second).count();
        }
        return bResult;
    }
    CStandardListCtrl* m_pList;
    std::map<QString, double> m_painted;
};

int ArgValue(int argc, char** argv, const char* pszName, int nDefault) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], pszName) == 0)
            return std::atoi(argv[i + 1]);
    }
    return nDefault;
}

} // namespace

int main(int argc, char** argv) {
    const int nDevices = ArgValue(argc, argv, "--devices", 100);
    const int nGapMs = ArgValue(argc, argv, "--gap-ms", 20);
    const int nIdleSeconds = ArgValue(argc, argv, "--idle-seconds", 30);
    CBenchWindow window(argc, argv, "bench_live_list");
    CQuarloDlg* const pDlg = window.Show();
    if (!pDlg)
        return 1;
    while (pDlg->IsSearchTimerActive())
        pDlg->OnTimer(SEARCH_TIMER_ID);
    auto* pList = qobject_cast<CStandardListCtrl*>(pDlg->FindListCtrl(IDC_DEVICE_LIST));
    CRowPaintWatch watch(pList);

    // The devices answer one by one, as discovery threads hand them over.
    std::thread reporter([nDevices, nGapMs] {
        for (int i = 0; i < nDevices; ++i) {
            const DeviceRecord device = MakeDevice(i);
            {
                std::lock_guard<std::mutex> lock(g_sentLock);
                g_sent[QString::fromStdString(RecordText(device.ip))] = Clock::now();
            }
            {
                std::lock_guard<std::mutex> lock(g_findDeviceMutex);
                OnStoreFindDevice(&device, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(nGapMs));
        }
    });
    QElapsedTimer waited;
    waited.start();
    while (static_cast<int>(watch.m_painted.size()) < nDevices && waited.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    reporter.join();

    std::vector<double> latencies;
    for (const auto& entry : watch.m_painted)
        latencies.push_back(entry.second);
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        std::fprintf(stderr, "bench_live_list: no row was painted\n");
        return 1;
    }
    std::printf("answer to painted row: %zu of %d devices, median %.2f ms, worst %.2f ms (goal <= 20 ms)\n",
                latencies.size(), nDevices, latencies[latencies.size() / 2], latencies.back());

    // Idle: the search is over, nothing arrives; count how often the GUI thread wakes.
    QApplication::processEvents();
    int nWakeups = 0;
    QAbstractEventDispatcher* pDispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(pDispatcher, &QAbstractEventDispatcher::awake, [&nWakeups] { ++nWakeups; });
    QTimer::singleShot(nIdleSeconds * 1000, pDlg, [] { QApplication::quit(); });
    QApplication::exec();
    // The single-shot timer that ends the run wakes the loop once itself.
    std::printf("idle window: %d wakeups in %d s (goal <= 5)\n", std::max(0, nWakeups - 1), nIdleSeconds);
    return 0;
}
