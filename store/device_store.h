#pragma once
// The process-wide list of accepted devices between the discovery engine and the main dialog.
// Boost/std only: it builds and is tested without Qt.

#include "discovery/device_record.h"
#include "discovery/engine.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

/// At most this many devices are kept; reports of further addresses are dropped until one leaves.
constexpr size_t kMaxStoredDevices = 4096;

/// One sender may hold at most this many records of addresses other than its own; reports of
/// further addresses from it are dropped, so no single peer can fill the store.
constexpr size_t kMaxRecordsPerSender = 8;

/// What one report did to the store.
enum class StoreChange {
    Ignored,   ///< not an accepted vendor, or a goodbye of an id the store does not hold
    Unchanged, ///< the same device again (its reserved value is refreshed)
    Added,     ///< a new address
    Updated,   ///< a known address with changed texts; it keeps its place
    Removed,   ///< a goodbye removed the record
    Dropped,   ///< a new address while the store is full or its sender holds its share (or memory ran out)
    Refused,   ///< a change to a device that only the device itself may make
    Expired    ///< the device's announced time ran out (ExpireDevices)
};

/// One change, with the record as it is after an add or update, or as it was before a removal.
struct DeviceChange {
    StoreChange change = StoreChange::Ignored;
    DeviceRecord record{};
};

/// Told that the journal has something to take; runs on the reporting thread, outside the lock.
using StoreObserver = std::function<void()>;

/// A record with what the store knows of its reports.
struct StoredDevice {
    DeviceRecord record{};
    /// Who reported it: the device's own address, or the third host whose share it counts in.
    std::string strSource;
    /// The device answered from its own address: nobody else may change or remove it.
    bool bOwnAnswer = false;
    /// Heard by broadcast (or injected without an origin): it stays until the list is cleared.
    /// Otherwise it was heard by multicast only and goes at `expiry` unless it speaks again.
    bool bPinned = false;
    std::chrono::steady_clock::time_point expiry{};
};

/// Accepted devices in the order they were first accepted; at most one record per `ip`.
/// Every operation costs O(log n): records are kept by acceptance number and indexed by address
/// and by id.
struct DeviceStore {
    /// Acceptance number to record; the number only grows, so iteration is acceptance order and an
    /// update keeps a record's place.
    std::map<uint64_t, StoredDevice> m_records;
    std::unordered_map<std::string, uint64_t> m_byAddress;
    /// Several addresses may report one id; a goodbye removes the earliest accepted.
    std::unordered_map<std::string, std::set<uint64_t>> m_byId;
    uint64_t m_nNextNumber = 0;
    /// Set when a report was dropped because the store was full; cleared when it shrinks, so a
    /// flood writes one log line, not one per report.
    bool m_bFullLogged = false;
    /// Records each third-party sender holds (addresses other than its own).
    std::unordered_map<std::string, size_t> m_senderShares;
    /// Senders whose excess was logged once already, until the list is cleared.
    std::set<std::string> m_sharesLogged;
    /// Changes kept for a consumer on another thread (the window), while m_bJournal is on.
    std::deque<DeviceChange> m_journal;
    bool m_bJournal = false;
    /// Set when the journal had to be cut: the consumer must rebuild from a full copy.
    bool m_bJournalOverflow = false;
    /// Called once when the journal gains a change after the consumer last took it, so a consumer
    /// sleeps until there is work and is woken at most once per batch.
    StoreObserver m_fnObserver;
    bool m_bWakePending = false;
    /// Guards everything above. Taken inside the engine's g_findDeviceMutex on worker threads,
    /// alone on the main thread; never held while calling out of the store.
    std::mutex m_lock;
};

/// The process-wide store, created on first use.
DeviceStore& GetDeviceStore();

/// Sets the engine's configuration (log off, callback OnStoreFindDevice, interface refresh on)
/// and starts discovery. Always 0.
int StartDeviceStore(DeviceStore& store);

/// The engine callback: an answer or alive report merges, a goodbye removes by id, anything else is
/// ignored, under the rules of ApplyReport with the engine's CurrentReportOrigin(). Runs on
/// discovery threads against GetDeviceStore(). Always 0.
int OnStoreFindDevice(const DeviceRecord* record, int nPort);

/// The same dispatch against any store, saying what the report changed. With an origin, a record
/// belongs to its device: a report from another sender may add a new address (at most
/// kMaxRecordsPerSender per sender) and update what it added itself, but never change a device
/// whose own address answered; a goodbye counts only from the device's own address. A multicast
/// report (origin's nMaxAge > 0) keeps the device for that many seconds from `now`. Without an
/// origin (a report the program makes itself) the record is taken as the device's own, for good.
DeviceChange ApplyReport(DeviceStore& store, const DeviceRecord& record, const ReportOrigin* pOrigin,
                         std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

/// Removes every device whose time ran out by `now` (journalled as Expired); returns them.
std::vector<DeviceChange> ExpireDevices(DeviceStore& store, std::chrono::steady_clock::time_point now);

/// When the next device heard only by multicast runs out of time; nothing when none will.
std::optional<std::chrono::steady_clock::time_point> NextExpiry(DeviceStore& store);

/// Drops a record whose vendor is not ORBIT5, VANTRO or NEXLA (any letter case); otherwise updates
/// the same device or the same ip in place, or appends while fewer than kMaxStoredDevices are kept.
DeviceChange AddOrUpdateDevice(DeviceStore& store, const DeviceRecord& record);

/// Erases the earliest accepted record whose id equals strId (exact); later ones with that id stay.
DeviceChange RemoveDeviceById(DeviceStore& store, const std::string& strId);

/// Empties the store and its journal (an overflow mark included).
void ClearDevices(DeviceStore& store);

/// A copy of the records in acceptance order, taken under the lock; empty if the copy cannot be
/// allocated.
std::vector<DeviceRecord> CopyDevices(DeviceStore& store);

size_t CountDevices(DeviceStore& store);

/// The record kept for an address; false when there is none.
bool FindDeviceByAddress(DeviceStore& store, const std::string& strIp, DeviceRecord& record);

/// Starts or stops keeping a journal of Added, Updated and Removed changes (stopping empties it).
void SetChangeJournal(DeviceStore& store, bool bOn);

/// The observer woken when the journal gains a change; empty stops waking. It may still run once
/// after it was replaced, on a thread that copied it just before.
void SetChangeObserver(DeviceStore& store, StoreObserver fnObserver);

/// Takes the journal's changes, oldest first. `bOverflow` is set when changes were lost because
/// nobody took them in time; the caller then rebuilds from CopyDevices. Re-arms the observer.
std::vector<DeviceChange> TakeDeviceChanges(DeviceStore& store, bool& bOverflow);
