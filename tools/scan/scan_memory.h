#pragma once
// roamdock-scan and the remembered devices: what --known and --changes print, and the commands that
// change the memory (--rename, --forget, --forget-all). Pure formatting apart from RunMemoryCommand.

#include "store/device_memory.h"
#include "tools/scan/scanner.h"

#include <cstdio>
#include <string>
#include <vector>

/// The fields of a remembered device, in this order: the CSV header of --known, and the JSON keys.
/// `id` is the device's identity (its own id, else "host/type"): what --rename and --forget take.
extern const char* const kKnownFields[11];

/// --known: every remembered device, most recently seen first. Table: Id, Name (the user's name,
/// else the host name), IP Address, Device Type, Last Seen. JSON: one object per line with
/// kKnownFields (times ISO 8601 UTC, `addresses` a list). CSV: header and rows, `addresses`
/// space-separated. Text a device sent is made safe for a terminal.
std::string FormatKnownDevices(const std::vector<RememberedDevice>& devices, WatchFormat format);

/// One line of --changes: `new`, `moved` (with the previous address), `back` or `away`.
struct ScanChange {
    std::string strEvent;
    RememberedDevice device;
    std::string strWas;
};

/// What differs from the memory after a search: the remembered answers that are new, moved or back
/// (in the search's order), then the remembered devices that did not answer.
std::vector<ScanChange> ChangesOfSearch(const std::vector<MemoryChange>& remembered,
                                        const std::vector<RememberedDevice>& away);

/// --changes: Table: Event, Name, IP Address, Device Type, Was. JSON: "event" first, then
/// kKnownFields, then "was" on a moved device. CSV: event, kKnownFields, was.
std::string FormatChanges(const std::vector<ScanChange>& changes, WatchFormat format);

/// True when the options ask for a memory command instead of a search.
bool IsMemoryCommand(const ScanOptions& options);

/// --known, --rename, --forget or --forget-all on an opened memory; returns the exit code (1 with a
/// reason on err when the memory cannot be used or the id is unknown).
int RunMemoryCommand(const ScanOptions& options, CDeviceMemory& memory, FILE* pOut, FILE* pErr);
