#pragma once
// Found devices for tests and benchmarks, built as a discovery worker hands them over: every byte
// zero but the texts and the type given.

#include "discovery/device_record.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

/// A found device's texts, in the order most tables list them; those left out stay empty.
struct DeviceTexts {
    std::string_view id = {};
    std::string_view ip = {};
    std::string_view host = {};
    std::string_view product = {};
    std::string_view vendor = {};
    std::string_view version = {};
    std::string_view extra = {};
};

inline DeviceRecord MakeDeviceRecord(const DeviceTexts& texts, int32_t nType) {
    DeviceRecord record;
    std::memset(&record, 0, sizeof(record));
    CopyRecordText(record.id, texts.id);
    CopyRecordText(record.ip, texts.ip);
    CopyRecordText(record.host, texts.host);
    CopyRecordText(record.product, texts.product);
    CopyRecordText(record.vendor, texts.vendor);
    CopyRecordText(record.version, texts.version);
    CopyRecordText(record.extra, texts.extra);
    record.type = nType;
    return record;
}

/// Device number `nIndex` of a large set, as the benchmarks fill lists with: id "uuid-<8 digits>",
/// an address of its own in 10.0.0.0/8, host "pocket-<n>".
inline DeviceRecord NumberedDeviceRecord(int nIndex, int32_t nType) {
    char szId[32];
    char szIp[32];
    std::snprintf(szId, sizeof(szId), "uuid-%08d", nIndex);
    std::snprintf(szIp, sizeof(szIp), "10.%d.%d.%d", (nIndex >> 16) & 255, (nIndex >> 8) & 255, nIndex & 255);
    return MakeDeviceRecord(
        {szId, szIp, "pocket-" + std::to_string(nIndex), "RD-300", "Vantro", "3.0.12", "usb3/sd"}, nType);
}
