// The device store with 1,000 and 10,000 accepted devices: cost of one merged report and of one copy.

#include "store/device_store.h"
#include "tests/support/device_records.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

DeviceRecord MakeDevice(int nIndex, int nType) {
    DeviceRecord record = NumberedDeviceRecord(nIndex, nType);
    record.reservedValue = 60;
    return record;
}

void FillStore(DeviceStore& store, int nDevices) {
    for (int i = 0; i < nDevices; ++i) {
        AddOrUpdateDevice(store, MakeDevice(i, 1));
    }
}

/// A full store hears every known device again (the common case: repeats from several workers).
void BM_MergeKnownDevice(benchmark::State& state) {
    const int nDevices = static_cast<int>(state.range(0));
    DeviceStore store;
    FillStore(store, nDevices);
    std::vector<DeviceRecord> reports;
    for (int i = 0; i < nDevices; ++i) {
        reports.push_back(MakeDevice(i, 2));
    }
    size_t nNext = 0;
    for (auto _ : state) {
        AddOrUpdateDevice(store, reports[nNext]);
        nNext = (nNext + 1) % reports.size();
    }
    state.SetItemsProcessed(state.iterations());
}

/// Filling an empty store: every report is one indexed insert.
void BM_FillEmptyStore(benchmark::State& state) {
    const int nDevices = static_cast<int>(state.range(0));
    for (auto _ : state) {
        DeviceStore store;
        FillStore(store, nDevices);
        benchmark::DoNotOptimize(CountDevices(store));
    }
    state.SetItemsProcessed(state.iterations() * nDevices);
}

void BM_CopyDevices(benchmark::State& state) {
    DeviceStore store;
    FillStore(store, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<DeviceRecord> copy = CopyDevices(store);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MergeKnownDevice)->Arg(1000)->Arg(4000);
BENCHMARK(BM_FillEmptyStore)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyDevices)->Arg(1000)->Arg(4000);

} // namespace

BENCHMARK_MAIN();
