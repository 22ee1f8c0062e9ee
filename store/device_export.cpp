/*
 * Turns device records and display tables into CSV, JSON and tab-separated text. For device
 * exports, each text field passes through ExportString, and both CSV and JSON read from one
 * ordered_json object per record. Table exports take their cells as given. Table CSV and
 * tab-separated output prefix formula-like cells through SpreadsheetCell, while device CSV and all
 * JSON keep values exact.
 */
#include "store/device_export.h"

#include "discovery/device_text.h"

#include <cstring>

const char* const kExportFields[8] = {"host", "ip", "type", "product", "extra", "version", "vendor", "id"};

std::string ExportText(const char (&szField)[32]) {
    return ExportString(RecordText(szField));
}

std::string ExportString(const std::string& strRaw) {
    // Dumped with replacement and read back: exactly the bytes JSON output would carry.
    // Control characters and direction controls made visible, as everywhere device text is printed.
    return NeutraliseControlText(
        nlohmann::json::parse(
            nlohmann::json(strRaw).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
            .get<std::string>());
}

// ordered_json keeps this insertion order in the JSON output, which differs from the kExportFields
// order used for CSV; type is stored as is, without ExportText.
nlohmann::ordered_json DeviceJsonObject(const DeviceRecord& record) {
    nlohmann::ordered_json object;
    object["id"] = ExportText(record.id);
    object["ip"] = ExportText(record.ip);
    object["host"] = ExportText(record.host);
    object["product"] = ExportText(record.product);
    object["extra"] = ExportText(record.extra);
    object["version"] = ExportText(record.version);
    object["vendor"] = ExportText(record.vendor);
    object["type"] = record.type;
    return object;
}

std::string CsvField(const std::string& strText) {
    // Only these four characters force quoting: "a,b" becomes "\"a,b\"", and a quote inside is
    // doubled.
    if (strText.find_first_of(",\"\r\n") == std::string::npos) {
        return strText;
    }
    std::string strOut = "\"";
    for (char c : strText) {
        strOut += c;
        if (c == '"') {
            strOut += '"';
        }
    }
    return strOut + "\"";
}

std::string SpreadsheetCell(const std::string& strText) {
    // Only the first character is tested: "=1+2" becomes "'=1+2" and "-5" becomes "'-5", while
    // "a=b" stays.
    if (!strText.empty() && std::strchr("=+-@\t\r", strText[0]) != nullptr) {
        return "'" + strText;
    }
    return strText;
}

std::string FormatDevicesCsv(const std::vector<DeviceRecord>& records) {
    std::string strOut;
    for (size_t i = 0; i < std::size(kExportFields); ++i) {
        strOut += (i == 0 ? "" : ",") + std::string(kExportFields[i]);
    }
    strOut += "\r\n";
    for (const DeviceRecord& record : records) {
        const nlohmann::ordered_json object = DeviceJsonObject(record);
        for (size_t i = 0; i < std::size(kExportFields); ++i) {
            // Each key is looked up by name, so columns follow kExportFields. type is not a
            // string, so its JSON dump is written, e.g. 3 as 3.
            const auto& value = object[kExportFields[i]];
            strOut +=
                (i == 0 ? "" : ",") + CsvField(value.is_string() ? value.get<std::string>() : value.dump());
        }
        strOut += "\r\n";
    }
    return strOut;
}

std::string FormatDevicesJsonArray(const std::vector<DeviceRecord>& records) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const DeviceRecord& record : records) {
        array.push_back(DeviceJsonObject(record));
    }
    // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing during dump.
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string FormatTableCsv(const std::vector<std::string>& header,
                           const std::vector<std::vector<std::string>>& rows) {
    std::string strOut;
    const auto appendLine = [&strOut](const std::vector<std::string>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            // SpreadsheetCell runs first, so the apostrophe lands inside any quotes: "=a,b"
            // becomes "\"'=a,b\"".
            strOut += (i == 0 ? "" : ",") + CsvField(SpreadsheetCell(cells[i]));
        }
        strOut += "\r\n";
    };
    appendLine(header);
    for (const auto& row : rows) {
        appendLine(row);
    }
    return strOut;
}

std::string FormatTableJson(const std::vector<std::string>& header,
                            const std::vector<std::vector<std::string>>& rows) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& row : rows) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (size_t i = 0; i < header.size(); ++i) {
            // Cells missing from a short row become empty strings, and cells past the header are
            // dropped. A repeated header name keeps one key, holding the later cell.
            object[header[i]] = i < row.size() ? row[i] : std::string();
        }
        array.push_back(std::move(object));
    }
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string FormatTabSeparated(const std::vector<std::vector<std::string>>& rows) {
    std::string strOut;
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i != 0) {
                strOut += '\t';
            }
            for (char c : SpreadsheetCell(row[i])) {
                // The apostrophe is added before the replacement, so a cell starting with a tab
                // still gets it: "\tx" becomes "' x".
                strOut += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
            }
        }
        strOut += '\n';
    }
    return strOut;
}
