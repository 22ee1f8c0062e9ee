#pragma once
// Found devices for tests and benchmarks, built as a discovery worker hands them over: every byte
// zero but the texts and the type given.

#include "discovery/device_record.h"

#include <cstring>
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
