// One countdown tick's list update with many devices in the store: the first tick of a search
// (the list is empty and is filled), a later tick with nothing new, and a later tick that adds one
// device, each with and without the repaint that follows it; after the countdown, one live arrival
// and one re-sort by a header click. Each should fit in one frame (16 ms).
// Runs offscreen and sends nothing: the engine is never started here.

#include "app/device_list_model.h"
#include "bench/bench_window.h"
#include "controls/list_ctrls.h"
#include "store/device_store.h"
#include "tests/support/device_records.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

CQuarloDlg* g_pDlg = nullptr;

DeviceRecord MakeDevice(int nIndex) {
    char szId[32];
    char szIp[32];
    std::snprintf(szId, sizeof(szId), "DEV%05d", nIndex);
    std::snprintf(szIp, sizeof(szIp), "10.%d.%d.%d", nIndex / 65536 % 256, nIndex / 256 % 256, nIndex % 256);
    return MakeDeviceRecord({szId, szIp, "roamdock-" + std::to_string(nIndex), "RD-300", "VANTRO"}, 1);
}

void FillStore(int nDevices) {
    DeviceStore& store = GetDeviceStore();
    ClearDevices(store);
    for (int i = 0; i < nDevices; ++i)
        AddOrUpdateDevice(store, MakeDevice(i));
}

CStandardListCtrl* DeviceList() {
    return qobject_cast<CStandardListCtrl*>(g_pDlg->FindListCtrl(IDC_DEVICE_LIST));
}

/// Empties the list, as a new search's first tick finds it.
void ClearList() {
    g_pDlg->ListModel().ResetRows({});
}

/// The first tick of a search: the list is empty and takes the whole store.
void BM_FirstTick(benchmark::State& state, bool bPaint) {
    FillStore(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ClearList();
        QApplication::processEvents();
        state.ResumeTiming();
        g_pDlg->UpdateDeviceList();
        if (bPaint)
            DeviceList()->viewport()->repaint();
    }
    state.counters["rows"] = g_pDlg->ListModel().rowCount();
}

/// A later tick: every stored address is listed already.
void BM_LaterTick(benchmark::State& state, bool bPaint) {
    FillStore(static_cast<int>(state.range(0)));
    ClearList();
    g_pDlg->UpdateDeviceList();
    for (auto _ : state) {
        g_pDlg->UpdateDeviceList();
        if (bPaint)
            DeviceList()->viewport()->repaint();
    }
    state.counters["rows"] = g_pDlg->ListModel().rowCount();
}

/// A later tick that finds one new device at the end of the store.
void BM_LaterTickOneNew(benchmark::State& state, bool bPaint) {
    const int nDevices = static_cast<int>(state.range(0));
    FillStore(nDevices - 1);
    const DeviceRecord newcomer = MakeDevice(nDevices - 1);
    for (auto _ : state) {
        state.PauseTiming();
        ClearList();
        g_pDlg->UpdateDeviceList();
        RemoveDeviceById(GetDeviceStore(), newcomer.id);
        AddOrUpdateDevice(GetDeviceStore(), newcomer);
        QApplication::processEvents();
        state.ResumeTiming();
        g_pDlg->UpdateDeviceList();
        if (bPaint)
            DeviceList()->viewport()->repaint();
    }
    state.counters["rows"] = g_pDlg->ListModel().rowCount();
}

/// After the countdown: one device arrives with the list full, and the live list takes it in; with
/// a sorted column the arrival is also sorted into place.
void BM_LiveUpdateOneNew(benchmark::State& state, int nSortColumn) {
    const int nDevices = static_cast<int>(state.range(0));
    FillStore(nDevices - 1);
    ClearList();
    g_pDlg->UpdateDeviceList();
    while (g_pDlg->IsSearchTimerActive())
        g_pDlg->OnTimer(SEARCH_TIMER_ID);
    if (nSortColumn >= 0 && g_pDlg->GetSortColumn() != nSortColumn)
        g_pDlg->OnHeaderClicked(nSortColumn);
    g_pDlg->ApplyStoreChanges();
    const DeviceRecord newcomer = MakeDevice(nDevices - 1);
    for (auto _ : state) {
        state.PauseTiming();
        RemoveDeviceById(GetDeviceStore(), newcomer.id);
        g_pDlg->ApplyStoreChanges();
        AddOrUpdateDevice(GetDeviceStore(), newcomer);
        QApplication::processEvents();
        state.ResumeTiming();
        g_pDlg->ApplyStoreChanges();
        DeviceList()->viewport()->repaint();
    }
    state.counters["rows"] = g_pDlg->ListModel().rowCount();
}

/// A header click on a full list: the rows are re-sorted (the order flips every round) and repainted.
void BM_Resort(benchmark::State& state, int nColumn) {
    FillStore(static_cast<int>(state.range(0)));
    ClearList();
    g_pDlg->UpdateDeviceList();
    for (auto _ : state) {
        g_pDlg->OnHeaderClicked(nColumn);
        DeviceList()->viewport()->repaint();
    }
    state.counters["rows"] = g_pDlg->ListModel().rowCount();
}

BENCHMARK_CAPTURE(BM_LiveUpdateOneNew, newest_first, -1)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiveUpdateOneNew, sorted_by_name, DEVICE_COLUMN_NAME)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resort, by_name, DEVICE_COLUMN_NAME)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resort, by_address, DEVICE_COLUMN_IP)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstTick, update, false)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstTick, update_and_paint, true)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LaterTick, update, false)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LaterTick, update_and_paint, true)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LaterTickOneNew, update, false)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LaterTickOneNew, update_and_paint, true)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    CBenchWindow window(argc, argv, "bench_device_list");
    g_pDlg = window.Show();
    if (!g_pDlg)
        return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_pDlg = nullptr;
    return 0;
}
