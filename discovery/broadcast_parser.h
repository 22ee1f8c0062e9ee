#pragma once
// Reads one datagram of the broadcast search: a device's 148-byte key=value reply. Pure: no socket,
// lock or log, so it can be tested by tables and fuzzed.

#include "discovery/device_record.h"

#include <cstddef>
#include <string>

/// What a datagram on the broadcast port turned out to be.
enum class BroadcastParseResult {
    WrongLength, ///< not 148 bytes: other DHCP traffic, dropped without a word
    NotDevice,   ///< 148 bytes but op is not 12
    Device,      ///< a device reply; the record is filled
};

/// Reads one datagram as a device reply. Pure: no socket, lock or log. The record is cleared
/// first; on Device it holds `ip` (strFromIP), `type` (the reply's type byte) and the values of
/// "id=", "host=", "vendor=", "product=" found as plain substrings of the text, each cut to 31.
BroadcastParseResult ParseBroadcastReply(const char* data, std::size_t nLen, const std::string& strFromIP,
                                         DeviceRecord* pRecord);
