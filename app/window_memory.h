#pragma once
// The window's side of the remembered devices: the user's memory file, what it holds, and what this
// run learnt of each device (seen for the first time, moved, answered this search).

#include "store/device_memory.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

/// What a row shows beyond the store's record.
struct DeviceMemo {
    std::string strKey; ///< DeviceMemoryKey; empty when the device is not remembered
    QString strName;    ///< the user's name for it; empty when not renamed
    QString strWas;     ///< the address it had before it moved, learnt in this run
    int64_t nFirstSeen = 0;
    int64_t nLastSeen = 0;
    bool bNew = false;  ///< seen for the first time ever during this run
    bool bAway = false; ///< listed from the memory: no answer in this search (yet)
};

/// Whether two records hold the same texts.
bool SameRecordTexts(const DeviceRecord& left, const DeviceRecord& right);

/// The records of a search whose device it has not yet heard as they are now (by memory key; a
/// record without one is left out), each noted in `heard`: what a search remembers needs no second
/// write when the store hands the same answers in again.
std::vector<DeviceRecord> NewlyHeard(const std::vector<DeviceRecord>& records,
                                     std::map<std::string, DeviceRecord>& heard);

/// A remembered device as the record its row shows.
DeviceRecord RememberedRecord(const RememberedDevice& device);

/// When a device was last seen, in the user's local time and locale.
QString SeenTimeText(int64_t nSeconds);

class CWindowMemory {
public:
    /// Opens the file and reads what it holds; a failure leaves nothing remembered (see TakeProblem).
    void Open(const std::string& strPath, CDeviceMemory::Clock fnClock);
    bool IsWritable() const { return m_memory.State() == MemoryState::Ready; }
    /// Why nothing is remembered (or nothing more), the first time it is asked after the memory
    /// became unusable or read-only; empty otherwise.
    QString TakeProblem();

    /// The remembered devices, the most recently seen first; valid until the memory next changes.
    std::vector<const RememberedDevice*> Devices() const;
    const RememberedDevice* Find(const std::string& strKey) const;
    /// What a row of the device with `strKey` shows beyond its record (never away).
    DeviceMemo MemoOf(const std::string& strKey) const;
    /// The same for a device of Devices().
    DeviceMemo MemoOf(const RememberedDevice& device) const;

    /// A new search: no device has answered it yet.
    void StartSearch();
    /// Remembers, in one batch, the records that this search has not yet remembered as they are.
    void Remember(const std::vector<DeviceRecord>& records);
    /// The search is over: the remembered devices that did not answer are away.
    void EndSearch();

    /// The user's name for the device; the first name given also turns "notify me" on.
    bool Rename(const std::string& strKey, const QString& strName);
    /// "Notify me": the watcher tells this device's moves and departures.
    bool SetNotify(const std::string& strKey, bool bNotify);
    /// Forgets a device and keeps it for Undo; false when it is not remembered.
    bool Forget(const std::string& strKey);
    /// The last device forgotten, until Undo or the next Forget.
    const std::optional<RememberedDevice>& Forgotten() const { return m_forgotten; }
    /// Puts the last device forgotten back as it was; false when there is none or it failed.
    bool Undo();

private:
    CDeviceMemory m_memory;
    std::unordered_map<std::string, RememberedDevice> m_devices;
    /// Devices first seen during this run, and the earlier address of those that moved.
    std::set<std::string> m_new;
    std::map<std::string, QString> m_was;
    /// What this search remembered of each device that answered it.
    std::map<std::string, DeviceRecord> m_answered;
    std::optional<RememberedDevice> m_forgotten;
    bool m_bProblemTold = false;
};
