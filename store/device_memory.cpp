/*
 * Keeps a per-user SQLite file of devices seen on the network and turns each batch of discovery
 * records into New, Moved, Back or Seen events. Open makes the folder and file with private modes,
 * then checks the file's marks and index in Prepare; a damaged or foreign file is renamed aside
 * and OpenFile tries exactly once more on a fresh file. The resulting MemoryState decides what
 * later calls may do: Ready allows writes, ReadOnly allows Load, Find and MarkAway's listing, and
 * Unusable returns nothing. Each write runs inside BEGIN IMMEDIATE and ends in Commit, which
 * reports a failure once and leaves the state as it was, so a later batch can still succeed.
 */
#include "store/device_memory.h"

#include <sqlite3.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

namespace {

/// "Roam": tells our file from another program's SQLite file.
constexpr int kApplicationId = 0x526F616D;
/// Long enough for a scanner's whole batch, short enough that a stuck peer is reported.
constexpr int kBusyTimeoutMs = 10000;

// The order here is the column order ReadDevice reads by index (0 to 13), and Prepare's probe
// selects these columns to prove the file has them.
constexpr char kColumns[] = "key, id, host, name, ip, type, vendor, product, version, first_seen, last_seen, "
                            "addresses, notify, away";

// The key is the primary key of a table without rowid, so the table itself is ordered by key; the
// last_seen index serves Bound's trim and Prepare's comparison of the two trees.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS devices ("
    " key TEXT PRIMARY KEY NOT NULL, id TEXT NOT NULL, host TEXT NOT NULL, name TEXT NOT NULL DEFAULT '',"
    " ip TEXT NOT NULL, type TEXT NOT NULL, vendor TEXT NOT NULL, product TEXT NOT NULL,"
    " version TEXT NOT NULL, first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL,"
    " addresses TEXT NOT NULL DEFAULT '', notify INTEGER NOT NULL DEFAULT 0, away INTEGER NOT NULL DEFAULT 0"
    ") WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS devices_by_last_seen ON devices (last_seen);";

/// One prepared statement, finalized on every path.
class CStatement {
public:
    // A failed prepare is kept in m_nPrepare and comes back from Step, so callers see a single
    // error path.
    CStatement(sqlite3* pDb, const char* pszSql) {
        m_nPrepare = sqlite3_prepare_v2(pDb, pszSql, -1, &m_pStmt, nullptr);
    }
    // sqlite3_finalize on a null statement does nothing, so a failed prepare needs no special case
    // here.
    ~CStatement() { sqlite3_finalize(m_pStmt); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool Ok() const { return m_nPrepare == SQLITE_OK && m_pStmt != nullptr; }
    int PrepareResult() const { return m_nPrepare; }
    CStatement& Bind(int nIndex, const std::string& strValue) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as JoinAddresses'
        // result may be bound.
        sqlite3_bind_text(m_pStmt, nIndex, strValue.data(), static_cast<int>(strValue.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    CStatement& Bind(int nIndex, int64_t nValue) {
        sqlite3_bind_int64(m_pStmt, nIndex, nValue);
        return *this;
    }
    /// SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return Ok() ? sqlite3_step(m_pStmt) : m_nPrepare; }
    // Clearing the bindings as well as resetting stops a value from one row carrying over into the
    // next loop pass.
    void Reset() {
        sqlite3_reset(m_pStmt);
        sqlite3_clear_bindings(m_pStmt);
    }
    // The text pointer is fetched before the byte count, which is the order SQLite requires; a
    // NULL column becomes an empty string.
    std::string Text(int nColumn) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_pStmt, nColumn));
        return p == nullptr ? std::string()
                            : std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_pStmt, nColumn)));
    }
    int64_t Int(int nColumn) const { return sqlite3_column_int64(m_pStmt, nColumn); }

private:
    sqlite3_stmt* m_pStmt = nullptr;
    int m_nPrepare = SQLITE_ERROR;
};

// Extended result codes are switched on in OpenConnection, so the low byte is masked off to reach
// the primary code.
bool IsDamage(int nResult) {
    const int nPrimary = nResult & 0xFF;
    return nPrimary == SQLITE_CORRUPT || nPrimary == SQLITE_NOTADB;
}

// Splits on single spaces and drops empty pieces, keeping at most kMaxEarlierAddresses: "a  b"
// yields "a" at 0, skips the empty piece at 2, and yields "b" at 3.
std::vector<std::string> SplitAddresses(const std::string& strText) {
    std::vector<std::string> addresses;
    for (size_t nStart = 0; nStart < strText.size() && addresses.size() < kMaxEarlierAddresses;) {
        const size_t nEnd = std::min(strText.find(' ', nStart), strText.size());
        if (nEnd > nStart) {
            addresses.push_back(strText.substr(nStart, nEnd - nStart));
        }
        nStart = nEnd + 1;
    }
    return addresses;
}

// The inverse of SplitAddresses: addresses joined by one space, with no leading or trailing space.
std::string JoinAddresses(const std::vector<std::string>& addresses) {
    std::string strText;
    for (const std::string& strAddress : addresses) {
        strText += (strText.empty() ? "" : " ") + strAddress;
    }
    return strText;
}

/// Reads a row selected with kColumns.
RememberedDevice ReadDevice(const CStatement& row) {
    RememberedDevice device;
    device.strKey = row.Text(0);
    device.strId = row.Text(1);
    device.strHost = row.Text(2);
    device.strName = row.Text(3);
    device.strIp = row.Text(4);
    device.strType = row.Text(5);
    device.strVendor = row.Text(6);
    device.strProduct = row.Text(7);
    device.strVersion = row.Text(8);
    device.nFirstSeen = row.Int(9);
    device.nLastSeen = row.Int(10);
    // Earlier addresses live in one text column as JoinAddresses wrote them.
    device.earlierAddresses = SplitAddresses(row.Text(11));
    device.bNotify = row.Int(12) != 0;
    device.bAway = row.Int(13) != 0;
    return device;
}

/// `nSeconds` in UTC as strftime's `pszFormat` writes it.
std::string UtcText(int64_t nSeconds, const char* pszFormat) {
    // gmtime_r keeps this from sharing the static buffer used by gmtime.
    const time_t t = nSeconds;
    tm parts{};
    gmtime_r(&t, &parts);
    char szText[32];
    // Both formats used here produce at most 20 characters, well within the 32-byte buffer.
    std::strftime(szText, sizeof(szText), pszFormat, &parts);
    return szText;
}

/// The moment in a file name: no colons.
std::string UtcStamp(int64_t nSeconds) {
    return UtcText(nSeconds, "%Y%m%dT%H%M%SZ");
}

// lstat, so a dangling symbolic link still counts as present and is never overwritten.
bool Exists(const std::string& strPath) {
    struct stat info {};
    return lstat(strPath.c_str(), &info) == 0;
}

/// Makes each missing folder of `strFolder` (0700); the last one is made 0700 when it is ours.
bool MakePrivateFolder(const std::string& strFolder, std::string& strError) {
    // Starting the search at 1 skips the root slash: "/a/b" makes "/a" and then "/a/b". An
    // existing part fails with EEXIST, which is accepted. For a file directly under "/", the
    // folder is empty, so the lstat below fails.
    for (size_t nSlash = strFolder.find('/', 1);; nSlash = strFolder.find('/', nSlash + 1)) {
        const std::string strPart = strFolder.substr(0, nSlash);
        if (!strPart.empty() && mkdir(strPart.c_str(), 0700) != 0 && errno != EEXIST) {
            strError = "cannot make " + strPart + ": " + std::strerror(errno);
            return false;
        }
        if (nSlash == std::string::npos) {
            break;
        }
    }
    struct stat info {};
    // lstat rather than stat, so a symbolic link in place of the last folder is refused.
    if (lstat(strFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        strError = strFolder + " is not a folder";
        return false;
    }
    // Only a folder this user owns is tightened; a folder that belongs to someone else is left as
    // it is.
    if (info.st_uid == geteuid() && (info.st_mode & 077) != 0) {
        chmod(strFolder.c_str(), 0700); // a read-only folder refuses; the file's own checks follow
    }
    return true;
}

} // namespace

// Example: an empty id, host "cam1" and product "X" give "cam1/X"; a non-empty id is used alone,
// whatever the host.
std::string DeviceMemoryKey(const DeviceRecord& record) {
    const std::string strId = RecordText(record.id);
    if (!strId.empty()) {
        return strId;
    }
    const std::string strHost = RecordText(record.host);
    return strHost.empty() ? std::string() : strHost + "/" + RecordText(record.product);
}

std::string DefaultDeviceMemoryPath() {
    std::string strRoot;
    // A relative XDG_DATA_HOME is ignored, so the path is always absolute or empty, and Open
    // refuses an empty path.
    if (const char* pszXdg = std::getenv("XDG_DATA_HOME"); pszXdg != nullptr && pszXdg[0] == '/') {
        strRoot = pszXdg;
    } else if (const char* pszHome = std::getenv("HOME"); pszHome != nullptr && pszHome[0] != '\0') {
        strRoot = std::string(pszHome) + "/.local/share";
    } else {
        return std::string();
    }
    return strRoot + "/Vantro/Roamdock/devices.sqlite";
}

std::string FormatUtcTime(int64_t nSeconds) {
    return UtcText(nSeconds, "%Y-%m-%dT%H:%M:%SZ");
}

// Default log and clock, so an object works before SetLog or SetClock is called.
CDeviceMemory::CDeviceMemory()
    : m_fnLog([](const std::string& strLine) { std::fprintf(stderr, "roamdock: %s\n", strLine.c_str()); }),
      m_fnClock([] { return ::time(nullptr); }) {}

CDeviceMemory::~CDeviceMemory() {
    Close();
}

void CDeviceMemory::SetLog(LogSink fnLog) {
    m_fnLog = std::move(fnLog);
}

void CDeviceMemory::SetClock(Clock fnClock) {
    m_fnClock = std::move(fnClock);
}

// Also reached from OpenConnection, MoveAside and error paths; clearing m_pDb makes a second call
// do nothing.
void CDeviceMemory::Close() {
    if (m_pDb != nullptr) {
        sqlite3_close_v2(m_pDb);
        m_pDb = nullptr;
    }
}

// Open clears m_strProblem, so each Open can log one line; Commit also sets m_strProblem, which
// then keeps Fail quiet.
void CDeviceMemory::Fail(MemoryState state, const std::string& strProblem) {
    // Said once: a batch that fails again later stays quiet.
    if (m_strProblem.empty()) {
        m_fnLog(strProblem);
    }
    m_strProblem = strProblem;
    m_state = state;
}

// State and problem are reset before the checks, so a reopened object does not keep an older
// failure.
MemoryState CDeviceMemory::Open(const std::string& strPath) {
    Close();
    m_strPath = strPath;
    m_state = MemoryState::Closed;
    m_strProblem.clear();
    if (strPath.empty() || strPath[0] != '/') {
        Fail(MemoryState::Unusable,
             "devices cannot be remembered: there is no data folder ($HOME is not set)");
        return m_state;
    }
    std::string strError;
    // The folder is everything before the last slash.
    if (!MakePrivateFolder(strPath.substr(0, strPath.rfind('/')), strError)) {
        Fail(MemoryState::Unusable, "devices cannot be remembered: " + strError);
        return m_state;
    }
    return OpenFile(false);
}

MemoryState CDeviceMemory::OpenFile(bool bFresh) {
    // Made here, not by SQLite, so its mode is 0600 whatever the umask, and never through a link.
    const int fd = open(m_strPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // open failed: the reason in errno picks between refusing a link, a read-only listing and
    // Unusable.
    if (fd < 0) {
        const int nError = errno;
        // With O_NOFOLLOW, ELOOP means the last part of the path is a symbolic link.
        if (nError == ELOOP) {
            Fail(MemoryState::Unusable, "devices cannot be remembered: " + m_strPath +
                                            " is a symbolic link, which is never followed");
            return m_state;
        }
        // Prepare(false) succeeds only for a file marked as this program's, or for one written by
        // a newer version, so an empty or foreign file in a read-only folder is still Unusable.
        if (nError == EACCES || nError == EROFS || nError == EPERM) {
            // A folder we may only read: what is there is still listed.
            if (Exists(m_strPath) && OpenConnection(SQLITE_OPEN_READONLY) && Prepare(false)) {
                Fail(MemoryState::ReadOnly, "devices cannot be remembered: " + m_strPath +
                                                " cannot be written (" + std::strerror(nError) + ")");
                return m_state;
            }
        }
        // Prepare may have left a connection open, or already failed; Fail replaces the problem
        // text but logs only if nothing was logged yet.
        Close();
        Fail(MemoryState::Unusable,
             "devices cannot be remembered: cannot open " + m_strPath + ": " + std::strerror(nError));
        return m_state;
    }
    struct stat info {};
    const bool bRegular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Only a regular file this user owns is set to 0600; a file owned by someone else keeps its
    // mode.
    if (bRegular && info.st_uid == geteuid() && (info.st_mode & 0777) != 0600) {
        fchmod(fd, 0600);
    }
    close(fd);
    // The descriptor served only to create and check the file; SQLite opens the path again itself.
    if (!bRegular) {
        Fail(MemoryState::Unusable, "devices cannot be remembered: " + m_strPath + " is not a regular file");
        return m_state;
    }
    if (!OpenConnection(SQLITE_OPEN_READWRITE)) {
        Close();
        Fail(MemoryState::Unusable, "devices cannot be remembered: cannot open " + m_strPath);
        return m_state;
    }
    // Prepare sets m_state itself: Ready, ReadOnly for a newer file, Unusable, or Closed after
    // MoveAside.
    if (Prepare(true)) {
        return m_state;
    }
    // Closed means MoveAside succeeded; bFresh limits this to a single retry, so a second bad file
    // ends as it stands.
    if (m_state == MemoryState::Closed && !bFresh) {
        // Prepare found the file damaged or foreign and moved it aside.
        return OpenFile(true);
    }
    return m_state;
}

bool CDeviceMemory::OpenConnection(int nFlags) {
    Close();
    // sqlite3_open_v2 can leave a handle even when it fails, which is why callers Close after a
    // false result.
    if (sqlite3_open_v2(m_strPath.c_str(), &m_pDb, nFlags | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_busy_timeout(m_pDb, kBusyTimeoutMs);
    // Needed by IsDamage and by Commit's SQLITE_FULL test, which both mask extended codes.
    sqlite3_extended_result_codes(m_pDb, 1);
    return true;
}

int CDeviceMemory::Exec(const char* pszSql) {
    return sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, nullptr);
}

// Runs any one-value query; no row comes back as SQLITE_DONE, which callers treat as an error.
int CDeviceMemory::ReadPragma(const char* pszSql, int64_t& nValue) {
    CStatement pragma(m_pDb, pszSql);
    const int nStep = pragma.Step();
    if (nStep == SQLITE_ROW) {
        nValue = pragma.Int(0);
        return SQLITE_OK;
    }
    return nStep;
}

// Decides the file's fate in order: foreign, newer, damaged, unreadable, then read-only success,
// then WAL setup, schema and column probe for a writable connection.
bool CDeviceMemory::Prepare(bool bWritable) {
    int64_t nApplication = 0;
    int64_t nVersion = 0;
    int64_t nTables = 0;
    // Read in one snapshot: another process may be making the file at this moment, and its marks
    // and tables come in one transaction.
    int nResult = Exec("BEGIN");
    if (nResult == SQLITE_OK) {
        nResult = ReadPragma("PRAGMA application_id", nApplication);
    }
    if (nResult == SQLITE_OK) {
        nResult = ReadPragma("PRAGMA user_version", nVersion);
    }
    if (nResult == SQLITE_OK) {
        nResult = ReadPragma("SELECT count(*) FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%'", nTables);
    }
    Exec(nResult == SQLITE_OK ? "COMMIT" : "ROLLBACK");
    // A file is foreign when it carries another id, or carries no id but already has tables; a new
    // empty file (id 0, no tables) goes on to be created.
    if (nResult == SQLITE_OK && nApplication != kApplicationId && (nApplication != 0 || nTables != 0)) {
        MoveAside("it is not Roamdock's (another program's database)");
        return false;
    }
    // Checked before the integrity walk, so a newer file's layout is never assumed.
    if (nResult == SQLITE_OK && nVersion > kMemoryVersion) {
        // Written by a newer Roamdock: listed, never changed.
        if (bWritable && !OpenConnection(SQLITE_OPEN_READONLY)) {
            Close();
            Fail(MemoryState::Unusable, "devices cannot be remembered: cannot open " + m_strPath);
            return false;
        }
        Fail(MemoryState::ReadOnly, m_strPath +
                                        " was written by a newer version of Roamdock; its devices are "
                                        "listed, but nothing is remembered until that version runs again");
        return true;
    }
    if (nResult == SQLITE_OK && nApplication == kApplicationId) {
        // Ours: both trees must read whole, or it is damaged (a truncated copy, a disk error). A
        // walk of each costs a tenth of SQLite's own quick_check, which matters at every start.
        // Both counts in one snapshot: another process may write between two separate reads.
        int64_t nRows = 0;
        int64_t nIndexed = 0;
        nResult = Exec("BEGIN");
        if (nResult == SQLITE_OK) {
            // A full scan of the table's own tree; reading ip makes each row be read, not just
            // counted.
            nResult = ReadPragma("SELECT count(*) FROM devices NOT INDEXED WHERE length(ip) >= 0", nRows);
        }
        if (nResult == SQLITE_OK) {
            // Forced through the index; the condition holds for every time stored from the clock,
            // so both counts cover the same rows.
            nResult = ReadPragma(
                "SELECT count(*) FROM devices INDEXED BY devices_by_last_seen WHERE last_seen > -1",
                nIndexed);
        }
        Exec(nResult == SQLITE_OK ? "COMMIT" : "ROLLBACK");
        if (nResult == SQLITE_OK && nRows != nIndexed) {
            MoveAside("it is damaged (its index does not match its devices)");
            return false;
        }
    }
    // Damage reported by any of the reads above, including the two walks, also sends the file
    // aside.
    if (IsDamage(nResult)) {
        MoveAside(std::string("it is damaged (") + sqlite3_errstr(nResult) + ")");
        return false;
    }
    if (nResult != SQLITE_OK) {
        Close();
        Fail(MemoryState::Unusable,
             "devices cannot be remembered: cannot read " + m_strPath + " (" + sqlite3_errstr(nResult) + ")");
        return false;
    }
    // A read-only connection is usable only on a file already marked as ours; an unmarked one has
    // no tables to list.
    if (!bWritable) {
        return nApplication == kApplicationId;
    }
    // WAL: the window, a scanner and the watcher read and write at once without waiting long.
    nResult = Exec("PRAGMA journal_mode=WAL");
    if (nResult == SQLITE_OK) {
        // In WAL a commit then waits for no disk flush, so the window's tick never stalls on one; a
        // power cut can lose the last batches, never the file.
        nResult = Exec("PRAGMA synchronous=NORMAL");
    }
    // Only a file without the id gets the schema; IF NOT EXISTS and the IMMEDIATE lock let a
    // second process racing here wait, then change nothing.
    if (nResult == SQLITE_OK && nApplication == 0) {
        // Made in one transaction with the marks, so a second process sees none of it or all.
        nResult = Exec("BEGIN IMMEDIATE");
        if (nResult == SQLITE_OK) {
            nResult = Exec(kSchema);
            if (nResult == SQLITE_OK) {
                const std::string strMarks = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                             "; PRAGMA user_version=" + std::to_string(kMemoryVersion);
                nResult = Exec(strMarks.c_str());
            }
            // COMMIT runs only after the schema and marks both succeeded; any failure rolls all of
            // it back.
            nResult = nResult == SQLITE_OK ? Exec("COMMIT") : nResult;
            if (nResult != SQLITE_OK) {
                Exec("ROLLBACK");
            }
        }
    }
    if (nResult == SQLITE_OK) {
        // The columns this version reads must be there.
        const std::string strProbe = std::string("SELECT ") + kColumns + " FROM devices LIMIT 0";
        // Preparing fails when any listed column is missing, which proves the layout without
        // reading rows.
        CStatement probe(m_pDb, strProbe.c_str());
        if (!probe.Ok()) {
            MoveAside("it lacks the devices table");
            return false;
        }
    }
    if (nResult != SQLITE_OK) {
        Close();
        Fail(MemoryState::Unusable, "devices cannot be remembered: cannot write " + m_strPath + " (" +
                                        sqlite3_errstr(nResult) + ")");
        return false;
    }
    // Only path to Ready: checks passed and, for a new file, the schema committed.
    m_state = MemoryState::Ready;
    return true;
}

// Renames the file to a free name with a UTC stamp and sets Closed, which OpenFile takes as the
// signal to make a fresh file.
void CDeviceMemory::MoveAside(const std::string& strWhy) {
    // Closed first: a rename under an open connection is one of the ways SQLite files get damaged.
    Close();
    std::string strAside = m_strPath + ".broken-" + UtcStamp(m_fnClock());
    // Each clash appends -2, -3 and so on, reading the clock again, until a name is free.
    for (int n = 2; Exists(strAside); ++n) {
        strAside = m_strPath + ".broken-" + UtcStamp(m_fnClock()) + "-" + std::to_string(n);
    }
    // A failed rename leaves the file in place and the state Unusable, so no retry follows.
    if (rename(m_strPath.c_str(), strAside.c_str()) != 0) {
        Fail(MemoryState::Unusable, "devices cannot be remembered: " + m_strPath + " cannot be read, and " +
                                        "moving it aside failed: " + std::strerror(errno));
        return;
    }
    // Its log belongs with it; the shared-memory index is rebuilt from the file.
    rename((m_strPath + "-wal").c_str(), (strAside + "-wal").c_str());
    unlink((m_strPath + "-shm").c_str());
    m_fnLog(m_strPath + " could not be used: " + strWhy + ". It was kept as " + strAside +
            " and a new one was made.");
    // Set last: the state is Closed only when the rename itself succeeded.
    m_state = MemoryState::Closed;
}

// ReadOnly is excluded: only Ready accepts writes.
bool CDeviceMemory::Writable() {
    return m_state == MemoryState::Ready && m_pDb != nullptr;
}

// Also called with a BEGIN failure; the ROLLBACK then has no transaction and its error is ignored.
bool CDeviceMemory::Commit(int nResult, const char* pszWhat) {
    if (nResult == SQLITE_OK) {
        nResult = Exec("COMMIT");
    }
    if (nResult == SQLITE_OK) {
        return true;
    }
    // ROLLBACK also follows a failed COMMIT, so nothing half-written stays.
    Exec("ROLLBACK");
    const std::string strWhy = (nResult & 0xFF) == SQLITE_FULL ? "the disk is full" : sqlite3_errstr(nResult);
    // Not state Unusable: a disk with room again takes the next batch.
    if (!m_bWriteFailureTold) {
        m_bWriteFailureTold = true;
        m_fnLog(std::string("devices cannot be remembered: ") + pszWhat + " failed (" + strWhy + ")");
    }
    // Once set, m_bWriteFailureTold stays set, so later failures change Problem without another
    // log line.
    m_strProblem = "devices cannot be remembered: " + strWhy;
    return false;
}

std::vector<RememberedDevice> CDeviceMemory::Load() {
    return LoadExcept({});
}

// Works in ReadOnly too; an empty skip set avoids a lookup per row.
std::vector<RememberedDevice> CDeviceMemory::LoadExcept(const std::set<std::string>& skippedKeys) {
    std::vector<RememberedDevice> devices;
    if (m_pDb == nullptr || m_state == MemoryState::Unusable) {
        return devices;
    }
    // Read in the table's own order and sorted here: cheaper than SQLite walking the index and
    // looking each row up. A skipped row costs only its key.
    const std::string strSql = std::string("SELECT ") + kColumns + " FROM devices";
    CStatement rows(m_pDb, strSql.c_str());
    int nStep;
    while ((nStep = rows.Step()) == SQLITE_ROW) {
        // The key column is read first, so a skipped row costs no ReadDevice.
        if (skippedKeys.empty() || skippedKeys.count(rows.Text(0)) == 0) {
            devices.push_back(ReadDevice(rows));
        }
    }
    // A read error keeps the rows read so far; Fail passes the current state, so the state does
    // not change.
    if (nStep != SQLITE_DONE) {
        Fail(m_state, std::string("cannot read the remembered devices (") + sqlite3_errstr(nStep) + ")");
    }
    // Newest last_seen first, ties by key: (c, 300), (a, 200), (b, 200) come out in that order.
    std::sort(devices.begin(), devices.end(),
              [](const RememberedDevice& left, const RememberedDevice& right) {
                  return left.nLastSeen != right.nLastSeen ? left.nLastSeen > right.nLastSeen
                                                           : left.strKey < right.strKey;
              });
    return devices;
}

// A read error and an unknown key both give nullopt.
std::optional<RememberedDevice> CDeviceMemory::Find(const std::string& strKey) {
    if (m_pDb == nullptr || m_state == MemoryState::Unusable) {
        return std::nullopt;
    }
    const std::string strSql = std::string("SELECT ") + kColumns + " FROM devices WHERE key = ?1";
    CStatement row(m_pDb, strSql.c_str());
    row.Bind(1, strKey);
    if (row.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return ReadDevice(row);
}

// Reads each known row, works out its event, and rewrites it with the record's texts and the time;
// all changes commit together or none are returned.
std::vector<MemoryChange> CDeviceMemory::Remember(const std::vector<DeviceRecord>& records) {
    std::vector<MemoryChange> changes;
    if (!Writable()) {
        return changes;
    }
    // One change per key: the latest record of a key wins, at the place of its first.
    std::vector<const DeviceRecord*> batch;
    std::map<std::string, size_t> places;
    // Records A1, B, A2 give the batch [A2, B]: A2 takes A1's place. Records without a key are
    // dropped.
    for (const DeviceRecord& record : records) {
        const std::string strKey = DeviceMemoryKey(record);
        if (strKey.empty()) {
            continue;
        }
        const auto [it, bNew] = places.emplace(strKey, batch.size());
        if (bNew) {
            batch.push_back(&record);
        } else {
            batch[it->second] = &record;
        }
    }
    if (batch.empty()) {
        return changes;
    }
    // One clock reading for the whole batch, so every row gets the same last_seen and expiry works
    // from it.
    const int64_t nNow = m_fnClock();
    // IMMEDIATE takes the write lock before the reads, so no other writer can change a row between
    // its select and its rewrite.
    int nResult = Exec("BEGIN IMMEDIATE");
    if (nResult != SQLITE_OK) {
        Commit(nResult, "remembering");
        return changes;
    }
    const std::string strSelect = std::string("SELECT ") + kColumns + " FROM devices WHERE key = ?1";
    CStatement select(m_pDb, strSelect.c_str());
    CStatement write(m_pDb, "INSERT OR REPLACE INTO devices (key, id, host, name, ip, type, vendor, product, "
                            "version, first_seen, last_seen, addresses, notify, away) VALUES "
                            "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 0)");
    for (const DeviceRecord* pRecord : batch) {
        MemoryChange change;
        RememberedDevice& device = change.device;
        device.strKey = DeviceMemoryKey(*pRecord);
        select.Bind(1, device.strKey);
        nResult = select.Step();
        // Any other step result breaks out with that error, and Commit rolls the batch back.
        const bool bKnown = nResult == SQLITE_ROW;
        if (bKnown) {
            device = ReadDevice(select);
        } else if (nResult != SQLITE_DONE) {
            break;
        }
        select.Reset();
        const std::string strIp = RecordText(pRecord->ip);
        change.event = !bKnown ? MemoryEvent::New : MemoryEvent::Seen;
        // Example: old ip .5, earlier [.7, .9], new ip .7 gives earlier [.5, .9]; the new address
        // is never listed as earlier, and the list keeps at most kMaxEarlierAddresses.
        if (bKnown && device.strIp != strIp) {
            change.event = MemoryEvent::Moved;
            change.strWas = device.strIp;
            std::vector<std::string> earlier = {device.strIp};
            for (const std::string& strAddress : device.earlierAddresses) {
                if (strAddress != strIp && strAddress != device.strIp &&
                    earlier.size() < kMaxEarlierAddresses) {
                    earlier.push_back(strAddress);
                }
            }
            device.earlierAddresses = earlier;
        } else if (bKnown && device.bAway) {
            change.event = MemoryEvent::Back;
        }
        device.strId = RecordText(pRecord->id);
        device.strHost = RecordText(pRecord->host);
        device.strIp = strIp;
        // The record's product becomes the shown type and its extra becomes the product detail, as
        // the struct's fields describe.
        device.strType = RecordText(pRecord->product);
        device.strVendor = RecordText(pRecord->vendor);
        device.strProduct = RecordText(pRecord->extra);
        device.strVersion = RecordText(pRecord->version);
        // A known device keeps its first_seen, name and notify from its row; only a new one gets
        // nNow.
        device.nFirstSeen = bKnown ? device.nFirstSeen : nNow;
        device.nLastSeen = nNow;
        device.bAway = false;
        write.Bind(1, device.strKey).Bind(2, device.strId).Bind(3, device.strHost).Bind(4, device.strName);
        write.Bind(5, device.strIp)
            .Bind(6, device.strType)
            .Bind(7, device.strVendor)
            .Bind(8, device.strProduct);
        write.Bind(9, device.strVersion).Bind(10, device.nFirstSeen).Bind(11, device.nLastSeen);
        // Away is the literal 0 in the SQL, matching bAway = false above.
        write.Bind(12, JoinAddresses(device.earlierAddresses)).Bind(13, int64_t{device.bNotify ? 1 : 0});
        nResult = write.Step();
        // Reset clears the bindings before the next device, whether or not the step worked.
        write.Reset();
        if (nResult != SQLITE_DONE) {
            break;
        }
        // The write gives SQLITE_DONE; turning it into SQLITE_OK marks this device as done for the
        // checks after the loop.
        nResult = SQLITE_OK;
        changes.push_back(std::move(change));
    }
    if (nResult == SQLITE_OK) {
        // Bounds run in the same transaction, so a batch and its pruning commit together.
        nResult = Bound(nNow);
    }
    // A failed commit returns no changes, since none were stored.
    if (!Commit(nResult, "remembering")) {
        changes.clear();
    }
    return changes;
}

// Runs inside the caller's transaction and returns SQLITE_OK or the first error, leaving commit or
// rollback to the caller.
int CDeviceMemory::Bound(int64_t nNow) {
    CStatement expire(m_pDb, "DELETE FROM devices WHERE last_seen < ?1");
    // With kRememberSeconds at 365 days, rows whose last_seen is earlier than that span before
    // nNow are deleted.
    expire.Bind(1, nNow - kRememberSeconds);
    int nResult = expire.Step();
    if (nResult != SQLITE_DONE) {
        return nResult;
    }
    // The longest unseen go first; a flood of made-up devices can push out only old ones.
    CStatement trim(m_pDb,
                    "DELETE FROM devices WHERE key IN (SELECT key FROM devices ORDER BY last_seen ASC, "
                    "key LIMIT max(0, (SELECT count(*) FROM devices) - ?1))");
    // With 10,005 rows and a limit of 10,000, the five with the oldest last_seen go, ties broken
    // by key; under the limit max(0, …) deletes none.
    trim.Bind(1, static_cast<int64_t>(kMaxRememberedDevices));
    nResult = trim.Step();
    return nResult == SQLITE_DONE ? SQLITE_OK : nResult;
}

// Returns every remembered device not answered, including ones already away; their bAway values
// are as read before this call marks them.
std::vector<RememberedDevice> CDeviceMemory::MarkAway(const std::vector<std::string>& answered) {
    std::vector<RememberedDevice> away;
    if (m_pDb == nullptr || m_state == MemoryState::Unusable) {
        return away;
    }
    away = LoadExcept({answered.begin(), answered.end()});
    // The write transaction is skipped when every unanswered device is already away.
    const bool bNewlyAway =
        std::any_of(away.begin(), away.end(), [](const RememberedDevice& device) { return !device.bAway; });
    if (!Writable() || !bNewlyAway) {
        return away;
    }
    // If BEGIN fails the loop never runs and Commit records the failure.
    int nResult = Exec("BEGIN IMMEDIATE");
    CStatement mark(m_pDb, "UPDATE devices SET away = 1 WHERE key = ?1 AND away = 0");
    for (size_t i = 0; nResult == SQLITE_OK && i < away.size(); ++i) {
        mark.Bind(1, away[i].strKey);
        nResult = mark.Step();
        nResult = nResult == SQLITE_DONE ? SQLITE_OK : nResult;
        mark.Reset();
    }
    Commit(nResult, "marking devices away");
    return away;
}

// bFound is read after the step and before the commit, and counts only when the commit also
// succeeds.
bool CDeviceMemory::Change(const char* pszSql, const std::string& strKey, const std::string& strText,
                           int64_t nValue, const char* pszWhat) {
    if (!Writable()) {
        return false;
    }
    int nResult = Exec("BEGIN IMMEDIATE");
    bool bFound = false;
    if (nResult == SQLITE_OK) {
        CStatement change(m_pDb, pszSql);
        // A statement without ?2 or ?3 refuses that binding harmlessly.
        change.Bind(1, strKey).Bind(2, strText).Bind(3, nValue);
        nResult = change.Step();
        nResult = nResult == SQLITE_DONE ? SQLITE_OK : nResult;
        // An UPDATE counts the rows it matched, so renaming to the same name still returns true.
        bFound = sqlite3_changes(m_pDb) > 0;
    }
    return Commit(nResult, pszWhat) && bFound;
}

// An unknown key returns false, even though the empty transaction commits.
bool CDeviceMemory::Rename(const std::string& strKey, const std::string& strName) {
    return Change("UPDATE devices SET name = ?2 WHERE key = ?1", strKey, strName, 0, "renaming");
}

bool CDeviceMemory::SetNotify(const std::string& strKey, bool bNotify) {
    return Change("UPDATE devices SET notify = ?3 WHERE key = ?1", strKey, std::string(), bNotify ? 1 : 0,
                  "changing notifications");
}

// The caller can pass the device from Find to Restore to undo this.
bool CDeviceMemory::Forget(const std::string& strKey) {
    return Change("DELETE FROM devices WHERE key = ?1", strKey, std::string(), 0, "forgetting");
}

// Returns true after a commit even when the table was already empty.
bool CDeviceMemory::ForgetAll() {
    if (!Writable()) {
        return false;
    }
    const int nResult = Exec("BEGIN IMMEDIATE");
    return Commit(nResult == SQLITE_OK ? Exec("DELETE FROM devices") : nResult, "forgetting");
}

// An empty key is refused because Remember never stores one.
bool CDeviceMemory::Restore(const RememberedDevice& device) {
    if (!Writable() || device.strKey.empty()) {
        return false;
    }
    int nResult = Exec("BEGIN IMMEDIATE");
    if (nResult == SQLITE_OK) {
        // A device that answered again meanwhile keeps what it said; only the user's parts return.
        CStatement put(m_pDb,
                       "INSERT INTO devices (key, id, host, name, ip, type, vendor, product, version, "
                       "first_seen, last_seen, addresses, notify, away) VALUES "
                       "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
                       "ON CONFLICT (key) DO UPDATE SET name = excluded.name, notify = excluded.notify, "
                       "first_seen = min(first_seen, excluded.first_seen)");
        put.Bind(1, device.strKey).Bind(2, device.strId).Bind(3, device.strHost).Bind(4, device.strName);
        put.Bind(5, device.strIp)
            .Bind(6, device.strType)
            .Bind(7, device.strVendor)
            .Bind(8, device.strProduct);
        put.Bind(9, device.strVersion).Bind(10, device.nFirstSeen).Bind(11, device.nLastSeen);
        put.Bind(12, JoinAddresses(device.earlierAddresses)).Bind(13, int64_t{device.bNotify ? 1 : 0});
        // Away is restored only when the row is new; on a conflict the existing row keeps its away
        // flag.
        put.Bind(14, int64_t{device.bAway ? 1 : 0});
        nResult = put.Step();
        nResult = nResult == SQLITE_DONE ? SQLITE_OK : nResult;
    }
    // True when committed, whether the row was inserted or merged.
    return Commit(nResult, "restoring a forgotten device");
}
