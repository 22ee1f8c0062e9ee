// Remembered devices on the real SQLite: a burst of 1,000 answers taken by the store with and
// without the memory (one batch, as the scanner and the window write it), a burst of answers the
// memory already holds, and opening and reading a memory of 10,000 devices (the window's start).
//
// Usage: bench_device_memory [Google Benchmark options]

#include "store/device_memory.h"
#include "store/device_store.h"
#include "tests/support/device_records.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<DeviceRecord> Burst(int nFirst, int nCount) {
    std::vector<DeviceRecord> records;
    for (int i = 0; i < nCount; ++i) {
        records.push_back(NumberedDeviceRecord(nFirst + i, kReportAnswer));
    }
    return records;
}

/// A memory file of its own per benchmark, removed at the end.
class CBenchFolder {
public:
    explicit CBenchFolder(const char* pszName)
        : m_folder(fs::temp_directory_path() /
                   ("roamdock-bench-" + std::to_string(getpid()) + "-" + pszName)) {
        fs::remove_all(m_folder);
    }
    ~CBenchFolder() { fs::remove_all(m_folder); }
    std::string Path() const { return (m_folder / "devices.sqlite").string(); }
    void Clear() const { fs::remove_all(m_folder); }

private:
    fs::path m_folder;
};

/// The store takes each answer of the burst; then the memory, when given, takes the store's list
/// in one batch, as the scanner and the window write it.
void TakeBurst(DeviceStore& store, const std::vector<DeviceRecord>& burst, CDeviceMemory* pMemory) {
    for (const DeviceRecord& record : burst) {
        ApplyReport(store, record, nullptr);
    }
    if (pMemory != nullptr) {
        benchmark::DoNotOptimize(pMemory->Remember(CopyDevices(store)));
    }
}

/// 1,000 new devices: the store takes each answer; with range(0) = 1 the memory then takes the
/// store's list in one transaction.
void BM_BurstOfNewDevices(benchmark::State& state) {
    const bool bRemember = state.range(0) != 0;
    const std::vector<DeviceRecord> burst = Burst(0, 1000);
    CBenchFolder folder("burst");
    for (auto _ : state) {
        state.PauseTiming();
        folder.Clear();
        CDeviceMemory memory;
        memory.Open(folder.Path());
        DeviceStore store;
        state.ResumeTiming();
        TakeBurst(store, burst, bRemember ? &memory : nullptr);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

/// The same 1,000 devices answer again: every row is an update of a known device.
void BM_BurstOfKnownDevices(benchmark::State& state) {
    const bool bRemember = state.range(0) != 0;
    const std::vector<DeviceRecord> burst = Burst(0, 1000);
    CBenchFolder folder("known");
    CDeviceMemory memory;
    memory.Open(folder.Path());
    memory.Remember(burst);
    for (auto _ : state) {
        DeviceStore store;
        TakeBurst(store, burst, bRemember ? &memory : nullptr);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

/// What a start costs the memory: open (with its check of the file) and read every device.
void BM_OpenAndLoad(benchmark::State& state) {
    const int nDevices = static_cast<int>(state.range(0));
    CBenchFolder folder("load");
    {
        CDeviceMemory memory;
        memory.Open(folder.Path());
        for (int nFirst = 0; nFirst < nDevices; nFirst += 1000) {
            memory.Remember(Burst(nFirst, std::min(1000, nDevices - nFirst)));
        }
    }
    for (auto _ : state) {
        CDeviceMemory memory;
        memory.Open(folder.Path());
        benchmark::DoNotOptimize(memory.Load());
    }
    state.SetItemsProcessed(state.iterations() * nDevices);
}

/// Reading every device of an open memory.
void BM_Load(benchmark::State& state) {
    const int nDevices = static_cast<int>(state.range(0));
    CBenchFolder folder("read");
    CDeviceMemory memory;
    memory.Open(folder.Path());
    for (int nFirst = 0; nFirst < nDevices; nFirst += 1000) {
        memory.Remember(Burst(nFirst, std::min(1000, nDevices - nFirst)));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(memory.Load());
    }
    state.SetItemsProcessed(state.iterations() * nDevices);
}

} // namespace

BENCHMARK(BM_Load)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstOfNewDevices)->ArgName("remember")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstOfKnownDevices)->ArgName("remember")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndLoad)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
