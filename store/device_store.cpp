#include "store/device_store.h"

#include "discovery/engine.h"
#include "discovery/engine_control.h"
#include "discovery/port67_client.h"
#include "discovery/search_thread.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const AcceptedVendors[] = {"ORBIT5", "VANTRO", "NEXLA"};

/// The journal keeps at most this many changes; beyond it the consumer rebuilds from a copy.
constexpr size_t kMaxJournal = 2 * kMaxStoredDevices;

bool IsAcceptedVendor(const DeviceRecord& record) {
    char szVendor[32] = {};
    std::memcpy(szVendor, record.vendor, strnlen(record.vendor, sizeof(szVendor) - 1));
    for (char& c : szVendor) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    // Seven characters reach past every name's terminator, so a longer vendor never matches.
    for (const char* pszName : AcceptedVendors) {
        if (std::strncmp(szVendor, pszName, 7) == 0) {
            return true;
        }
    }
    return false;
}

/// Under the lock. A journal that cannot grow is marked cut, never left silently incomplete.
void Journal(DeviceStore& store, const DeviceChange& change) {
    if (!store.m_bJournal || store.m_bJournalOverflow) {
        return;
    }
    if (store.m_journal.size() >= kMaxJournal) {
        store.m_journal.clear();
        store.m_bJournalOverflow = true;
        return;
    }
    try {
        store.m_journal.push_back(change);
    } catch (const std::bad_alloc&) {
        store.m_journal.clear();
        store.m_bJournalOverflow = true;
    }
}

/// Under the lock: record `nNumber` no longer carries `strId`; an id left with no record goes.
void UnindexId(DeviceStore& store, const std::string& strId, uint64_t nNumber) {
    const auto idIt = store.m_byId.find(strId);
    if (idIt != store.m_byId.end()) {
        idIt->second.erase(nNumber);
        if (idIt->second.empty()) {
            store.m_byId.erase(idIt);
        }
    }
}

/// Under the lock: takes a record out of all three containers.
void EraseRecord(DeviceStore& store, std::map<uint64_t, DeviceRecord>::iterator it) {
    store.m_byAddress.erase(RecordText(it->second.ip));
    UnindexId(store, RecordText(it->second.id), it->first);
    store.m_records.erase(it);
    store.m_bFullLogged = false;
}

} // namespace

DeviceStore& GetDeviceStore() {
    // Intentionally never destroyed: a discovery thread may still report during process exit.
    static DeviceStore* pStore = new DeviceStore;
    return *pStore;
}

int StartDeviceStore(DeviceStore& store) {
    (void)store; // the engine reports into GetDeviceStore(), which is this store
    g_bLogEnable = false;
    std::memset(g_szLogPath, 0, sizeof(g_szLogPath));
    g_pfnFindDevice = OnStoreFindDevice;
    g_bRefreshInterfaces = true;
    // The window holds no capability of its own: the broadcast search runs through the small
    // helper that does.
    g_pfnStartPort67Relay = StartPort67Helper;
    StartSearchDevice();
    return 0;
}

int OnStoreFindDevice(const DeviceRecord* record, int nPort) {
    (void)nPort;
    ApplyReport(GetDeviceStore(), *record);
    return 0;
}

DeviceChange ApplyReport(DeviceStore& store, const DeviceRecord& record) {
    DeviceRecord device;
    std::memcpy(&device, &record, sizeof(device));
    switch (device.type) {
    case kReportAnswer:
    case kReportAlive:
        return AddOrUpdateDevice(store, device);
    case kReportByeBye:
        return RemoveDeviceById(store, RecordText(device.id));
    default:
        return DeviceChange{StoreChange::Ignored, device};
    }
}

DeviceChange AddOrUpdateDevice(DeviceStore& store, const DeviceRecord& record) {
    DeviceChange result;
    result.record = record;
    if (!IsAcceptedVendor(record)) {
        return result;
    }
    bool bLogFull = false;
    {
        std::lock_guard<std::mutex> guard(store.m_lock);
        const std::string strIp = RecordText(record.ip);
        try {
            const auto addressIt = store.m_byAddress.find(strIp);
            if (addressIt != store.m_byAddress.end()) {
                DeviceRecord& known = store.m_records.at(addressIt->second);
                if (IsSameDevice(&known, &record)) {
                    known.reservedValue = record.reservedValue;
                    result.change = StoreChange::Unchanged;
                    result.record = known;
                    return result;
                }
                // Same address, changed texts: the device keeps its place in the list.
                const std::string strOldId = RecordText(known.id);
                const std::string strNewId = RecordText(record.id);
                if (strOldId != strNewId) {
                    store.m_byId[strNewId].insert(addressIt->second);
                    UnindexId(store, strOldId, addressIt->second);
                }
                AssignDevice(&known, &record);
                result.change = StoreChange::Updated;
                result.record = known;
                Journal(store, result);
                return result;
            }
            if (store.m_records.size() >= kMaxStoredDevices) {
                result.change = StoreChange::Dropped;
                bLogFull = !store.m_bFullLogged;
                store.m_bFullLogged = true;
            } else {
                const uint64_t nNumber = store.m_nNextNumber;
                const auto recordIt = store.m_records.emplace(nNumber, record).first;
                try {
                    store.m_byAddress.emplace(strIp, nNumber);
                    store.m_byId[RecordText(record.id)].insert(nNumber);
                } catch (const std::bad_alloc&) {
                    // Take the half-indexed record out again, so the indexes always agree.
                    EraseRecord(store, recordIt);
                    throw;
                }
                ++store.m_nNextNumber;
                result.change = StoreChange::Added;
                Journal(store, result);
            }
        } catch (const std::bad_alloc&) {
            // Out of memory: the report is dropped, the list stays as it was.
            result.change = StoreChange::Dropped;
        }
    }
    if (bLogFull) {
        std::fprintf(stderr, "roamdock: device list full (%zu devices); further devices are ignored\n",
                     kMaxStoredDevices);
    }
    return result;
}

DeviceChange RemoveDeviceById(DeviceStore& store, const std::string& strId) {
    DeviceChange result;
    std::lock_guard<std::mutex> guard(store.m_lock);
    const auto idIt = store.m_byId.find(strId);
    if (idIt == store.m_byId.end() || idIt->second.empty()) {
        std::memset(&result.record, 0, sizeof(result.record));
        CopyRecordText(result.record.id, strId);
        return result;
    }
    const auto recordIt = store.m_records.find(*idIt->second.begin());
    result.change = StoreChange::Removed;
    result.record = recordIt->second;
    EraseRecord(store, recordIt);
    Journal(store, result);
    return result;
}

void ClearDevices(DeviceStore& store) {
    std::lock_guard<std::mutex> guard(store.m_lock);
    store.m_records.clear();
    store.m_byAddress.clear();
    store.m_byId.clear();
    store.m_bFullLogged = false;
    store.m_journal.clear();
    store.m_bJournalOverflow = false;
}

std::vector<DeviceRecord> CopyDevices(DeviceStore& store) {
    std::lock_guard<std::mutex> guard(store.m_lock);
    try {
        std::vector<DeviceRecord> records;
        records.reserve(store.m_records.size());
        for (const auto& entry : store.m_records) {
            records.push_back(entry.second);
        }
        return records;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

size_t CountDevices(DeviceStore& store) {
    std::lock_guard<std::mutex> guard(store.m_lock);
    return store.m_records.size();
}

bool FindDeviceByAddress(DeviceStore& store, const std::string& strIp, DeviceRecord& record) {
    std::lock_guard<std::mutex> guard(store.m_lock);
    const auto it = store.m_byAddress.find(strIp);
    if (it == store.m_byAddress.end()) {
        return false;
    }
    record = store.m_records.at(it->second);
    return true;
}

void SetChangeJournal(DeviceStore& store, bool bOn) {
    std::lock_guard<std::mutex> guard(store.m_lock);
    store.m_bJournal = bOn;
    store.m_journal.clear();
    store.m_bJournalOverflow = false;
}

std::vector<DeviceChange> TakeDeviceChanges(DeviceStore& store, bool& bOverflow) {
    std::lock_guard<std::mutex> guard(store.m_lock);
    bOverflow = store.m_bJournalOverflow;
    store.m_bJournalOverflow = false;
    std::vector<DeviceChange> changes;
    try {
        changes.assign(store.m_journal.begin(), store.m_journal.end());
    } catch (const std::bad_alloc&) {
        bOverflow = true;
        changes.clear();
    }
    store.m_journal.clear();
    return changes;
}
