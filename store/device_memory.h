#pragma once
// Devices remembered between runs: one SQLite file per user, shared by the window, the scanner and
// the background watcher. No Qt, so every program links it.

#include "discovery/device_record.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

/// At most this many devices are remembered; the longest unseen go first.
constexpr size_t kMaxRememberedDevices = 10000;
/// A device unseen for this long is forgotten.
constexpr int64_t kRememberSeconds = 365 * 24 * 60 * 60;
/// Earlier addresses kept per device, newest first.
constexpr size_t kMaxEarlierAddresses = 8;
/// The file's layout; a file with a higher `user_version` is read, never written.
constexpr int kMemoryVersion = 1;

/// One remembered device. Times are seconds since the Unix epoch, UTC.
struct RememberedDevice {
    std::string strKey;     ///< who the device is (DeviceMemoryKey), never its address
    std::string strId;      ///< the device's own id (broadcast id or SSDP USN UUID); may be empty
    std::string strHost;    ///< the host name it reports
    std::string strName;    ///< the user's name for it; empty when not renamed
    std::string strIp;      ///< its current (last seen) address
    std::string strType;    ///< the device type the list shows (the record's product)
    std::string strVendor;  ///< the vendor it reports
    std::string strProduct; ///< the further product detail (the record's extra)
    std::string strVersion; ///< its firmware version
    int64_t nFirstSeen = 0;
    int64_t nLastSeen = 0;
    std::vector<std::string> earlierAddresses; ///< newest first, at most kMaxEarlierAddresses
    bool bNotify = false;                      ///< "notify me" for the watcher
    bool bAway = false;                        ///< a search ended without an answer from it
};

/// What remembering one answer did.
enum class MemoryEvent {
    New,   ///< never seen before
    Moved, ///< seen before at another address (`strWas`)
    Back,  ///< a search had ended without it; now it answered again
    Seen   ///< seen before at the same address
};

struct MemoryChange {
    MemoryEvent event = MemoryEvent::Seen;
    RememberedDevice device; ///< as it is after the change
    std::string strWas;      ///< the previous address of a moved device
};

/// How far the file can be used.
enum class MemoryState {
    Closed,   ///< not opened (or remembering is off)
    Ready,    ///< read and written
    ReadOnly, ///< made by a newer version: read, never written
    Unusable  ///< cannot be read or written (a symlink, no room, a folder we may not write)
};

/// The identity a record is remembered by: its own id, else its host name and device type.
/// Empty when the record has neither an id nor a host name (it cannot be told apart; not kept).
std::string DeviceMemoryKey(const DeviceRecord& record);

/// The file's place: `<data root>/Vantro/Roamdock/devices.sqlite`; the data root is $XDG_DATA_HOME,
/// else ~/.local/share. Empty when neither is known.
std::string DefaultDeviceMemoryPath();

/// The memory. Not thread-safe: one object per thread that uses it (SQLite's own locks serve
/// between objects and processes). Failures never throw: they leave the memory Unusable or
/// ReadOnly, say so once through the log, and the caller's search goes on.
class CDeviceMemory {
public:
    using LogSink = std::function<void(const std::string& strLine)>;
    using Clock = std::function<int64_t()>;

    CDeviceMemory();
    ~CDeviceMemory();
    CDeviceMemory(const CDeviceMemory&) = delete;
    CDeviceMemory& operator=(const CDeviceMemory&) = delete;

    /// Where lines for the user go, without the program's name (default: standard error, after
    /// "roamdock: "). Set before Open.
    void SetLog(LogSink fnLog);
    /// The clock of first and last seen and of the expiry (default: the system clock).
    void SetClock(Clock fnClock);

    /// Opens (or creates) the file: folder 0700, file 0600, never through a symlink. A damaged or
    /// foreign file is moved aside as `<path>.broken-<UTC time>` and a fresh one made.
    MemoryState Open(const std::string& strPath);
    MemoryState State() const { return m_state; }
    /// Why the memory is ReadOnly or Unusable, in a user's words; empty otherwise.
    const std::string& Problem() const { return m_strProblem; }

    /// Every remembered device, the most recently seen first.
    std::vector<RememberedDevice> Load();
    std::optional<RememberedDevice> Find(const std::string& strKey);

    /// Remembers the answers of one batch in one transaction: their texts, address and last seen.
    /// Returns what each did, in the batch's order (a key repeated in the batch counts once).
    /// Also forgets devices beyond the bounds (365 days unseen, more than 10,000).
    std::vector<MemoryChange> Remember(const std::vector<DeviceRecord>& records);
    /// A search ended: the remembered devices not in `answered` (keys) are away. Returns them.
    std::vector<RememberedDevice> MarkAway(const std::vector<std::string>& answered);

    /// The user's name for a device (empty clears it). False when the key is unknown or the write
    /// failed.
    bool Rename(const std::string& strKey, const std::string& strName);
    bool SetNotify(const std::string& strKey, bool bNotify);
    /// Forgets one device; false when the key is unknown.
    bool Forget(const std::string& strKey);
    /// Puts a forgotten device back as it was (Undo).
    bool Restore(const RememberedDevice& device);
    bool ForgetAll();

private:
    MemoryState OpenFile(bool bFresh);
    bool OpenConnection(int nFlags);
    /// Checks the file and makes its tables; false when it was moved aside or cannot be used.
    bool Prepare(bool bWritable);
    /// Every remembered device but those of `skippedKeys`, the most recently seen first.
    std::vector<RememberedDevice> LoadExcept(const std::set<std::string>& skippedKeys);
    int Exec(const char* pszSql);
    int ReadPragma(const char* pszSql, int64_t& nValue);
    void MoveAside(const std::string& strWhy);
    void Fail(MemoryState state, const std::string& strProblem);
    bool Writable();
    /// Ends a transaction begun with BEGIN IMMEDIATE: COMMIT after success, else ROLLBACK and one
    /// line for the user. True when committed.
    bool Commit(int nResult, const char* pszWhat);
    /// Forgets what lies beyond the bounds (inside the caller's transaction).
    int Bound(int64_t nNow);
    /// One statement on one device, in its own transaction: ?1 the key, ?2 strText, ?3 nValue.
    /// True when it changed a row.
    bool Change(const char* pszSql, const std::string& strKey, const std::string& strText, int64_t nValue,
                const char* pszWhat);
    void Close();

    sqlite3* m_pDb = nullptr;
    std::string m_strPath;
    MemoryState m_state = MemoryState::Closed;
    std::string m_strProblem;
    bool m_bWriteFailureTold = false;
    LogSink m_fnLog;
    Clock m_fnClock;
};

/// ISO 8601 in UTC with a "Z": 2026-12-13T19:30:05Z.
std::string FormatUtcTime(int64_t nSeconds);
