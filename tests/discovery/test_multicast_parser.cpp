// The multicast parser as a table: one message in, one result and record out.

#include "discovery/multicast_parser.h"
#include "tests/support/device_records.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// Non-Good rows fill only the first four fields, and the record fields default to empty strings.
struct ParserCase {
    const char* name;
    std::string message;
    const char* from;
    MulticastParseResult result;
    // Expected record on Good; ignored otherwise (the record must then be cleared).
    const char* id = "";
    const char* ip = "";
    const char* host = "";
    const char* product = "";
    const char* extra = "";
    const char* version = "";
    const char* vendor = "";
    // Across the table, 1 is an answer, 2 is ssdp:alive, 4 is ssdp:byebye, and 0 is any other
    // NOTIFY.
    int type = 0;
};

const std::string kUsn = "USN: uuid:1234::urn:schemas-upnp-org:device:HomeNasDevice:1\r\n";
const std::string kServer = "SERVER: ZELK/1.0,UPnP/1.0, A/B/C/D\r\n";
const std::string kLocation = "LOCATION: http://192.168.1.1:80/desc.xml\r\n";

// Lines are built in the order status, CACHE-CONTROL, LOCATION, SERVER, ST, USN, then a blank
// line. Passing "" drops a header.
std::string Answer(const std::string& location, const std::string& server, const std::string& usn = kUsn) {
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\n" + location + server +
           "ST: urn:schemas-upnp-org:device:HomeNasDevice:1\r\n" + usn + "\r\n";
}

// LOCATION and SERVER are fixed here. Passing "" as `ntsLine` drops the NTS header, which the
// NotifyWithoutNts row relies on.
std::string Notify(const std::string& ntsLine, const std::string& nt = "NT: upnp:rootdevice\r\n") {
    return "NOTIFY * HTTP/1.1\r\nHOST: 239.143.255.250:1900\r\n" + kLocation + kServer + nt + ntsLine +
           "USN: uuid:1234::upnp:rootdevice\r\n\r\n";
}

// In NulEndsTheText, offset 17 is just after "HTTP/1.1 200 OK\r\n", so the NUL starts the second
// line, ahead of "ZELK". The row expects NoFirmwareToken even though the size covers the whole
// answer.
std::string WithNul(std::string text, std::size_t at) {
    text.insert(at, 1, '\0');
    return text;
}

// This lets rows write `Good` instead of the qualified enumerator.
constexpr auto Good = MulticastParseResult::Good;

// Each row gives name, message, sender, result, then id, ip, host, product, extra, version, vendor
// and type. For "ZELK/1.0,UPnP/1.0, A/B/C/D", the version is 1.0, the vendor A, the host B, the
// product C and the extra D. ServerWithoutProductComma shows that the slash token is read only
// after a second comma following the version.
const ParserCase kCases[] = {
    {"AnswerAllFields", Answer(kLocation, kServer), "10.0.0.9", Good, "1234", "192.168.1.1", "B", "C", "D",
     "1.0", "A", 1},
    {"DeviceSimulatorShape",
     Answer("LOCATION: http://10.0.0.7:8080/rootDesc.xml\r\n",
            "SERVER: Linux/3.10, ZELK/2.1.7, UPnP/1.0, Vantro/pocket/StorNAS/rev2\r\n",
            "USN: uuid:dev-0007::urn:schemas-upnp-org:device:HomeNasDevice:1\r\n"),
     "10.0.0.7", Good, "dev-0007", "10.0.0.7", "pocket", "StorNAS", "rev2", "2.1.7", "Vantro", 1},
    {"NoLocationTakesSender", Answer("", kServer), "10.0.0.9", Good, "1234", "10.0.0.9", "B", "C", "D", "1.0",
     "A", 1},
    {"LocationWithoutSlashes", Answer("LOCATION: 192.168.1.1:80/desc.xml\r\n", kServer), "10.0.0.9",
     MulticastParseResult::BadLocation},
    // Without a ":" after the host the address runs to the next ":" anywhere ("SERVER:"), cut to 31.
    {"LocationHostWithoutColon",
     Answer("LOCATION: http://192.168.100.200/description/device.xml\r\n", kServer), "10.0.0.9", Good, "1234",
     "192.168.100.200/description/dev", "B", "C", "D", "1.0", "A", 1},
    {"LocationNoColonAnywhereAfter",
     "HTTP/1.1 200 OK\r\nZELK\r\nUSN: uuid:77::x\r\nLOCATION: http//nowhere\r\n", "10.0.0.9",
     MulticastParseResult::BadLocation},
    {"TokenSingleSlash", Answer(kLocation, "SERVER: ZELK/1.0,UPnP/1.0, A/B\r\n"), "10.0.0.9", Good, "1234",
     "192.168.1.1", "", "", "", "1.0", "A", 1},
    {"TokenNoSlash", Answer(kLocation, "SERVER: ZELK/1.0,UPnP/1.0, ABC\r\n"), "10.0.0.9", Good, "1234",
     "192.168.1.1", "", "", "", "1.0", "", 1},
    {"TokenTwoSlashes", Answer(kLocation, "SERVER: ZELK/1.0,UPnP/1.0, A/B/C\r\n"), "10.0.0.9", Good, "1234",
     "192.168.1.1", "B", "C", "", "1.0", "A", 1},
    {"TokenExtraKeepsFurtherSlashes", Answer(kLocation, "SERVER: ZELK/1.0,UPnP/1.0, A/B/C/D/E/F\r\n"),
     "10.0.0.9", Good, "1234", "192.168.1.1", "B", "C", "D/E/F", "1.0", "A", 1},
    // The token is read into 63 characters: the third "/" at offset 72 falls outside.
    {"TokenCutTo63",
     Answer(kLocation, "SERVER: ZELK/1.0,x, VVVVVVVVVVVVVVVVVVVV/HHHHHHHHHHHHHHHHHHHH/"
                       "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPP/E\r\n"),
     "10.0.0.9", Good, "1234", "192.168.1.1", "HHHHHHHHHHHHHHHHHHHH", "PPPPPPPPPPPPPPPPPPPPP", "", "1.0",
     "VVVVVVVVVVVVVVVVVVVV", 1},
    {"FieldsCutTo31",
     Answer(kLocation, "SERVER: ZELK/1.2.3.4.5.6.7.8.9.10.11.12.13.14,x, A/B/C/D\r\n",
            "USN: uuid:0123456789abcdef0123456789abcdef0123::x\r\n"),
     "10.0.0.9", Good, "0123456789abcdef0123456789abcde", "192.168.1.1", "B", "C", "D",
     "1.2.3.4.5.6.7.8.9.10.11.12.13.1", "A", 1},
    {"ServerWithoutVersionComma", Answer(kLocation, "SERVER: Linux ZELK/3.0\r\n"), "10.0.0.9", Good, "1234",
     "192.168.1.1", "", "", "", "", "", 1},
    {"ServerWithoutProductComma", Answer(kLocation, "SERVER: Linux/3.10, ZELK/3.0, A/B/C/D\r\n"), "10.0.0.9",
     Good, "1234", "192.168.1.1", "", "", "", "3.0", "", 1},
    {"ServerEndsAtLastComma", "HTTP/1.1 200 OK\r\nUSN: uuid:42::x\r\nSERVER: ZELK/9,x,", "10.0.0.9", Good,
     "42", "10.0.0.9", "", "", "", "9", "", 1},
    {"ServerTokenWithoutCR", "HTTP/1.1 200 OK\r\nUSN: uuid:42::x\r\nSERVER: ZELK/9,x, A/B/C/D", "10.0.0.9",
     Good, "42", "10.0.0.9", "", "", "", "9", "", 1},
    {"NoZelk",
     "HTTP/1.1 200 OK\r\n" + kLocation + "SERVER: Linux/3.10, UPnP/1.0, A/B/C/D\r\n" + kUsn + "\r\n",
     "10.0.0.9", MulticastParseResult::NoFirmwareToken},
    {"OwnSearchLoopedBack",
     "M-SEARCH * HTTP/1.1\r\nHOST: 239.143.255.250:1900\r\nST: "
     "urn:schemas-upnp-org:device:HomeNasDevice:1\r\n"
     "MAN: \"ssdp:discover\"\r\nMX: 3\r\n\r\n",
     "10.0.0.5", MulticastParseResult::NoFirmwareToken},
    {"NulEndsTheText", WithNul(Answer(kLocation, kServer), 17), "10.0.0.9",
     MulticastParseResult::NoFirmwareToken},
    {"NoUsn", Answer(kLocation, kServer, ""), "10.0.0.9", MulticastParseResult::NoIdentity},
    {"UsnWithoutDoubleColon", Answer(kLocation, kServer, "USN: uuid:1234\r\n"), "10.0.0.9",
     MulticastParseResult::NoIdentity},
    {"UuidOnlyBeforeUsn", "HTTP/1.1 200 OK\r\nX: uuid:1::\r\nZELK\r\nUSN: 1234::x\r\n", "10.0.0.9",
     MulticastParseResult::NoIdentity},
    {"NotifyAlive", Notify("NTS: ssdp:alive\r\n"), "10.0.0.9", Good, "1234", "192.168.1.1", "B", "C", "D",
     "1.0", "A", 2},
    {"NotifyByebyeAfterTab", Notify("NTS:\tssdp:byebye\r\n"), "10.0.0.9", Good, "1234", "192.168.1.1", "B",
     "C", "D", "1.0", "A", 4},
    {"NotifyAliveAfterBlanksAndTabs", Notify("NTS: \t \tssdp:alive\r\n"), "10.0.0.9", Good, "1234",
     "192.168.1.1", "B", "C", "D", "1.0", "A", 2},
    {"NotifyOtherNtsIsTypeZero", Notify("NTS: ssdp:update\r\n"), "10.0.0.9", Good, "1234", "192.168.1.1", "B",
     "C", "D", "1.0", "A", 0},
    {"NotifyNtsAtEndOfText", "NOTIFY * HTTP/1.1\r\nZELK rootdevice\r\nUSN: uuid:5::x\r\nNTS:", "10.0.0.9",
     Good, "5", "10.0.0.9", "", "", "", "", "", 0},
    {"NotifyWithoutRootdevice",
     "NOTIFY * HTTP/1.1\r\n" + kLocation + kServer + "NT: urn:schemas-upnp-org:device:HomeNasDevice:1\r\n" +
         "NTS: ssdp:alive\r\n" + kUsn + "\r\n",
     "10.0.0.9", MulticastParseResult::NotRootDevice},
    {"NotifyWithoutNts", Notify(""), "10.0.0.9", MulticastParseResult::NotRootDevice},
    {"LowercaseHttpIsOtherKind", "http/1.1 200 OK\r\n" + kLocation + kServer + kUsn, "10.0.0.9",
     MulticastParseResult::OtherKind},
    {"SearchWithZelkIsOtherKind", "M-SEARCH * HTTP/1.1\r\n" + kServer + kUsn, "10.0.0.9",
     MulticastParseResult::OtherKind},
    {"EmptyMessage", "", "10.0.0.9", MulticastParseResult::NoFirmwareToken},
};

// Rows are supplied by `INSTANTIATE_TEST_SUITE_P` below.
class MulticastParserTable : public ::testing::TestWithParam<ParserCase> {};

TEST_P(MulticastParserTable, ResultAndRecord) {
    const ParserCase& c = GetParam();
    DeviceRecord record;
    std::memset(&record, 0x5A, sizeof(record)); // the parser must not rely on a cleared record
    const MulticastParseResult result =
        ParseMulticastMessage(c.message.data(), c.message.size(), c.from, &record);
    // Result names are compared so that a failure prints readable names. `ASSERT` stops the record
    // checks when the result is already wrong.
    ASSERT_EQ(MulticastParseResultName(result), std::string(MulticastParseResultName(c.result)));

    // Not a device: every text empty, type 0.
    const DeviceRecord expected =
        c.result == Good
            ? MakeDeviceRecord({c.id, c.ip, c.host, c.product, c.vendor, c.version, c.extra}, c.type)
            : MakeDeviceRecord({}, 0);
    EXPECT_STREQ(record.id, expected.id);
    EXPECT_STREQ(record.ip, expected.ip);
    EXPECT_STREQ(record.host, expected.host);
    EXPECT_STREQ(record.product, expected.product);
    EXPECT_STREQ(record.extra, expected.extra);
    EXPECT_STREQ(record.version, expected.version);
    EXPECT_STREQ(record.vendor, expected.vendor);
    EXPECT_EQ(record.type, expected.type);
    // The two reserved fields hold 0 and 60 on every result, including failures, even though the
    // record started filled with 0x5A.
    EXPECT_EQ(record.reservedFlag, 0);
    EXPECT_EQ(record.reservedValue, 60);
    // Zero-filled behind every terminator, so records compare and copy as plain values.
    EXPECT_EQ(std::memcmp(&record, &expected, offsetof(DeviceRecord, reservedFlag) + 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Messages, MulticastParserTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ParserCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

// The datagram's length bounds the text even when the buffer holds no NUL within it.
TEST(MulticastParserBounds, LengthBoundsTextWithoutNul) {
    // `cut + 3` ends inside "ZELK" at "ZEL", so the length hides the token even though the buffer
    // continues with it. The full size then finds it.
    const std::string full = Answer(kLocation, kServer);
    const std::size_t cut = full.find("ZELK");
    DeviceRecord record;
    EXPECT_EQ(ParseMulticastMessage(full.data(), cut + 3, "10.0.0.9", &record),
              MulticastParseResult::NoFirmwareToken);
    EXPECT_EQ(ParseMulticastMessage(full.data(), full.size(), "10.0.0.9", &record),
              MulticastParseResult::Good);
}

} // namespace

namespace {

// `strHeaders` holds whole header lines, each ending in "\r\n".
struct MaxAgeCase {
    const char* pszName;
    std::string strHeaders; // between the status line and the blank line
    int nExpected;
};

class CacheMaxAgeTable : public ::testing::TestWithParam<MaxAgeCase> {};

TEST_P(CacheMaxAgeTable, SecondsOrThirtyMinutes) {
    // The status line, the headers and one blank line make a complete header block.
    const std::string strMessage = "HTTP/1.1 200 OK\r\n" + GetParam().strHeaders + "\r\n";
    EXPECT_EQ(ParseCacheMaxAge(strMessage.c_str(), strMessage.size()), GetParam().nExpected);
}

// The accepted values run from 1 to 86400, the name matches in any letter case, and blanks around
// "=" are allowed. Zero, negative, too large, overflowing, non-numeric and unit-suffixed values
// all fall back to `kDefaultMaxAge`. The last two rows show that the directive counts only in a
// header named exactly CACHE-CONTROL.
const MaxAgeCase kMaxAgeCases[] = {
    {"Plain", "CACHE-CONTROL: max-age=120\r\n", 120},
    {"AnyLetterCase", "Cache-Control: MAX-AGE=45\r\n", 45},
    {"BlanksAroundEquals", "CACHE-CONTROL: max-age = 90\r\n", 90},
    {"AmongOtherDirectives", "CACHE-CONTROL: no-cache=\"x\", max-age=300\r\n", 300},
    {"OneSecond", "CACHE-CONTROL: max-age=1\r\n", 1},
    {"OneDay", "CACHE-CONTROL: max-age=86400\r\n", 86400},
    {"Missing", "SERVER: ZELK/1.0\r\n", kDefaultMaxAge},
    {"NoDirective", "CACHE-CONTROL: no-cache\r\n", kDefaultMaxAge},
    {"Zero", "CACHE-CONTROL: max-age=0\r\n", kDefaultMaxAge},
    {"Negative", "CACHE-CONTROL: max-age=-5\r\n", kDefaultMaxAge},
    {"BeyondADay", "CACHE-CONTROL: max-age=86401\r\n", kDefaultMaxAge},
    {"Overflow", "CACHE-CONTROL: max-age=99999999999999999999\r\n", kDefaultMaxAge},
    {"NotANumber", "CACHE-CONTROL: max-age=soon\r\n", kDefaultMaxAge},
    {"TrailingUnit", "CACHE-CONTROL: max-age=60s\r\n", kDefaultMaxAge},
    {"OnlyInItsOwnLine", "CACHE-CONTROL: private\r\nX-NOTE: max-age=5\r\n", kDefaultMaxAge},
    {"HeaderNameInsideAValue", "X-NOTE: a\r\nX-CACHE-CONTROL: max-age=5\r\n", kDefaultMaxAge},
};

// Each instance is named by its case's `pszName` field.
INSTANTIATE_TEST_SUITE_P(Headers, CacheMaxAgeTable, ::testing::ValuesIn(kMaxAgeCases),
                         [](const ::testing::TestParamInfo<MaxAgeCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

} // namespace
