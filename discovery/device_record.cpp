#include "discovery/device_record.h"

#include "discovery/port67_relay.h"

#include <algorithm>
#include <cstring>

namespace {

/// Copies one text field as a string of at most 32 characters, zero-padded. The last byte is
/// forced to NUL so a record built from an unterminated source never carries an unterminated text.
void CopyText(char (&target)[32], const char (&source)[32]) {
    const std::size_t nLen = strnlen(source, sizeof(target) - 1);
    std::memmove(target, source, nLen);
    std::memset(target + nLen, 0, sizeof(target) - nLen);
}

} // namespace

void InitDevice(DeviceRecord* pDevice) {
    // Whole-value clear, padding included, so records compare and copy as plain bytes.
    std::memset(pDevice, 0, sizeof(DeviceRecord));
    pDevice->type = 0;
    pDevice->reservedValue = 60;
}

void AssignDevice(DeviceRecord* pTarget, const DeviceRecord* pSource) {
    if (pTarget == pSource) {
        return;
    }
    CopyText(pTarget->id, pSource->id);
    CopyText(pTarget->ip, pSource->ip);
    CopyText(pTarget->host, pSource->host);
    CopyText(pTarget->product, pSource->product);
    CopyText(pTarget->extra, pSource->extra);
    CopyText(pTarget->version, pSource->version);
    CopyText(pTarget->vendor, pSource->vendor);
    pTarget->reservedFlag = pSource->reservedFlag;
    pTarget->type = pSource->type;
    pTarget->reservedValue = pSource->reservedValue;
}

bool IsSameDevice(const DeviceRecord* pLeft, const DeviceRecord* pRight) {
    constexpr std::size_t nMax = sizeof(pLeft->id);
    return std::strncmp(pLeft->id, pRight->id, nMax) == 0 && std::strncmp(pLeft->ip, pRight->ip, nMax) == 0 &&
           std::strncmp(pLeft->host, pRight->host, nMax) == 0 &&
           std::strncmp(pLeft->product, pRight->product, nMax) == 0 &&
           std::strncmp(pLeft->extra, pRight->extra, nMax) == 0 &&
           std::strncmp(pLeft->version, pRight->version, nMax) == 0 &&
           std::strncmp(pLeft->vendor, pRight->vendor, nMax) == 0;
}

std::string RecordText(const char (&szField)[32]) {
    return std::string(szField, strnlen(szField, sizeof(szField)));
}

void CopyRecordText(char (&szField)[32], std::string_view value) {
    const std::size_t nCount = std::min(value.size(), sizeof(szField) - 1);
    // An empty view may have no data at all, and memcpy must never see a null source.
    if (nCount != 0) {
        std::memcpy(szField, value.data(), nCount);
    }
    szField[nCount] = '\0';
}

// The helper checks every query it is handed against its own copy of these bytes, so both take
// them from the one C definition it can include.
static_assert(sizeof(DhcpPacket) == PORT67_PACKET_SIZE, "the query fills the whole packet");

void InitSearchCommand(DhcpPacket* pdhcp) {
    Port67SearchQuery(reinterpret_cast<uint8_t*>(pdhcp));
}
