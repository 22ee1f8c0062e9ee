#include "discovery/broadcast_parser.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr uint8_t kReplyOp = 12;

/// The value after the first occurrence of `key` up to the next "&" (or the end of the text).
void ReadKey(std::string_view text, std::string_view key, char (&field)[32]) {
    const std::size_t nKey = text.find(key);
    if (nKey == std::string_view::npos) {
        return;
    }
    const std::size_t nStart = nKey + key.size();
    const std::size_t nEnd = text.find('&', nStart);
    CopyRecordText(
        field, text.substr(nStart, nEnd == std::string_view::npos ? std::string_view::npos : nEnd - nStart));
}

} // namespace

BroadcastParseResult ParseBroadcastReply(const char* data, std::size_t nLen, const std::string& strFromIP,
                                         DeviceRecord* pRecord) {
    if (nLen != sizeof(DhcpPacket)) {
        return BroadcastParseResult::WrongLength;
    }
    InitDevice(pRecord);
    DhcpPacket packet;
    std::memcpy(&packet, data, sizeof(packet));
    if (packet.op != kReplyOp) {
        return BroadcastParseResult::NotDevice;
    }
    CopyRecordText(pRecord->ip, strFromIP);
    pRecord->type = packet.type;
    // The text ends at its first NUL or at the end of the packet, never beyond.
    const std::string_view text(packet.text, strnlen(packet.text, sizeof(packet.text)));
    ReadKey(text, "id=", pRecord->id);
    ReadKey(text, "host=", pRecord->host);
    ReadKey(text, "vendor=", pRecord->vendor);
    ReadKey(text, "product=", pRecord->product);
    return BroadcastParseResult::Device;
}
