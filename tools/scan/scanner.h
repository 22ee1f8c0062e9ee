#pragma once
// roamdock-scan: the window's discovery without a window. Parsing and formatting are kept apart
// from the run so that they can be tested without a network.

#include "discovery/device_record.h"
#include "discovery/engine.h"
#include "discovery/engine_control.h"
#include "discovery/search_account.h"

#include <ostream>
#include <string>
#include <vector>

struct ScanOptions {
    int nSeconds = 10; // the window's countdown
    bool bJson = false;
    bool bCsv = false; // the list as CSV, newest first
    bool bReports = false;
    bool bWatch = false;                 // keep listening after the first search until SIGINT or SIGTERM
    std::string strLogPath;              // empty: the engine's log stays off
    bool bNoRemember = false;            // neither read nor write the remembered devices
    bool bKnown = false;                 // list the remembered devices without searching
    bool bChanges = false;               // after the search, only what differs from the memory
    std::vector<std::string> renameArgs; // --rename ID NAME
    std::string strForget;               // --forget ID
    bool bForgetAll = false;
    bool bDiagnose = false; // after the search, the account of what ran and what may have kept answers out
};

/// Reads the command line. Returns -1 when the scan should run; otherwise the exit code: 0 after
/// --help (usage on out) or --version (ScanVersion() on out), 2 after an unknown or malformed argument
/// (one line saying what is wrong and a hint to --help on err).
int ParseScanArguments(int argc, const char* const argv[], ScanOptions& options, std::ostream& out,
                       std::ostream& err);

std::string ScanUsage();

/// "roamdock-scan <project version>" and a newline.
std::string ScanVersion();

/// One JSON object on one line, keys id, ip, host, product, extra, version, vendor (strings) and
/// type (number). Pure ASCII and valid whatever bytes the device sent: invalid UTF-8 becomes
/// U+FFFD, control characters are escaped.
std::string FormatDeviceJson(const DeviceRecord& record);

/// The same object with the receiving worker's port as a last key.
std::string FormatReportJson(const DeviceRecord& record, int nPort);

/// Store order in, newest first out: one JSON line per record.
std::string FormatDeviceLines(const std::vector<DeviceRecord>& records);

/// Store order in, newest first out: a table with the columns "Host Name", "IP Address",
/// "Device Type". Device text is made safe for a terminal (no control characters).
std::string FormatDeviceTable(const std::vector<DeviceRecord>& records);

/// Rows in columns two spaces apart, as wide as their widest cell (the last column unpadded).
std::string FormatAlignedTable(const std::vector<std::vector<std::string>>& rows);

enum class WatchFormat { Text, Json, Csv };

/// One --watch line for a device of the first list ("listed"), one that appeared ("appeared"), said
/// goodbye ("goodbye") or whose announced time ran out ("gone"). JSON: the device object with
/// "event" as its first key. CSV: the event, then the device's CSV fields (RFC 4180, CRLF), under
/// FormatWatchCsvHeader. Text: the event word, host name, address and device type in columns,
/// device text made safe for a terminal as in the table.
std::string FormatWatchEvent(const char* pszEvent, const DeviceRecord& record, WatchFormat format);
/// "event" and the CSV list's columns: the header of watched CSV output.
std::string FormatWatchCsvHeader();

/// A refused report for --reports: the report's object with "port", then "dropped" and the reason.
std::string FormatDroppedReportJson(const DeviceRecord& record, int nPort, const char* pszReason);

/// What kept parts of a search from running, one stderr line each (empty when nothing did):
/// port 67 (its reason, and that the multicast and per-interface searches still run), each
/// failed group join, no IPv4 interface up.
std::string FormatSearchProblems(const SearchStatus& status);

/// The hint after a search nothing answered, from the account's causes about answers (VPN route,
/// firewalls, or simply no device answering), one stderr line each with the fix to try. Port-67
/// causes are left to FormatSearchProblems.
std::string FormatNoAnswerHint(const std::vector<SearchCause>& causes);

/// The account as --diagnose prints it: the interfaces in columns, the machine's findings, then each
/// cause with its fix.
std::string FormatAccountTable(const SearchAccount& account);
/// The account as one JSON object on one line: {"interfaces": [...], "machine": {...}, "causes": [...]}.
std::string FormatAccountJson(const SearchAccount& account);

/// The whole program: parse, start discovery, search once, wait, print, stop.
int RunScanner(int argc, const char* const argv[]);
