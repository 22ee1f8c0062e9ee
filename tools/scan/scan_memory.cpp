/*
 * Turns remembered devices, and what a search changed against them, into a table, JSON lines or
 * CSV. It also runs the commands that list or change the memory. KnownObject builds one ordered
 * JSON object per device. JSON output dumps that object, and CSV output flattens its values back
 * into cells, so both formats share the key order of kKnownFields. ChangesOfSearch turns the
 * memory's per-device events and the away list into ScanChange rows, which FormatChanges prints.
 * RunMemoryCommand checks the memory's state before any command and writes its own errors to pErr,
 * prefixed with the program name.
 */
#include "tools/scan/scan_memory.h"

#include "store/device_export.h"

#include <nlohmann/json.hpp>

// Must list the keys in the order KnownObject inserts them. The CSV header comes from this array,
// but the cells come from walking the object, so reordering only one of the two shifts every
// column.
const char* const kKnownFields[11] = {"id",      "host",    "name",       "ip",        "type",     "vendor",
                                      "product", "version", "first_seen", "last_seen", "addresses"};

namespace {

// Insertion order is kept by ordered_json, and KnownCells depends on it to line up with
// kKnownFields. Every key is always set, so each device yields the same eleven fields.
nlohmann::ordered_json KnownObject(const RememberedDevice& device) {
    nlohmann::ordered_json object;
    object["id"] = ExportString(device.strKey);
    object["host"] = ExportString(device.strHost);
    object["name"] = ExportString(device.strName);
    object["ip"] = ExportString(device.strIp);
    object["type"] = ExportString(device.strType);
    object["vendor"] = ExportString(device.strVendor);
    object["product"] = ExportString(device.strProduct);
    object["version"] = ExportString(device.strVersion);
    object["first_seen"] = FormatUtcTime(device.nFirstSeen);
    object["last_seen"] = FormatUtcTime(device.nLastSeen);
    // Set to an empty array first, so a device with no earlier addresses still gets "addresses":
    // [] instead of a missing key. The CSV cell is then an empty string.
    object["addresses"] = nlohmann::ordered_json::array();
    for (const std::string& strAddress : device.earlierAddresses) {
        object["addresses"].push_back(ExportString(strAddress));
    }
    return object;
}

// Indent -1 gives one compact line, and the replace handler substitutes invalid UTF-8 instead of
// throwing nlohmann's type_error.
std::string JsonLine(const nlohmann::ordered_json& object) {
    // ASCII only, as every JSON line of the scanner.
    return object.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Each cell goes through CsvField and cells are joined with commas. The record ends in CRLF, and
// an empty vector yields just "\r\n".
std::string CsvLine(const std::vector<std::string>& fields) {
    std::string strLine;
    for (size_t i = 0; i < fields.size(); ++i) {
        strLine += (i == 0 ? "" : ",") + CsvField(fields[i]);
    }
    return strLine + "\r\n";
}

/// The CSV cells of kKnownFields.
std::vector<std::string> KnownCells(const RememberedDevice& device) {
    std::vector<std::string> cells;
    const nlohmann::ordered_json object = KnownObject(device);
    for (const auto& value : object) {
        if (value.is_array()) {
            std::string strJoined;
            for (const auto& address : value) {
                strJoined += (strJoined.empty() ? "" : " ") + address.get<std::string>();
            }
            cells.push_back(strJoined);
        } else {
            // get<std::string> throws on a non-string, so every scalar that KnownObject stores
            // must stay a string.
            cells.push_back(value.get<std::string>());
        }
    }
    return cells;
}

// A user-given name wins, and an empty one falls back to the host name.
std::string ShownName(const RememberedDevice& device) {
    return ExportString(device.strName.empty() ? device.strHost : device.strName);
}

} // namespace

// Prints devices in the order given, with no sorting. With an empty list, JSON gives an empty
// string, CSV gives only the header, and any other format gives the table's header row alone.
std::string FormatKnownDevices(const std::vector<RememberedDevice>& devices, WatchFormat format) {
    std::string strOut;
    if (format == WatchFormat::Json) {
        for (const RememberedDevice& device : devices) {
            strOut += JsonLine(KnownObject(device));
        }
        return strOut;
    }
    if (format == WatchFormat::Csv) {
        // Builds the header vector from the iterator range of the const char* array.
        strOut = CsvLine({std::begin(kKnownFields), std::end(kKnownFields)});
        for (const RememberedDevice& device : devices) {
            strOut += CsvLine(KnownCells(device));
        }
        return strOut;
    }
    std::vector<std::vector<std::string>> rows = {{"Id", "Name", "IP Address", "Device Type", "Last Seen"}};
    for (const RememberedDevice& device : devices) {
        rows.push_back({ExportString(device.strKey), ShownName(device), ExportString(device.strIp),
                        ExportString(device.strType), FormatUtcTime(device.nLastSeen)});
    }
    return FormatAlignedTable(rows);
}

// Emits new, moved and back rows in the order of remembered, then all away rows. Only moved rows
// carry strWas.
std::vector<ScanChange> ChangesOfSearch(const std::vector<MemoryChange>& remembered,
                                        const std::vector<RememberedDevice>& away) {
    std::vector<ScanChange> changes;
    for (const MemoryChange& change : remembered) {
        switch (change.event) {
        case MemoryEvent::New:
            changes.push_back({"new", change.device, ""});
            break;
        case MemoryEvent::Moved:
            changes.push_back({"moved", change.device, change.strWas});
            break;
        case MemoryEvent::Back:
            changes.push_back({"back", change.device, ""});
            break;
        case MemoryEvent::Seen:
            // A Seen event produces no row.
            break;
        }
    }
    // Away devices are appended after every memory event, so they always end the list.
    for (const RememberedDevice& device : away) {
        changes.push_back({"away", device, ""});
    }
    return changes;
}

// JSON keys run "event", then the known fields, then "was" only when non-empty. CSV always has 13
// columns (1 + 11 + 1), with an empty "was" except on moved rows.
std::string FormatChanges(const std::vector<ScanChange>& changes, WatchFormat format) {
    std::string strOut;
    if (format == WatchFormat::Json) {
        for (const ScanChange& change : changes) {
            nlohmann::ordered_json object;
            object["event"] = change.strEvent;
            // update appends KnownObject's keys after "event", which stays first because
            // ordered_json keeps insertion order.
            object.update(KnownObject(change.device));
            if (!change.strWas.empty()) {
                object["was"] = ExportString(change.strWas);
            }
            strOut += JsonLine(object);
        }
        return strOut;
    }
    if (format == WatchFormat::Csv) {
        std::vector<std::string> header = {"event"};
        header.insert(header.end(), std::begin(kKnownFields), std::end(kKnownFields));
        header.push_back("was");
        strOut = CsvLine(header);
        for (const ScanChange& change : changes) {
            std::vector<std::string> cells = {change.strEvent};
            const std::vector<std::string> known = KnownCells(change.device);
            cells.insert(cells.end(), known.begin(), known.end());
            // Always pushed, even when empty, so every row matches the header's column count.
            cells.push_back(ExportString(change.strWas));
            strOut += CsvLine(cells);
        }
        return strOut;
    }
    std::vector<std::vector<std::string>> rows = {{"Event", "Name", "IP Address", "Device Type", "Was"}};
    for (const ScanChange& change : changes) {
        rows.push_back({change.strEvent, ShownName(change.device), ExportString(change.device.strIp),
                        ExportString(change.device.strType), ExportString(change.strWas)});
    }
    return FormatAlignedTable(rows);
}

// An empty --forget id does not count here. ParseScanArguments rejects that case before this is
// reached.
bool IsMemoryCommand(const ScanOptions& options) {
    return options.bKnown || !options.renameArgs.empty() || !options.strForget.empty() || options.bForgetAll;
}

// Branches in this precedence: --known, then --rename, then --forget, then --forget-all. The
// parser lets only one be set.
int RunMemoryCommand(const ScanOptions& options, CDeviceMemory& memory, FILE* pOut, FILE* pErr) {
    const auto fail = [pErr](const std::string& strWhy) {
        std::fputs(("roamdock-scan: " + strWhy + "\n").c_str(), pErr);
        return 1;
    };
    // Checked before --known, so listing fails in these two states too. Any other state may still
    // be listed.
    if (memory.State() == MemoryState::Unusable || memory.State() == MemoryState::Closed) {
        return 1; // the memory said why when it was opened
    }
    if (options.bKnown) {
        const std::string strText = FormatKnownDevices(memory.Load(), options.bJson  ? WatchFormat::Json
                                                                      : options.bCsv ? WatchFormat::Csv
                                                                                     : WatchFormat::Text);
        std::fwrite(strText.data(), 1, strText.size(), pOut);
        return 0;
    }
    // Changing the memory needs Ready, whereas listing above accepts any state except the two
    // rejected first.
    if (memory.State() != MemoryState::Ready) {
        return fail("the remembered devices cannot be changed: " + memory.Problem());
    }
    if (!options.renameArgs.empty()) {
        // Find runs first so an unknown id gets an explained message. A later failure of Rename or
        // Forget returns 1 with no line from here. renameArgs[1] relies on the parser having
        // checked that there are exactly two arguments.
        if (!memory.Find(options.renameArgs[0])) {
            return fail("no remembered device has the id '" + ExportString(options.renameArgs[0]) +
                        "' (roamdock-scan --known lists them)");
        }
        return memory.Rename(options.renameArgs[0], options.renameArgs[1]) ? 0 : 1;
    }
    if (!options.strForget.empty()) {
        if (!memory.Find(options.strForget)) {
            return fail("no remembered device has the id '" + ExportString(options.strForget) +
                        "' (roamdock-scan --known lists them)");
        }
        return memory.Forget(options.strForget) ? 0 : 1;
    }
    // Reached when none of the other commands is set, so callers must check IsMemoryCommand first.
    return memory.ForgetAll() ? 0 : 1;
}
