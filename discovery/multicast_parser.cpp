/*
 * Turns one received SSDP-style datagram into a DeviceRecord and reads its cache lifetime, with no
 * I/O. ParseMulticastMessage bounds the text and hands it to Parse. Parse fills ip from LOCATION
 * or the sender, then version and product pieces from SERVER through ReadServer and
 * SplitProductToken, then id from USN, and last the report type from the first word. Only a Good
 * result is copied out. ParseCacheMaxAge reads the same bounded text on its own, and
 * MulticastParseResultName names results for logs.
 */
#include "discovery/multicast_parser.h"

#include <algorithm>
#include <cstring>
#include <string_view>

const char kMulticastSearchRequest[] = "M-SEARCH * HTTP/1.1\r\n"
                                       "HOST: 239.143.255.250:1900\r\n"
                                       "ST: urn:schemas-upnp-org:device:HomeNasDevice:1\r\n"
                                       "MAN: \"ssdp:discover\"\r\n"
                                       "MX: 3\r\n"
                                       "\r\n";
// The array's size counts the terminating NUL, so one is subtracted; a text change that alters the
// length stops the build until kMulticastSearchRequestLen follows it.
static_assert(sizeof(kMulticastSearchRequest) - 1 == kMulticastSearchRequestLen,
              "the M-SEARCH request is 129 bytes on the wire");

namespace {

constexpr std::size_t npos = std::string_view::npos;
/// The SERVER product token is read into a 64-character area.
constexpr std::size_t kProductTokenMax = 63;

/// Position just after `token` found at or after `from`, or npos.
std::size_t FindAfter(std::string_view text, std::string_view token, std::size_t from) {
    // Accepting npos as `from` lets calls chain: a failed inner search makes the outer one fail
    // too, instead of searching from the start.
    if (from == npos || from > text.size())
        return npos;
    const std::size_t at = text.find(token, from);
    return at == npos ? npos : at + token.size();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

/// "vendor/host/product/extra": no "/" takes nothing, one "/" only the vendor.
void SplitProductToken(std::string_view token, DeviceRecord* pRecord) {
    // Example: "acme/nas1/box" gives vendor "acme", host "nas1" and product "box", and leaves
    // extra untouched; everything after a third "/", slashes included, goes to extra.
    const std::size_t s1 = token.find('/');
    if (s1 == npos)
        return;
    CopyRecordText(pRecord->vendor, token.substr(0, s1));
    const std::size_t s2 = token.find('/', s1 + 1);
    if (s2 == npos)
        return;
    CopyRecordText(pRecord->host, token.substr(s1 + 1, s2 - s1 - 1));
    const std::size_t s3 = token.find('/', s2 + 1);
    if (s3 == npos) {
        CopyRecordText(pRecord->product, token.substr(s2 + 1));
        return;
    }
    CopyRecordText(pRecord->product, token.substr(s2 + 1, s3 - s2 - 1));
    CopyRecordText(pRecord->extra, token.substr(s3 + 1));
}

/// SERVER: "<os>, ZELK/<version>, <vendor>/<host>/<product>/<extra>". Every piece is optional;
/// a missing one ends the reading and keeps what was found before it.
void ReadServer(std::string_view text, DeviceRecord* pRecord) {
    // The version is searched only at or after "SERVER:" and runs to the next comma; the product
    // token starts after the comma that follows that.
    const std::size_t verBegin = FindAfter(text, "ZELK/", FindAfter(text, "SERVER:", 0));
    if (verBegin == npos)
        return;
    const std::size_t verEnd = text.find(',', verBegin);
    if (verEnd == npos)
        return;
    CopyRecordText(pRecord->version, text.substr(verBegin, verEnd - verBegin));

    const std::size_t comma = text.find(',', verEnd + 1);
    if (comma == npos)
        return;
    // Skip the comma and the blank after it, but never past the end of the text.
    std::size_t tokBegin = comma + 1;
    if (tokBegin < text.size())
        ++tokBegin;
    const std::size_t tokEnd = text.find('\r', tokBegin);
    if (tokEnd == npos)
        return;
    // The token ends at the line's CR and is cut to 63 characters before splitting, so it fits the
    // 64-character area and any text past that is lost.
    SplitProductToken(text.substr(tokBegin, std::min(tokEnd - tokBegin, kProductTokenMax)), pRecord);
}

MulticastParseResult Parse(std::string_view text, const std::string& strFromIP, DeviceRecord* pRecord) {
    // The firmware token may appear anywhere in the message, not only in SERVER; without it
    // nothing else is read.
    if (text.find("ZELK") == npos)
        return MulticastParseResult::NoFirmwareToken;

    const std::size_t hostBegin = FindAfter(text, "//", FindAfter(text, "LOCATION:", 0));
    if (text.find("LOCATION:") != npos) {
        if (hostBegin == npos)
            return MulticastParseResult::BadLocation;
        const std::size_t hostEnd = text.find(':', hostBegin);
        if (hostEnd == npos)
            return MulticastParseResult::BadLocation;
        CopyRecordText(pRecord->ip, text.substr(hostBegin, hostEnd - hostBegin));
    } else {
        CopyRecordText(pRecord->ip, strFromIP);
    }

    ReadServer(text, pRecord);

    // The identity runs from "uuid:" after "USN:" up to the "::" before the service type; a USN
    // without "::" yields NoIdentity.
    const std::size_t idBegin = FindAfter(text, "uuid:", FindAfter(text, "USN:", 0));
    const std::size_t idEnd = idBegin == npos ? npos : text.find("::", idBegin);
    if (idEnd == npos)
        return MulticastParseResult::NoIdentity;
    CopyRecordText(pRecord->id, text.substr(idBegin, idEnd - idBegin));

    // The kind is judged only by the message's first bytes: a status line for answers, NOTIFY for
    // announcements.
    if (StartsWith(text, "HTTP")) {
        pRecord->type = kReportAnswer;
    } else if (StartsWith(text, "NOTIFY")) {
        std::size_t nts = FindAfter(text, "NTS:", 0);
        // "rootdevice" may appear anywhere in the text. The NTS value is matched after leading
        // blanks, and a value other than alive or byebye still gives a Good report of kind
        // kReportOther.
        if (text.find("rootdevice") == npos || nts == npos)
            return MulticastParseResult::NotRootDevice;
        while (nts < text.size() && (text[nts] == ' ' || text[nts] == '\t'))
            ++nts;
        const std::string_view kind = text.substr(nts);
        if (StartsWith(kind, "ssdp:alive"))
            pRecord->type = kReportAlive;
        else if (StartsWith(kind, "ssdp:byebye"))
            pRecord->type = kReportByeBye;
        else
            pRecord->type = kReportOther;
    } else {
        return MulticastParseResult::OtherKind;
    }
    return MulticastParseResult::Good;
}

} // namespace

MulticastParseResult ParseMulticastMessage(const char* data, std::size_t nLen, const std::string& strFromIP,
                                           DeviceRecord* pRecord) {
    // Parsing into a local record keeps a dropped message from leaving half-filled fields in the
    // caller's record; strnlen stops the text at the first NUL within nLen.
    DeviceRecord record;
    InitDevice(&record);
    const std::string_view text(data, data == nullptr ? 0 : strnlen(data, nLen));
    const MulticastParseResult result = Parse(text, strFromIP, &record);
    if (result == MulticastParseResult::Good)
        *pRecord = record;
    else
        InitDevice(pRecord);
    return result;
}

int ParseCacheMaxAge(const char* data, std::size_t nLen) {
    std::string text(data, data == nullptr ? 0 : strnlen(data, nLen));
    // Lowering the whole copy lets the header name and the directive match in any letter case;
    // digits and separators are unchanged.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // The leading newline anchors the match to the start of a header line, so a header on the
    // first line is never found.
    const std::size_t header = text.find("\ncache-control:");
    if (header == npos)
        return kDefaultMaxAge;
    // Only within the header's own line.
    const std::size_t lineEnd = std::min(text.find('\n', header + 1), text.size());
    const std::string_view line = std::string_view(text).substr(header, lineEnd - header);
    // Example: "Cache-Control: max-age = 60\r\n" skips the blanks around '=', reads 60, stops at
    // the CR and returns 60; "max-age=60s" stops at 's' and returns 1800.
    std::size_t pos = FindAfter(line, "max-age", 0);
    if (pos == npos)
        return kDefaultMaxAge;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos >= line.size() || line[pos] != '=')
        return kDefaultMaxAge;
    ++pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    long nSeconds = 0;
    std::size_t nDigits = 0;
    for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos, ++nDigits) {
        nSeconds = nSeconds * 10 + (line[pos] - '0');
        // Checking after each digit stops nSeconds once it passes one day, so a long run of digits
        // cannot overflow the long.
        if (nSeconds > kLongestMaxAge)
            return kDefaultMaxAge;
    }
    // A value that goes on with other characters ("60s", "1.5") is no whole number.
    if (pos < line.size() && line[pos] != '\r' && line[pos] != ',' && line[pos] != ' ' && line[pos] != '\t' &&
        line[pos] != ';')
        return kDefaultMaxAge;
    // Zero, or an empty value such as "max-age=", falls back to the default.
    if (nDigits == 0 || nSeconds < 1)
        return kDefaultMaxAge;
    return static_cast<int>(nSeconds);
}

const char* MulticastParseResultName(MulticastParseResult result) {
    switch (result) {
    case MulticastParseResult::Good:
        return "Good";
    case MulticastParseResult::NoFirmwareToken:
        return "NoFirmwareToken";
    case MulticastParseResult::BadLocation:
        return "BadLocation";
    case MulticastParseResult::NoIdentity:
        return "NoIdentity";
    case MulticastParseResult::NotRootDevice:
        return "NotRootDevice";
    case MulticastParseResult::OtherKind:
        return "OtherKind";
    }
    // Reached only for a value outside the listed enumerators, such as one made by a cast.
    return "Unknown";
}
