#include "store/device_store.h"

#include "discovery/device_text.h"
#include "discovery/engine.h"
#include "discovery/engine_control.h"
#include "discovery/port67_client.h"
#include "discovery/search_thread.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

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
/// Returns the observer to wake once the lock is released, or an empty one.
StoreObserver Journal(DeviceStore& store, const DeviceChange& change) {
    if (!store.m_bJournal) {
        return {};
    }
    if (!store.m_bJournalOverflow) {
        if (store.m_journal.size() >= kMaxJournal) {
            store.m_journal.clear();
            store.m_bJournalOverflow = true;
        } else {
            try {
                store.m_journal.push_back(change);
            } catch (const std::bad_alloc&) {
                store.m_journal.clear();
                store.m_bJournalOverflow = true;
            }
        }
    }
    if (store.m_bWakePending || !store.m_fnObserver) {
        return {};
    }
    try {
        StoreObserver fnWake = store.m_fnObserver;
        store.m_bWakePending = true;
        return fnWake;
    } catch (const std::bad_alloc&) {
        return {}; // the next change tries again
    }
}

/// Outside the lock: wakes the consumer, if the change asked for it.
void Wake(const StoreObserver& fnWake) {
    if (fnWake) {
        fnWake();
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

/// Under the lock: the record no longer counts in its third-party sender's share.
void ReleaseShare(DeviceStore& store, const StoredDevice& stored) {
    if (stored.strSource == RecordText(stored.record.ip)) {
        return;
    }
    const auto shareIt = store.m_senderShares.find(stored.strSource);
    if (shareIt != store.m_senderShares.end() && --shareIt->second == 0) {
        store.m_senderShares.erase(shareIt);
    }
}

/// Under the lock: takes a record out of all containers.
void EraseRecord(DeviceStore& store, std::map<uint64_t, StoredDevice>::iterator it) {
    ReleaseShare(store, it->second);
    store.m_byAddress.erase(RecordText(it->second.record.ip));
    UnindexId(store, RecordText(it->second.record.id), it->first);
    store.m_records.erase(it);
    store.m_bFullLogged = false;
}

/// Under the lock: the device lives on for the report's max-age, or for good once heard by
/// broadcast or injected without an origin.
void Renew(StoredDevice& stored, const ReportOrigin* pOrigin, std::chrono::steady_clock::time_point now) {
    if (pOrigin == nullptr || pOrigin->nMaxAge <= 0) {
        stored.bPinned = true;
    } else if (!stored.bPinned) {
        stored.expiry = now + std::chrono::seconds(pOrigin->nMaxAge);
    }
}

/// Removes a record found under `guard`, journals the removal and wakes the consumer once the lock
/// is released.
DeviceChange RemoveRecord(DeviceStore& store, std::unique_lock<std::mutex>& guard,
                          std::map<uint64_t, StoredDevice>::iterator recordIt) {
    const DeviceChange result{StoreChange::Removed, recordIt->second.record};
    EraseRecord(store, recordIt);
    const StoreObserver fnWake = Journal(store, result);
    guard.unlock();
    Wake(fnWake);
    return result;
}

/// A goodbye: without an origin the earliest record with the id goes; with one, only the record
/// at the sender's own address, and only when it carries that id.
DeviceChange RemoveReported(DeviceStore& store, const DeviceRecord& record, const ReportOrigin* pOrigin) {
    const std::string strId = RecordText(record.id);
    if (pOrigin == nullptr) {
        return RemoveDeviceById(store, strId);
    }
    DeviceChange result;
    result.record = record;
    std::unique_lock<std::mutex> guard(store.m_lock);
    const auto addressIt = store.m_byAddress.find(pOrigin->strFromIP);
    if (addressIt == store.m_byAddress.end()) {
        return result;
    }
    const auto recordIt = store.m_records.find(addressIt->second);
    if (RecordText(recordIt->second.record.id) != strId) {
        return result;
    }
    return RemoveRecord(store, guard, recordIt);
}

/// The merge of an answer or alive report; see ApplyReport.
DeviceChange MergeReport(DeviceStore& store, const DeviceRecord& record, const ReportOrigin* pOrigin,
                         std::chrono::steady_clock::time_point now) {
    DeviceChange result;
    result.record = record;
    if (!IsAcceptedVendor(record)) {
        return result;
    }
    const std::string strIp = RecordText(record.ip);
    const std::string strSource = pOrigin != nullptr ? pOrigin->strFromIP : strIp;
    const bool bOwn = strSource == strIp;
    bool bLogFull = false;
    bool bLogShare = false;
    StoreObserver fnWake;
    // Under the lock; the wake and the log lines come after it.
    const auto apply = [&] {
        std::lock_guard<std::mutex> guard(store.m_lock);
        try {
            const auto addressIt = store.m_byAddress.find(strIp);
            if (addressIt != store.m_byAddress.end()) {
                StoredDevice& known = store.m_records.at(addressIt->second);
                // Another host speaks for this address: only about a device it added itself and
                // that never answered for itself.
                if (!bOwn && (known.bOwnAnswer || known.strSource != strSource)) {
                    result.change = StoreChange::Refused;
                    result.record = known.record;
                    return;
                }
                if (bOwn && !known.bOwnAnswer) {
                    // The device speaks for itself now: the third host's claim ends here.
                    ReleaseShare(store, known);
                    known.strSource = strSource;
                    known.bOwnAnswer = true;
                }
                Renew(known, pOrigin, now);
                if (IsSameDevice(&known.record, &record)) {
                    known.record.reservedValue = record.reservedValue;
                    result.change = StoreChange::Unchanged;
                    result.record = known.record;
                    return;
                }
                // Same address, changed texts: the device keeps its place in the list.
                const std::string strOldId = RecordText(known.record.id);
                const std::string strNewId = RecordText(record.id);
                if (strOldId != strNewId) {
                    store.m_byId[strNewId].insert(addressIt->second);
                    UnindexId(store, strOldId, addressIt->second);
                }
                AssignDevice(&known.record, &record);
                result.change = StoreChange::Updated;
                result.record = known.record;
                fnWake = Journal(store, result);
                return;
            }
            const auto shareIt = store.m_senderShares.find(strSource);
            if (!bOwn && shareIt != store.m_senderShares.end() && shareIt->second >= kMaxRecordsPerSender) {
                result.change = StoreChange::Dropped;
                // One line per sender; the set of senders logged is bounded like the store.
                if (store.m_sharesLogged.size() < kMaxStoredDevices) {
                    bLogShare = store.m_sharesLogged.insert(strSource).second;
                }
            } else if (store.m_records.size() >= kMaxStoredDevices) {
                result.change = StoreChange::Dropped;
                bLogFull = !store.m_bFullLogged;
                store.m_bFullLogged = true;
            } else {
                const uint64_t nNumber = store.m_nNextNumber;
                StoredDevice stored;
                stored.record = record;
                stored.strSource = strSource;
                stored.bOwnAnswer = bOwn && pOrigin != nullptr;
                Renew(stored, pOrigin, now);
                const auto recordIt = store.m_records.emplace(nNumber, stored).first;
                try {
                    store.m_byAddress.emplace(strIp, nNumber);
                    store.m_byId[RecordText(record.id)].insert(nNumber);
                    if (!bOwn) {
                        ++store.m_senderShares[strSource];
                    }
                } catch (const std::bad_alloc&) {
                    // Take the half-indexed record out again, so the indexes always agree.
                    store.m_byAddress.erase(strIp);
                    UnindexId(store, RecordText(record.id), nNumber);
                    store.m_records.erase(recordIt);
                    throw;
                }
                ++store.m_nNextNumber;
                result.change = StoreChange::Added;
                fnWake = Journal(store, result);
            }
        } catch (const std::bad_alloc&) {
            // Out of memory: the report is dropped, the list stays as it was.
            result.change = StoreChange::Dropped;
        }
    };
    apply();
    Wake(fnWake);
    if (bLogFull) {
        std::fprintf(stderr, "roamdock: device list full (%zu devices); further devices are ignored\n",
                     kMaxStoredDevices);
    }
    if (bLogShare) {
        std::fprintf(stderr,
                     "roamdock: %s reported more than %zu devices at other addresses; its further reports "
                     "of other addresses are ignored\n",
                     EscapeControlText(strSource).c_str(), kMaxRecordsPerSender);
    }
    return result;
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
    ApplyReport(GetDeviceStore(), *record, CurrentReportOrigin());
    return 0;
}

DeviceChange ApplyReport(DeviceStore& store, const DeviceRecord& record, const ReportOrigin* pOrigin,
                         std::chrono::steady_clock::time_point now) {
    DeviceRecord device;
    std::memcpy(&device, &record, sizeof(device));
    switch (device.type) {
    case kReportAnswer:
    case kReportAlive:
        return MergeReport(store, device, pOrigin, now);
    case kReportByeBye:
        return RemoveReported(store, device, pOrigin);
    default:
        return DeviceChange{StoreChange::Ignored, device};
    }
}

DeviceChange AddOrUpdateDevice(DeviceStore& store, const DeviceRecord& record) {
    return MergeReport(store, record, nullptr, std::chrono::steady_clock::now());
}

std::vector<DeviceChange> ExpireDevices(DeviceStore& store, std::chrono::steady_clock::time_point now) {
    std::vector<DeviceChange> expired;
    StoreObserver fnWake;
    std::unique_lock<std::mutex> guard(store.m_lock);
    for (auto it = store.m_records.begin(); it != store.m_records.end();) {
        if (it->second.bPinned || it->second.expiry > now) {
            ++it;
            continue;
        }
        const DeviceChange change{StoreChange::Expired, it->second.record};
        const auto next = std::next(it);
        EraseRecord(store, it);
        it = next;
        if (StoreObserver fnJournalWake = Journal(store, change)) {
            fnWake = std::move(fnJournalWake);
        }
        try {
            expired.push_back(change);
        } catch (const std::bad_alloc&) {
            // The journal still has it; only the caller's own account is short.
        }
    }
    guard.unlock();
    Wake(fnWake);
    return expired;
}

std::optional<std::chrono::steady_clock::time_point> NextExpiry(DeviceStore& store) {
    std::lock_guard<std::mutex> guard(store.m_lock);
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const auto& entry : store.m_records) {
        if (!entry.second.bPinned && (!next || entry.second.expiry < *next)) {
            next = entry.second.expiry;
        }
    }
    return next;
}

DeviceChange RemoveDeviceById(DeviceStore& store, const std::string& strId) {
    DeviceChange result;
    std::unique_lock<std::mutex> guard(store.m_lock);
    const auto idIt = store.m_byId.find(strId);
    if (idIt == store.m_byId.end() || idIt->second.empty()) {
        std::memset(&result.record, 0, sizeof(result.record));
        CopyRecordText(result.record.id, strId);
        return result;
    }
    const auto recordIt = store.m_records.find(*idIt->second.begin());
    return RemoveRecord(store, guard, recordIt);
}

void ClearDevices(DeviceStore& store) {
    std::lock_guard<std::mutex> guard(store.m_lock);
    store.m_records.clear();
    store.m_byAddress.clear();
    store.m_byId.clear();
    store.m_bFullLogged = false;
    store.m_senderShares.clear();
    store.m_sharesLogged.clear();
    store.m_journal.clear();
    store.m_bJournalOverflow = false;
    store.m_bWakePending = false;
}

std::vector<DeviceRecord> CopyDevices(DeviceStore& store) {
    std::lock_guard<std::mutex> guard(store.m_lock);
    try {
        std::vector<DeviceRecord> records;
        records.reserve(store.m_records.size());
        for (const auto& entry : store.m_records) {
            records.push_back(entry.second.record);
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
    record = store.m_records.at(it->second).record;
    return true;
}

void SetChangeJournal(DeviceStore& store, bool bOn) {
    std::lock_guard<std::mutex> guard(store.m_lock);
    store.m_bJournal = bOn;
    store.m_journal.clear();
    store.m_bJournalOverflow = false;
    store.m_bWakePending = false;
}

void SetChangeObserver(DeviceStore& store, StoreObserver fnObserver) {
    std::lock_guard<std::mutex> guard(store.m_lock);
    store.m_fnObserver = std::move(fnObserver);
    store.m_bWakePending = false;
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
    store.m_bWakePending = false;
    return changes;
}
