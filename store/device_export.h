#pragma once
// Device lists as files and clipboard text: CSV, JSON and tab-separated. Boost/std only, shared by
// the scanner and the window.

#include "discovery/device_record.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

/// The fields every export carries, in this order; also the CSV header.
extern const char* const kExportFields[8];

/// A record's text as valid UTF-8: up to its terminator, invalid bytes as U+FFFD.
std::string ExportText(const char (&szField)[32]);
/// The same for any text: valid UTF-8, control and direction characters made visible.
std::string ExportString(const std::string& strText);

/// The record as a JSON object with the keys id, ip, host, product, extra, version, vendor (strings)
/// and type (number). Texts are valid UTF-8 (see ExportText).
nlohmann::ordered_json DeviceJsonObject(const DeviceRecord& record);

/// One CSV field: quoted (quotes doubled) when it holds a comma, quote, CR or LF.
std::string CsvField(const std::string& strText);

/// A cell as a spreadsheet may take it: one that begins with "=", "+", "-", "@", tab or carriage
/// return gets a leading apostrophe (the usual defence against CSV injection); others stay.
std::string SpreadsheetCell(const std::string& strText);

/// RFC 4180 for scripts (`roamdock-scan --csv`): a header line, then one line per record in the
/// given order, CRLF after every line; values exact.
std::string FormatDevicesCsv(const std::vector<DeviceRecord>& records);

/// A JSON array of DeviceJsonObject in the given order, indented, with a final newline.
std::string FormatDevicesJsonArray(const std::vector<DeviceRecord>& records);

/// A table as the window shows it: the header's names, then the rows, in the given order.
/// CSV for a spreadsheet: the header line and one line per row, each cell a SpreadsheetCell written
/// as a CsvField, CRLF after every line.
std::string FormatTableCsv(const std::vector<std::string>& header,
                           const std::vector<std::vector<std::string>>& rows);
/// JSON: an array with one object per row, its keys the header's names in order, values exact,
/// indented, with a final newline.
std::string FormatTableJson(const std::vector<std::string>& header,
                            const std::vector<std::vector<std::string>>& rows);

/// Tab-separated text for a spreadsheet: the rows as given (header first), each cell a
/// SpreadsheetCell with tabs and line breaks inside it turned into spaces, LF after every line.
std::string FormatTabSeparated(const std::vector<std::vector<std::string>>& rows);
