// One of two processes writing the same memory at once: PATH NAME BATCHES. Exits 1 when a batch
// was not remembered whole; anything the memory says goes to standard error.

#include "store/device_memory.h"

#include "tests/support/device_records.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    const std::string strName = argv[2];
    const int nBatches = std::stoi(argv[3]);
    for (int nBatch = 0; nBatch < nBatches; ++nBatch) {
        // Opened anew for every batch, as every scanner run opens it: opening races with the other
        // process's writes as well as writing does.
        CDeviceMemory memory;
        if (memory.Open(argv[1]) != MemoryState::Ready) {
            return 1;
        }
        std::vector<DeviceRecord> batch;
        for (int i = 0; i < 5; ++i) {
            const std::string strId = strName + "-" + std::to_string(nBatch) + "-" + std::to_string(i);
            batch.push_back(
                MakeDeviceRecord({strId, "10.0.0.1", "pocket", "RD-300", "VANTRO"}, kReportAnswer));
        }
        if (memory.Remember(batch).size() != batch.size()) {
            return 1;
        }
        memory.Load();
    }
    return 0;
}
