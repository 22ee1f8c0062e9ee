// roamdock-scan without a network: its command line and its output formats.

#include "roamdock_version.h"
#include "tools/scan/scan_memory.h"
#include "tools/scan/scanner.h"

#include "store/device_export.h"
#include "tests/support/device_records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Command line

struct ArgumentCase {
    // The name doubles as the test's suffix through the name generator at the instantiation, so
    // each row needs a distinct name made only of letters, digits and underscores, as GoogleTest
    // requires.
    const char* pszName;
    std::vector<std::string> args;
    int nExpectedExit; // -1: the scan would run
    // The fields from here on are the options expected after a parse that leaves the scan to run
    // (exit -1), and are checked only then; their defaults (10 seconds, no switches, no log path)
    // are what a parse with no arguments gives, as the NoArguments row shows.
    int nSeconds = 10;
    bool bJson = false;
    bool bReports = false;
    std::string strLogPath = "";
    bool bDiagnose = false;
};

// Holds no state: each instance only carries one ArgumentCase row from kArgumentCases.
class ScanArgumentsTest : public testing::TestWithParam<ArgumentCase> {};

/// ParseScanArguments on "roamdock-scan" followed by `args`.
int ParseArguments(const std::vector<std::string>& args, ScanOptions& options, std::ostream& out,
                   std::ostream& err) {
    // Element 0 stands for the program name, as a real argv has it. The pointers borrow the
    // strings of `args`, which outlive the call, and no null pointer ends the array, so the count
    // passed with it is its only bound.
    std::vector<const char*> argv = {"roamdock-scan"};
    for (const std::string& strArg : args) {
        argv.push_back(strArg.c_str());
    }
    return ParseScanArguments(static_cast<int>(argv.size()), argv.data(), options, out, err);
}

TEST_P(ScanArgumentsTest, ExitCodeStreamsAndOptions) {
    const ArgumentCase& c = GetParam();
    ScanOptions options;
    std::ostringstream out;
    std::ostringstream err;
    // The real streams are replaced by string streams, so the test sees exactly what the parser
    // would print and where.
    const int nExit = ParseArguments(c.args, options, out, err);
    EXPECT_EQ(nExit, c.nExpectedExit);
    const std::string strUsage = ScanUsage();
    // The expected exit picks which checks apply: -1 means the scan would run, so nothing may be
    // printed and the options must match the row; 0 means help or version was printed to standard
    // output; any other value is a usage error reported on standard error.
    switch (c.nExpectedExit) {
    case -1:
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), "");
        // Compared only in the -1 case, because after help, version or an error the options are
        // not meant to be used.
        EXPECT_EQ(options.nSeconds, c.nSeconds);
        EXPECT_EQ(options.bJson, c.bJson);
        EXPECT_EQ(options.bReports, c.bReports);
        EXPECT_EQ(options.strLogPath, c.strLogPath);
        EXPECT_EQ(options.bDiagnose, c.bDiagnose);
        break;
    case 0: {
        // --help wins over --version.
        const bool bHelp = std::any_of(c.args.begin(), c.args.end(), [](const std::string& strArg) {
            return strArg == "--help" || strArg == "-h";
        });
        EXPECT_EQ(out.str(), bHelp ? strUsage : ScanVersion());
        EXPECT_EQ(err.str(), "");
        break;
    }
    default:
        // An error prints nothing to standard output, so a script piping the output sees no
        // partial result.
        EXPECT_EQ(out.str(), "");
        // One line says what is wrong, one where to read more; no wall of help.
        EXPECT_EQ(err.str().find(strUsage), std::string::npos) << err.str();
        // rfind with position 0 is a starts-with test: the message must open with the program's
        // name.
        EXPECT_EQ(err.str().rfind("roamdock-scan: ", 0), 0u) << "a reason comes first: " << err.str();
        const std::string strErr = err.str();
        // Exactly two line ends: the reason line and the closing "Try ... --help" line checked
        // next, with nothing between them.
        EXPECT_EQ(std::count(strErr.begin(), strErr.end(), '\n'), 2) << strErr;
        EXPECT_NE(err.str().find("\nTry 'roamdock-scan --help' for more information.\n"), std::string::npos)
            << err.str();
        break;
    }
}

// Rows list only the fields they need and the rest take the struct's defaults, so a row that
// expects -1 without listing options also asserts the defaults: Csv leaves bJson false, Changes
// sets only nSeconds 10 and bJson true. LogPathLongestAllowed (4095 characters, accepted) and
// LogPathTooLong (4096, exit 2) pin the length limit from both sides; HelpWithUnknownOption shows
// that a bad argument outranks --help, and VersionWithValue that the switch takes no value.
const ArgumentCase kArgumentCases[] = {
    {"NoArguments", {}, -1, 10, false, false, ""},
    {"SecondsAndJson", {"--seconds", "3", "--json"}, -1, 3, true, false, ""},
    {"SecondsWithEquals", {"--seconds=0"}, -1, 0, false, false, ""},
    {"ReportsAndLog", {"--reports", "--log", "/tmp/scan.log"}, -1, 10, false, true, "/tmp/scan.log"},
    {"LogPathLongestAllowed",
     {"--log", std::string(4095, 'l')},
     -1,
     10,
     false,
     false,
     std::string(4095, 'l')},
    {"Help", {"--help"}, 0},
    {"HelpShort", {"-h"}, 0},
    {"HelpWithValidOptions", {"--json", "--help"}, 0},
    {"Version", {"--version"}, 0},
    {"VersionWithValidOptions", {"--seconds", "3", "--version"}, 0},
    {"VersionAndHelp", {"--version", "--help"}, 0},
    {"VersionWithValue", {"--version=1"}, 2},
    {"UnknownOption", {"--verbose"}, 2},
    {"UnknownShortOption", {"-s", "3"}, 2},
    {"StrayWord", {"now"}, 2},
    {"StrayWordAfterDoubleDash", {"--", "now"}, 2},
    {"SecondsWithoutValue", {"--seconds"}, 2},
    {"SecondsNotANumber", {"--seconds", "ten"}, 2},
    {"SecondsTrailingJunk", {"--seconds", "3x"}, 2},
    {"SecondsNegative", {"--seconds=-1"}, 2},
    {"SecondsOverflow", {"--seconds", "99999999999"}, 2},
    {"SecondsTwice", {"--seconds", "1", "--seconds", "2"}, 2},
    {"AbbreviatedOption", {"--sec", "3"}, 2},
    {"SwitchWithValue", {"--json=yes"}, 2},
    {"LogWithoutValue", {"--log"}, 2},
    {"LogEmpty", {"--log", ""}, 2},
    {"LogPathTooLong", {"--log", std::string(4096, 'l')}, 2},
    {"HelpWithUnknownOption", {"--help", "--bogus"}, 2},
    {"Csv", {"--csv"}, -1},
    {"JsonAndCsvTogether", {"--json", "--csv"}, 2},
    {"Changes", {"--changes", "--json"}, -1, 10, true},
    {"NoRemember", {"--no-remember", "--seconds", "2"}, -1, 2},
    {"Known", {"--known", "--json"}, -1, 10, true},
    {"RenameIdAndName", {"--rename", "A1", "Desk router"}, -1},
    {"ForgetAll", {"--forget-all"}, -1},
    {"RenameWithoutName", {"--rename", "A1"}, 2},
    {"RenameWithThreeWords", {"--rename", "A1", "Desk", "router"}, 2},
    {"ForgetWithoutId", {"--forget"}, 2},
    {"ForgetEmptyId", {"--forget", ""}, 2},
    {"KnownAndForget", {"--known", "--forget", "A1"}, 2},
    {"KnownWithSeconds", {"--known", "--seconds", "3"}, 2},
    {"KnownWithoutRemembering", {"--known", "--no-remember"}, 2},
    {"ChangesWhileWatching", {"--changes", "--watch"}, 2},
    {"ChangesWithoutRemembering", {"--changes", "--no-remember"}, 2},
    {"Diagnose", {"--diagnose"}, -1, 10, false, false, "", true},
    {"DiagnoseJsonSecondsLog",
     {"--diagnose", "--json", "--seconds", "2", "--log", "/tmp/scan.log"},
     -1,
     2,
     true,
     false,
     "/tmp/scan.log",
     true},
    {"DiagnoseWithCsv", {"--diagnose", "--csv"}, 2},
    {"DiagnoseWhileWatching", {"--diagnose", "--watch"}, 2},
    {"DiagnoseWithReports", {"--diagnose", "--reports"}, 2},
    {"DiagnoseWithChanges", {"--diagnose", "--changes"}, 2},
    {"DiagnoseWithKnown", {"--diagnose", "--known"}, 2},
    {"DiagnoseWithForgetAll", {"--diagnose", "--forget-all"}, 2},
};

// The name generator turns each row's pszName into the test's suffix, so a failure names its case,
// e.g. Arguments/ScanArgumentsTest.ExitCodeStreamsAndOptions/SecondsOverflow.
INSTANTIATE_TEST_SUITE_P(Arguments, ScanArgumentsTest, testing::ValuesIn(kArgumentCases),
                         [](const testing::TestParamInfo<ArgumentCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

/// The built program: only runs that end before the engine starts (help and bad arguments).
struct ProgramCase {
    // Cases for the built binary, kept to runs that end during argument parsing so the test needs
    // no network.
    const char* pszName;
    const char* pszArgs;
    int nExpectedExit;
    // Whether the "Usage: roamdock-scan" line must appear on standard output; only --help prints
    // it there.
    bool bUsageOnStdout;
    // Whether that line must appear on standard error; no case expects it, in line with the parse
    // test's rule that an error prints no help.
    bool bUsageOnStderr;
};

class ScanProgramTest : public testing::TestWithParam<ProgramCase> {};

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string, so a
// missing output file shows up as a failed expectation rather than a crash.
std::string ReadFile(const std::string& strPath) {
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST_P(ScanProgramTest, ExitCodeAndWhereTheUsageGoes) {
    const ProgramCase& c = GetParam();
    // testing::TempDir() ends with a path separator, so the case name is appended directly; each
    // case gets its own .out and .err files.
    const std::string strBase = testing::TempDir() + "scan_" + c.pszName;
    // std::system runs the line through the shell, so pszArgs is split into words there
    // ("--seconds abc" becomes two arguments) and the redirections capture each stream to its own
    // file; standard input is /dev/null so the program cannot wait on a terminal.
    const std::string strCommand = std::string(ROAMDOCK_SCAN_BIN) + " " + c.pszArgs + " >" + strBase +
                                   ".out 2>" + strBase + ".err </dev/null";
    const int nStatus = std::system(strCommand.c_str());
    // A run killed by a signal has no meaningful exit code, so it fails here instead of being
    // compared.
    ASSERT_TRUE(WIFEXITED(nStatus)) << strCommand;
    EXPECT_EQ(WEXITSTATUS(nStatus), c.nExpectedExit);
    // Only the opening words of the usage are searched for, so these cases do not depend on the
    // rest of the help text.
    const std::string strUsageLine = "Usage: roamdock-scan";
    EXPECT_EQ(ReadFile(strBase + ".out").find(strUsageLine) != std::string::npos, c.bUsageOnStdout);
    EXPECT_EQ(ReadFile(strBase + ".err").find(strUsageLine) != std::string::npos, c.bUsageOnStderr);
    // The capture files are removed so reruns within the same temporary folder start from nothing.
    std::remove((strBase + ".out").c_str());
    std::remove((strBase + ".err").c_str());
}

// Only Help expects the usage on standard output; Version prints just its version line, and every
// error case expects the usage on neither stream.
const ProgramCase kProgramCases[] = {
    {"Help", "--help", 0, true, false},
    {"Version", "--version", 0, false, false},
    {"UnknownOption", "--bogus", 2, false, false},
    {"MalformedSeconds", "--seconds abc", 2, false, false},
    {"StrayWord", "scan", 2, false, false},
};

TEST(ScanVersion, NamesTheProgramAndTheProjectVersion) {
    // ROAMDOCK_VERSION is a string literal joined to its neighbours at compile time, so the
    // expected line is the program name, a space, the project version and one newline.
    EXPECT_EQ(ScanVersion(), "roamdock-scan " ROAMDOCK_VERSION "\n");
    const std::string strBase = testing::TempDir() + "scan_version";
    const std::string strCommand =
        std::string(ROAMDOCK_SCAN_BIN) + " --version >" + strBase + ".out 2>/dev/null";
    // A status of 0 from std::system means the shell reported a normal exit with code 0; any other
    // exit or a signal gives a nonzero status.
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    // The binary's output must equal the function's text byte for byte, so the two cannot
    // disagree.
    EXPECT_EQ(ReadFile(strBase + ".out"), ScanVersion());
    std::remove((strBase + ".out").c_str());
}

INSTANTIATE_TEST_SUITE_P(Program, ScanProgramTest, testing::ValuesIn(kProgramCases),
                         [](const testing::TestParamInfo<ProgramCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// ---------------------------------------------------------------------------------------------
// Output

DeviceRecord MakeRecord(const std::string& strIp, const std::string& strHost, const std::string& strProduct) {
    // Builds a record with fixed filler for every field the tests do not vary, so each test
    // changes only the ip, host or product it is about.
    DeviceRecord record;
    // Zeroing first means every byte after the copied text is a terminator, and the fields not set
    // below read as empty.
    std::memset(&record, 0, sizeof(record));
    // strncpy with one byte less than the field keeps its last byte zero, so the id always ends
    // inside its field.
    std::strncpy(record.id, ("id-" + strIp).c_str(), sizeof(record.id) - 1);
    std::memcpy(record.ip, strIp.data(), std::min(strIp.size(), sizeof(record.ip)));
    // memcpy with the smaller of the two sizes copies no terminator: a host exactly as long as the
    // field fills it with no zero byte (the FullFieldWithoutTerminator case), and a longer one is
    // cut at the field's size, as bytes received from a device could be.
    std::memcpy(record.host, strHost.data(), std::min(strHost.size(), sizeof(record.host)));
    std::memcpy(record.product, strProduct.data(), std::min(strProduct.size(), sizeof(record.product)));
    std::strncpy(record.extra, "usb3/sd", sizeof(record.extra) - 1);
    std::strncpy(record.version, "3.0.12", sizeof(record.version) - 1);
    std::strncpy(record.vendor, "Vantro", sizeof(record.vendor) - 1);
    // The JSON tests expect type 2 as an integer, and the CSV tests expect it as the third field
    // (",2,").
    record.type = 2;
    record.reservedValue = 60;
    return record;
}

// The key order of every device JSON line; report lines add "port", and dropped reports add "port"
// then "dropped", after these.
const std::vector<std::string> kKeys = {"id", "ip", "host", "product", "extra", "version", "vendor", "type"};

struct HostileCase {
    const char* pszName;
    // Built as std::string so embedded control and invalid bytes, and the 32-byte case without a
    // terminator, pass through unchanged.
    std::string strHost;     // the bytes the device sent (up to 32, maybe without terminator)
    // Compared after the JSON is parsed, so it holds the decoded text rather than its escaped
    // form.
    std::string strExpected; // the host text after decoding the JSON
};

class DeviceJsonTest : public testing::TestWithParam<HostileCase> {};

TEST_P(DeviceJsonTest, OneValidAsciiLineWithKeysInOrder) {
    const DeviceRecord record = MakeRecord("192.168.8.10", GetParam().strHost, "RD-300");
    const std::string strLine = FormatDeviceJson(record);
    ASSERT_FALSE(strLine.empty());
    // The line must end with a newline, and the first newline must be that last byte, so a
    // device's line break cannot split a record.
    EXPECT_EQ(strLine.back(), '\n');
    EXPECT_EQ(strLine.find('\n'), strLine.size() - 1) << "one line only";
    for (const char c : strLine.substr(0, strLine.size() - 1)) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 0x20 && u < 0x7F) << "byte " << static_cast<int>(u) << " in " << strLine;
    }
    // The strict parser throws on invalid UTF-8 or unescaped control characters.
    const nlohmann::ordered_json object = nlohmann::ordered_json::parse(strLine);
    // ordered_json keeps keys in the order they appear in the line, so this vector is the writer's
    // key order.
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, kKeys);
    EXPECT_EQ(object["host"].get<std::string>(), GetParam().strExpected);
    EXPECT_EQ(object["ip"].get<std::string>(), "192.168.8.10");
    EXPECT_EQ(object["product"].get<std::string>(), "RD-300");
    EXPECT_EQ(object["vendor"].get<std::string>(), "Vantro");
    // The type must be a JSON number, not a quoted string.
    EXPECT_TRUE(object["type"].is_number_integer());
    EXPECT_EQ(object["type"].get<int>(), 2);
}

// The three UTF-8 bytes that each rejected byte or character is expected to become.
const std::string kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Traced examples: ControlCharacters gives one replacement each for 0x01, ESC, tab, CR and LF,
// leaving "[31m" as text; DeleteAndC1Control gives one for 0x7F and one for the two-byte C1
// character; a cut-off sequence gives one (TruncatedAtEnd, TruncatedInMiddle), while bytes that
// can never begin a valid character give one each (Overlong two, EncodedSurrogate three). The
// direction marks and overrides in ArabicLetterMark, RightToLeftOverride and IsolatesAndMarks each
// become one replacement although they are valid UTF-8.
const HostileCase kHostileCases[] = {
    {"PlainAscii", "pocket", "pocket"},
    {"Empty", "", ""},
    {"ValidMultibyte", "\xE8\xAE\xBE\xE5\xA4\x87-01", "\xE8\xAE\xBE\xE5\xA4\x87-01"},
    {"QuoteAndBackslash", "a\"b\\c", "a\"b\\c"},
    {"ControlCharacters", "a\x01\x1B[31m\t\r\nb",
     "a" + kReplacement + kReplacement + "[31m" + kReplacement + kReplacement + kReplacement + "b"},
    {"DeleteAndC1Control", "x\x7F\xC2\x9By", "x" + kReplacement + kReplacement + "y"},
    {"ArabicLetterMark",
     "a\xD8\x9C"
     "b",
     "a" + kReplacement + "b"},
    {"InvalidBytes", "\xFF\xFE", kReplacement + kReplacement},
    {"TruncatedAtEnd", "ab\xE4\xB8", "ab" + kReplacement},
    {"TruncatedInMiddle", "a\xE4\xB8z", "a" + kReplacement + "z"},
    {"LoneContinuation", "a\x80z", "a" + kReplacement + "z"},
    {"Overlong", "\xC0\xAF", kReplacement + kReplacement},
    {"EncodedSurrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
    {"FullFieldWithoutTerminator", std::string(32, 'h'), std::string(32, 'h')},
    {"RightToLeftOverride", "evil\xE2\x80\xAEgpj.exe", "evil" + kReplacement + "gpj.exe"},
    {"IsolatesAndMarks", "\xE2\x81\xA7x\xE2\x81\xA9\xE2\x80\x8F",
     kReplacement + "x" + kReplacement + kReplacement},
};

// Instantiated under the prefix Hosts, so these cases read as
// Hosts/DeviceJsonTest.OneValidAsciiLineWithKeysInOrder/<case>.
INSTANTIATE_TEST_SUITE_P(Hosts, DeviceJsonTest, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST(ReportJsonTest, AddsThePortAsLastKey) {
    // A report line is a device line with the port the answer came from; 1550 is the value
    // expected back under "port".
    const std::string strLine = FormatReportJson(MakeRecord("10.0.0.7", "h", "p"), 1550);
    const nlohmann::ordered_json object = nlohmann::ordered_json::parse(strLine);
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    std::vector<std::string> expected = kKeys;
    expected.push_back("port");
    EXPECT_EQ(keys, expected);
    // The port is an integer, read back with its value unchanged.
    EXPECT_EQ(object["port"].get<int>(), 1550);
    EXPECT_EQ(object["ip"].get<std::string>(), "10.0.0.7");
}

TEST(ReportJsonTest, DroppedReportNamesItsReasonLast) {
    // The reason carries an ESC byte to show how the writer treats control bytes in a reason it
    // was given.
    const std::string strLine =
        FormatDroppedReportJson(MakeRecord("203.0.113.9", "h", "p"), 1900, "not a local \x1b]0;address");
    const nlohmann::ordered_json object = nlohmann::ordered_json::parse(strLine);
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    std::vector<std::string> expected = kKeys;
    expected.insert(expected.end(), {"port", "dropped"});
    EXPECT_EQ(keys, expected);
    // Unlike device text, whose control bytes become U+FFFD, the reason decodes back to the exact
    // input, ESC included.
    EXPECT_EQ(object["dropped"].get<std::string>(), "not a local \x1b]0;address");
    // The raw byte never appears in the line itself: the JSON writer escapes it, so the line stays
    // printable.
    EXPECT_EQ(strLine.find('\x1b'), std::string::npos) << "escaped, never raw";
}

// ---------------------------------------------------------------------------------------------
// What the scanner says on standard error when part of a search could not run or nothing answered

struct ProblemCase {
    const char* pszName;
    SearchStatus status;
    // The exact text expected on standard error; empty when the search had nothing to report.
    std::string strProblems;
};

// bBroadcastReady is derived from the error number, so a case cannot claim a ready broadcast
// search together with a nonzero error; the vectors are taken by value and moved into the status.
SearchStatus Status(int nInterfaces, int nBroadcastError, const char* pszBroadcastError,
                    std::vector<std::string> joinErrors, std::vector<int> commandPorts) {
    SearchStatus status;
    status.nInterfaces = nInterfaces;
    status.bBroadcastReady = nBroadcastError == 0;
    status.nBroadcastError = nBroadcastError;
    status.strBroadcastError = pszBroadcastError;
    status.groupJoinErrors = std::move(joinErrors);
    status.commandPorts = std::move(commandPorts);
    return status;
}

// Each problem case is one self-contained line: EACCES and EADDRINUSE get different advice for the
// same port 67 failure, PortLeftToADhcpServer keeps EADDRINUSE but its flag switches to the
// DHCP-server wording, and each failed group join is named by its entry text after "on". An empty
// commandPorts list (NoPerInterfaceWorker) is not reported, while zero interfaces (NoInterface)
// gives its own single line.
const ProblemCase kProblemCases[] = {
    {"AllWell", Status(1, 0, "", {}, {1530}), ""},
    {"TwoLans", Status(2, 0, "", {}, {1530, 1550}), ""},
    {"NoPerInterfaceWorker", Status(1, 0, "", {}, {}), ""},
    {"NotAllowed", Status(1, EACCES, "bind: Permission denied", {}, {1530}),
     "roamdock-scan: the broadcast search did not run: binding UDP port 67 needs the cap_net_bind_service "
     "capability "
     "or root (bind: Permission denied). The multicast and per-interface searches still run.\n"},
    {"PortHeldByAnotherProgram", Status(1, EADDRINUSE, "bind: Address already in use", {}, {1530}),
     "roamdock-scan: the broadcast search did not run: UDP port 67 could not be bound (bind: Address already "
     "in use); "
     "another program (a DHCP server?) may hold it. The multicast and per-interface searches still run.\n"},
    {"PortLeftToADhcpServer",
     [] {
         // An immediately invoked lambda, because Status() takes no argument for
         // bBroadcastYieldsToServer and the array element needs a finished value.
         SearchStatus status =
             Status(1, EADDRINUSE, "port 67 held by a DHCP server on all addresses: Address already in use",
                    {}, {1530});
         status.bBroadcastYieldsToServer = true;
         return status;
     }(),
     "roamdock-scan: the broadcast search did not run: UDP port 67 is taken by a DHCP server on this machine "
     "that listens on all addresses, and sharing the port would take its clients' requests (a server bound "
     "to "
     "its interfaces, like dnsmasq --bind-interfaces, is shared with). The multicast and per-interface "
     "searches "
     "still run.\n"},
    {"GroupJoinFailed", Status(2, 0, "", {"br1: set_option: No buffer space available"}, {1530, 1550}),
     "roamdock-scan: could not join the discovery group 239.143.255.250 on br1: set_option: No buffer space "
     "available; announcements on that network are not heard.\n"},
    {"NoInterface", Status(0, 0, "", {}, {}),
     "roamdock-scan: no IPv4 network interface is up (loopback aside): there is nothing to search.\n"},
};

class SearchProblemTest : public testing::TestWithParam<ProblemCase> {};

TEST_P(SearchProblemTest, OneLineEach) {
    // Compared as a whole string, so both the wording and the line ends are fixed by the table.
    EXPECT_EQ(FormatSearchProblems(GetParam().status), GetParam().strProblems);
}

INSTANTIATE_TEST_SUITE_P(Status, SearchProblemTest, testing::ValuesIn(kProblemCases),
                         [](const testing::TestParamInfo<ProblemCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// The no-answer hint names what the account found, and guesses nothing when it found nothing.

MachineAccount HintMachine(Port67State port67, bool bUfw, bool bFirewalld, NftVerdict nft,
                           const char* pszTunnel) {
    // Builds a machine account from just the facts the hint looks at; the VPN interface is given
    // by name and an empty name means none.
    MachineAccount machine;
    machine.port67 = port67;
    // The port 67 error text is empty only in the Held state, matching an account that had no
    // error to record.
    machine.strPort67Error = port67 == Port67State::Held ? "" : "bind: Permission denied";
    machine.facts.bUfwEnabled = bUfw;
    machine.facts.bFirewalldRunning = bFirewalld;
    machine.facts.nft = nft;
    machine.facts.strTunnel = pszTunnel;
    return machine;
}

struct HintCase {
    const char* pszName;
    MachineAccount machine;
    std::string strHint;
};

// When no cause is found (NothingFound, RuleSetNotReadable) the hint is one line advising to check
// the device; an nftables set that could not be read counts as no cause, and a port 67 failure
// adds none here since FormatSearchProblems already reports it. Once a cause is found the first
// line shrinks to "no device answered." and one line per cause follows, the VPN line before the
// ufw line as VpnAndUfw shows.
const HintCase kNoAnswerHintCases[] = {
    {"NothingFound", HintMachine(Port67State::Held, false, false, NftVerdict::NotFound, ""),
     "roamdock-scan: no device answered: check that a device is switched on and connected to this "
     "network.\n"},
    {"RuleSetNotReadable", HintMachine(Port67State::Held, false, false, NftVerdict::NotRead, ""),
     "roamdock-scan: no device answered: check that a device is switched on and connected to this "
     "network.\n"},
    // Port 67 has its own line from FormatSearchProblems.
    {"Port67AlreadyTold", HintMachine(Port67State::NoPermission, false, false, NftVerdict::NotRead, ""),
     "roamdock-scan: no device answered: check that a device is switched on and connected to this "
     "network.\n"},
    {"Ufw", HintMachine(Port67State::Held, true, false, NftVerdict::NotRead, ""),
     "roamdock-scan: no device answered.\n"
     "roamdock-scan: ufw is on and may drop the devices' answers: unless it already allows Roamdock, run "
     "`sudo ufw allow Roamdock`.\n"},
    {"Firewalld", HintMachine(Port67State::Held, false, true, NftVerdict::NotRead, ""),
     "roamdock-scan: no device answered.\n"
     "roamdock-scan: firewalld is running and may drop the devices' answers: unless its zone already allows "
     "Roamdock, run `sudo firewall-cmd --add-service=roamdock` (and again with --permanent to keep it).\n"},
    {"NftDrops", HintMachine(Port67State::Held, false, false, NftVerdict::Drops, ""),
     "roamdock-scan: no device answered.\n"
     "roamdock-scan: the nftables rule set drops the devices' answers: let in UDP ports 67, 1900 and "
     "1530-2150 "
     "in its input chain (the answers are not replies of a tracked connection).\n"},
    {"VpnAndUfw", HintMachine(Port67State::Held, true, false, NftVerdict::NotFound, "wg0"),
     "roamdock-scan: no device answered.\n"
     "roamdock-scan: the default route goes through the VPN interface wg0; many VPN clients also block the "
     "local network: allow local network access in the VPN client, or disconnect the VPN.\n"
     "roamdock-scan: ufw is on and may drop the devices' answers: unless it already allows Roamdock, run "
     "`sudo ufw allow Roamdock`.\n"},
};

class NoAnswerHintTest : public testing::TestWithParam<HintCase> {};

TEST_P(NoAnswerHintTest, NamesTheCausesFound) {
    // The second argument is 0 here, matching the answer count of 0 that the account tests below
    // also pass.
    EXPECT_EQ(FormatNoAnswerHint(CausesOf(GetParam().machine, 0)), GetParam().strHint);
}

INSTANTIATE_TEST_SUITE_P(Hints, NoAnswerHintTest, testing::ValuesIn(kNoAnswerHintCases),
                         [](const testing::TestParamInfo<HintCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// ---------------------------------------------------------------------------------------------
// --diagnose: the account as a table and as one JSON object

SearchAccount TwoInterfaceAccount() {
    // Interface entries read name, address, broadcast sent, group joined and answer count, the
    // same order as the JSON keys checked below; ufw on and an nftables set that drops give two
    // causes, ufw then nftables.
    SearchAccount account;
    account.interfaces = {{"eth0", "10.0.0.5", true, true, 2}, {"wlan0", "192.168.1.20", false, false, 0}};
    account.machine = HintMachine(Port67State::Held, true, false, NftVerdict::Drops, "");
    account.nAnswers = 0;
    account.causes = CausesOf(account.machine, 0);
    return account;
}

TEST(AccountFormatTest, TableHasInterfaceColumnsMachineLinesAndCauses) {
    EXPECT_EQ(
        FormatAccountTable(TwoInterfaceAccount()),
        "Interface  IP Address    Broadcast  Group       Answers\n"
        "eth0       10.0.0.5      sent       joined      2\n"
        "wlan0      192.168.1.20  not sent   not joined  0\n"
        "\n"
        "Port 67:        held for the broadcast search\n"
        "ufw:            on\n"
        "firewalld:      not running\n"
        "nftables:       drops the answers\n"
        "Default route:  not through a VPN\n"
        "Answers:        0\n"
        "\n"
        "Cause: ufw is on and may drop the devices' answers\n"
        "  Try: unless it already allows Roamdock, run `sudo ufw allow Roamdock`\n"
        "Cause: the nftables rule set drops the devices' answers\n"
        "  Try: let in UDP ports 67, 1900 and 1530-2150 in its input chain (the answers are not replies of a "
        "tracked connection)\n");
}

TEST(AccountFormatTest, JsonIsOneObjectWithEveryKey) {
    const std::string strLine = FormatAccountJson(TwoInterfaceAccount());
    // Exactly one newline and it is the last byte: the whole account is a single JSON line.
    ASSERT_EQ(std::count(strLine.begin(), strLine.end(), '\n'), 1) << strLine;
    ASSERT_EQ(strLine.back(), '\n');
    const nlohmann::ordered_json account = nlohmann::ordered_json::parse(strLine);
    std::vector<std::string> keys;
    for (const auto& item : account.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"interfaces", "machine", "causes"}));
    EXPECT_EQ(account["interfaces"],
              nlohmann::ordered_json::parse(R"([{"name": "eth0", "ip": "10.0.0.5", "broadcast_sent": true,
                  "group_joined": true, "answers": 2}, {"name": "wlan0", "ip": "192.168.1.20",
                  "broadcast_sent": false, "group_joined": false, "answers": 0}])"));
    // With no VPN interface the "vpn_route" value is null rather than an empty string.
    EXPECT_EQ(account["machine"], nlohmann::ordered_json::parse(R"({"port67": "held", "port67_error": "",
                  "ufw": true, "firewalld": false, "nftables": "drops", "vpn_route": null,
                  "no_interface": false, "answers": 0})"));
    ASSERT_EQ(account["causes"].size(), 2u);
    EXPECT_EQ(account["causes"][0]["kind"], "ufw");
    EXPECT_EQ(account["causes"][1]["kind"], "nft");
    // The position equals the length of "let in ", so the second cause's advice text must start
    // with exactly those words followed by the port list.
    EXPECT_EQ(account["causes"][1]["fix"].get<std::string>().find("UDP ports 67, 1900 and 1530-2150"),
              std::string("let in ").size());
}

TEST(AccountFormatTest, InterfaceNamesCannotDriveTheTerminal) {
    SearchAccount account = TwoInterfaceAccount();
    // An interface name and a VPN name carrying ESC and BEL sequences that would set a terminal
    // title or clear the screen if printed raw.
    account.interfaces[0].strName = "evil\x1b]0;t\x07";
    account.machine.facts.strTunnel = "wg\x1b[2J";
    const std::string strTable = FormatAccountTable(account);
    EXPECT_EQ(strTable.find('\x1b'), std::string::npos) << strTable;
    EXPECT_EQ(strTable.find('\x07'), std::string::npos) << strTable;
    const std::string strJson = FormatAccountJson(account);
    EXPECT_EQ(strJson.find('\x1b'), std::string::npos) << "escaped, never raw: " << strJson;
}

TEST(AccountFormatTest, NoInterfaceSaysSo) {
    // A default account with only the no-interface flag set, so there are no interface rows at
    // all.
    SearchAccount account;
    account.machine.bNoInterface = true;
    account.causes = CausesOf(account.machine, 0);
    const std::string strTable = FormatAccountTable(account);
    EXPECT_EQ(strTable.rfind("No IPv4 network interface is up.\n", 0), 0u) << strTable;
    EXPECT_NE(strTable.find("Cause: no IPv4 network interface is up"), std::string::npos) << strTable;
    // The interfaces key must still be present as an empty array, not null or missing.
    EXPECT_EQ(nlohmann::json::parse(FormatAccountJson(account))["interfaces"], nlohmann::json::array());
}

TEST(DeviceLinesTest, NewestFirst) {
    const std::vector<DeviceRecord> records = {
        MakeRecord("10.0.0.1", "a", "p"), MakeRecord("10.0.0.2", "b", "p"), MakeRecord("10.0.0.3", "c", "p")};
    std::istringstream lines(FormatDeviceLines(records));
    std::vector<std::string> hosts;
    for (std::string strLine; std::getline(lines, strLine);) {
        hosts.push_back(nlohmann::json::parse(strLine)["host"].get<std::string>());
    }
    EXPECT_EQ(hosts, (std::vector<std::string>{"c", "b", "a"}));
    // An empty list gives no output at all, not even an empty line.
    EXPECT_EQ(FormatDeviceLines({}), "");
}

// getline drops each line end, and a final "\n" yields no empty last element, so a header-only
// table gives exactly one line.
std::vector<std::string> SplitLines(const std::string& strText) {
    std::vector<std::string> lines;
    std::istringstream stream(strText);
    for (std::string strLine; std::getline(stream, strLine);) {
        lines.push_back(strLine);
    }
    return lines;
}

TEST(DeviceTableTest, HeaderThenNewestFirstInAlignedColumns) {
    const std::vector<DeviceRecord> records = {MakeRecord("192.168.8.10", "alpha", "RD-300"),
                                               MakeRecord("10.0.0.2", "a-much-longer-host-name", "RD-10"),
                                               MakeRecord("172.16.0.3", "c", "Pocket Max")};
    const std::vector<std::string> lines = SplitLines(FormatDeviceTable(records));
    // Header plus one row per record.
    ASSERT_EQ(lines.size(), 4u);
    // Column starts are read from the header, so the rows below must line up under them whatever
    // the widths.
    const size_t nIpColumn = lines[0].find("IP Address");
    const size_t nTypeColumn = lines[0].find("Device Type");
    ASSERT_EQ(lines[0].rfind("Host Name", 0), 0u);
    ASSERT_NE(nIpColumn, std::string::npos);
    ASSERT_NE(nTypeColumn, std::string::npos);
    const char* const pszExpected[3][3] = {{"c", "172.16.0.3", "Pocket Max"},
                                           {"a-much-longer-host-name", "10.0.0.2", "RD-10"},
                                           {"alpha", "192.168.8.10", "RD-300"}};
    for (size_t i = 0; i < 3; ++i) {
        const std::string& strLine = lines[i + 1];
        EXPECT_EQ(strLine.rfind(pszExpected[i][0], 0), 0u) << strLine;
        EXPECT_EQ(strLine.find(pszExpected[i][1]), nIpColumn) << strLine;
        // The type column is the last one and must hold exactly the product text, so rows carry no
        // trailing padding.
        EXPECT_EQ(strLine.substr(nTypeColumn), pszExpected[i][2]) << strLine;
    }
}

TEST(DeviceTableTest, DeviceTextCannotDriveTheTerminal) {
    // The host carries ESC and BEL sequences and a two-byte C1 control; the product carries an
    // invalid byte and a CR LF pair.
    const std::vector<DeviceRecord> records = {MakeRecord("10.0.0.9",
                                                          "\x1B]0;owned\x07\x1B[2J\xC2\x9B"
                                                          "31m",
                                                          "x\xFF\r\ny")};
    const std::string strTable = FormatDeviceTable(records);
    const std::vector<std::string> lines = SplitLines(strTable);
    // Two lines, header and one row, prove the device's LF did not start a new row.
    ASSERT_EQ(lines.size(), 2u) << "a device's line break must not start a row";
    for (const char c : strTable) {
        const auto u = static_cast<unsigned char>(c);
        // Every byte must be printable or the table's own newline; DEL is excluded separately
        // because it is above 0x20.
        EXPECT_TRUE(u >= 0x20 || u == '\n') << "control byte " << static_cast<int>(u);
        EXPECT_NE(u, 0x7F);
    }
    EXPECT_EQ(strTable.find("\xC2\x9B"), std::string::npos) << "C1 control passed through";
    // Traced: "x", then one replacement each for 0xFF, CR and LF, then "y".
    EXPECT_NE(strTable.find("x" + kReplacement + kReplacement + kReplacement + "y"), std::string::npos)
        << strTable;
    EXPECT_NE(
        strTable.find(kReplacement + "]0;owned" + kReplacement + kReplacement + "[2J" + kReplacement + "31m"),
        std::string::npos)
        << strTable;
}

struct PrinterCase {
    const char* pszName;
    // Plain function pointer: the capture-less lambdas in kPrinterCases convert to it.
    std::string (*pfnPrint)(const DeviceRecord& record);
    // True when the printer writes JSON, whose output must be parsed before searching, because its
    // escapes would hide raw bytes and make the search pass on any text.
    bool bJson;
};

class BidiPrintTest : public testing::TestWithParam<PrinterCase> {};

TEST_P(BidiPrintTest, DirectionControlsAreShownNotObeyed) {
    // An override in the host and an isolate in the product: each printer shows U+FFFD for them.
    const DeviceRecord record =
        MakeRecord("10.0.0.9", "abc\xE2\x80\xAEgpj.exe", "\xE2\x81\xA6RD\xE2\x80\x8E");
    const std::string strOut = GetParam().pfnPrint(record);
    // For a text printer both texts are the whole output, so the searches below cover everything
    // it printed.
    std::string strHost = strOut;
    std::string strProduct = strOut;
    if (GetParam().bJson) {
        const nlohmann::json object = nlohmann::json::parse(strOut);
        strHost = object["host"].get<std::string>();
        strProduct = object["product"].get<std::string>();
    }
    for (const std::string& strText : {strHost, strProduct}) {
        // These three byte sequences are the override in the host and the isolate and mark in the
        // product; none may survive in any printer's output.
        for (const char* pszControl : {"\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x80\x8E"}) {
            EXPECT_EQ(strText.find(pszControl), std::string::npos) << strText;
        }
    }
    EXPECT_NE(strHost.find("abc" + kReplacement + "gpj.exe"), std::string::npos) << strHost;
    EXPECT_NE(strProduct.find(kReplacement + "RD" + kReplacement), std::string::npos) << strProduct;
}

// Each row wraps one printer in the same one-record signature, so the test runs unchanged over the
// table, JSON lines, report and both watch formats.
const PrinterCase kPrinterCases[] = {
    {"Table", [](const DeviceRecord& record) { return FormatDeviceTable({record}); }, false},
    {"JsonLines", [](const DeviceRecord& record) { return FormatDeviceLines({record}); }, true},
    {"Report", [](const DeviceRecord& record) { return FormatReportJson(record, 1900); }, true},
    {"WatchText",
     [](const DeviceRecord& record) { return FormatWatchEvent("appeared", record, WatchFormat::Text); },
     false},
    {"WatchJson",
     [](const DeviceRecord& record) { return FormatWatchEvent("appeared", record, WatchFormat::Json); },
     true},
};

INSTANTIATE_TEST_SUITE_P(Printers, BidiPrintTest, testing::ValuesIn(kPrinterCases),
                         [](const testing::TestParamInfo<PrinterCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST(DeviceTableTest, EmptyStoreGivesTheHeaderOnly) {
    const std::vector<std::string> lines = SplitLines(FormatDeviceTable({}));
    // An empty list still prints the header, and nothing else.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Host Name", 0), 0u);
}

// ---------------------------------------------------------------------------------------------
// CSV

/// A strict RFC 4180 reader: CRLF line ends, quoted fields with doubled quotes. Fails the test on
/// anything else, so a writer that breaks the format cannot pass by accident.
std::vector<std::vector<std::string>> ReadCsv(const std::string& strText) {
    // Starts with one row of one empty field; a comma adds a field and a CRLF adds a row, so
    // "a,b\r\n" builds [["a","b"],[""]] and the empty row is popped at the end, giving
    // [["a","b"]].
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    size_t i = 0;
    while (i < strText.size()) {
        std::string& field = rows.back().back();
        // A quote opens a quoted field only at the start of a field; anywhere else it is caught
        // below as a bare quote.
        if (strText[i] == '"' && field.empty()) {
            for (++i;; ++i) {
                if (i >= strText.size()) {
                    ADD_FAILURE() << "unterminated quote";
                    return rows;
                }
                if (strText[i] == '"') {
                    // A doubled quote inside quotes stands for one quote character; the extra ++i
                    // skips its second half.
                    if (i + 1 < strText.size() && strText[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    // Steps past the closing quote here, so the continue below skips the loop's
                    // own ++i.
                    ++i;
                    break;
                }
                field += strText[i];
            }
            continue;
        }
        if (strText[i] == ',') {
            rows.back().emplace_back();
        } else if (strText.compare(i, 2, "\r\n") == 0) {
            rows.emplace_back(1);
            // With the ++i at the end of the loop this moves past both bytes of the CRLF.
            ++i;
        } else if (strText[i] == '"' || strText[i] == '\r' || strText[i] == '\n') {
            // A CR or LF outside quotes that is not part of a CRLF, or a quote in the middle of an
            // unquoted field, breaks the format, so it fails the test.
            ADD_FAILURE() << "bare quote or line break at " << i;
        } else {
            field += strText[i];
        }
        ++i;
    }
    // Text that ends with a CRLF leaves exactly one empty trailing row; anything else there means
    // the last line had no line end. Empty input also passes this check and yields no rows.
    EXPECT_TRUE(rows.back().size() == 1 && rows.back()[0].empty()) << "last line without CRLF";
    rows.pop_back();
    return rows;
}

struct CsvCase {
    const char* pszName;
    std::string strHost;
    // The exact bytes expected between the row start and the following comma, quotes included.
    std::string strExpectedField; // the host field as written
    std::string strReadBack;      // the host as a CSV reader reads it
};

class DeviceCsvTest : public testing::TestWithParam<CsvCase> {};

TEST_P(DeviceCsvTest, FieldsRoundTripAndQuoteOnlyWhenNeeded) {
    // The product holds a comma, so every case also checks that a field is quoted when needed; the
    // second record checks that rows after a quoted field still read correctly.
    const std::vector<DeviceRecord> records = {MakeRecord("10.0.0.1", GetParam().strHost, "RD,300"),
                                               MakeRecord("10.0.0.2", "plain", "RD-300")};
    const std::string strCsv = FormatDevicesCsv(records);
    EXPECT_EQ(strCsv.rfind("host,ip,type,product,extra,version,vendor,id\r\n", 0), 0u) << strCsv;
    // The first data line must start with the host field, then ip, type 2 and the quoted product,
    // in the header's column order.
    EXPECT_NE(strCsv.find("\r\n" + GetParam().strExpectedField + ",10.0.0.1,2,\"RD,300\","),
              std::string::npos)
        << strCsv;
    const auto rows = ReadCsv(strCsv);
    // Header plus two records; each row must then have all 8 header columns, so no field may add
    // or lose a column.
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.size(), 8u);
    }
    EXPECT_EQ(rows[1][0], GetParam().strReadBack);
    EXPECT_EQ(rows[1][3], "RD,300");
    EXPECT_EQ(rows[2][0], "plain");
    EXPECT_EQ(rows[2][1], "10.0.0.2");
    // The id is the last column and holds what MakeRecord made from the address.
    EXPECT_EQ(rows[2][7], "id-10.0.0.2");
}

// Quoting happens only for a comma or quote: OnlyQuotes doubles each of its two quotes and wraps
// the result, six quotes in all. Line breaks become U+FFFD before writing, so LineFeedShownNotKept
// needs no quotes, while in CrLfCannotForgeARow the CR and LF each become a replacement and only
// the commas force quoting; leading spaces and formula starts pass unchanged.
const CsvCase kCsvCases[] = {
    {"Plain", "office", "office", "office"},
    {"Comma", "rack 1, shelf 2", "\"rack 1, shelf 2\"", "rack 1, shelf 2"},
    {"Quote", "the \"big\" one", "\"the \"\"big\"\" one\"", "the \"big\" one"},
    {"OnlyQuotes", "\"\"", "\"\"\"\"\"\"", "\"\""},
    {"LineFeedShownNotKept", "two\nlines", "two\xEF\xBF\xBDlines", "two\xEF\xBF\xBDlines"},
    {"CrLfCannotForgeARow", "x\r\n1,2,3", "\"x" + kReplacement + kReplacement + "1,2,3\"",
     "x" + kReplacement + kReplacement + "1,2,3"},
    {"LeadingSpacesKept", "  padded", "  padded", "  padded"},
    // For scripts the values stay exact: no apostrophe before a formula character.
    {"FormulaKeptForScripts", "=1+2", "=1+2", "=1+2"},
};

INSTANTIATE_TEST_SUITE_P(Hosts, DeviceCsvTest, testing::ValuesIn(kCsvCases),
                         [](const testing::TestParamInfo<CsvCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST(DeviceCsvInvalidTextTest, InvalidUtf8BecomesReplacementCharacter) {
    const std::string strCsv = FormatDevicesCsv({MakeRecord("10.0.0.1",
                                                            "bad\xFF"
                                                            "byte",
                                                            "RD-300")});
    // The invalid byte becomes U+FFFD and the following comma shows the field ended right after
    // "byte".
    EXPECT_NE(strCsv.find("bad\xEF\xBF\xBD"
                          "byte,"),
              std::string::npos)
        << strCsv;
}

TEST(DeviceCsvEmptyTest, EmptyListGivesTheHeaderOnly) {
    // An empty list gives the header line alone, still ended with CRLF.
    EXPECT_EQ(FormatDevicesCsv({}), "host,ip,type,product,extra,version,vendor,id\r\n");
}

struct SpreadsheetCase {
    const char* pszName;
    std::string strText;
    std::string strCell;   // SpreadsheetCell
    std::string strSaved;  // the host field of Save List in CSV, as a spreadsheet reads it
    std::string strCopied; // the line Copy All gives for a row of this text and an address
};

class SpreadsheetCellTest : public testing::TestWithParam<SpreadsheetCase> {};

TEST_P(SpreadsheetCellTest, FormulaStartsGetAnApostropheInBothSpreadsheetExports) {
    // SpreadsheetCell prefixes an apostrophe when the text starts with =, +, -, @, tab or CR, and
    // leaves other text alone, including text that already starts with an apostrophe.
    EXPECT_EQ(SpreadsheetCell(GetParam().strText), GetParam().strCell);
    // Save List writes the shown texts (device text made safe, as ExportText does) as a table.
    const DeviceRecord record = MakeRecord("10.0.0.1", GetParam().strText, "RD-300");
    const std::string strCsv =
        FormatTableCsv({"Host Name", "IP Address"}, {{ExportText(record.host), "10.0.0.1"}});
    const auto rows = ReadCsv(strCsv);
    ASSERT_EQ(rows.size(), 2u) << strCsv;
    EXPECT_EQ(rows[1][0], GetParam().strSaved) << strCsv;
    EXPECT_EQ(rows[1][1], "10.0.0.1");
    // The copied line takes the raw text: a leading tab is first marked with an apostrophe and
    // then shown as a space, giving "' =1", and rows end with a bare "\n".
    EXPECT_EQ(FormatTabSeparated({{GetParam().strText, "10.0.0.1"}}), GetParam().strCopied);
}

const SpreadsheetCase kSpreadsheetCases[] = {
    {"Equals", "=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")",
     "'=HYPERLINK(\"http://x\")\t10.0.0.1\n"},
    {"Plus", "+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0",
     "'+1+cmd|' /C calc'!A0\t10.0.0.1\n"},
    {"Minus", "-2+3", "'-2+3", "'-2+3", "'-2+3\t10.0.0.1\n"},
    {"At", "@SUM(A1)", "'@SUM(A1)", "'@SUM(A1)", "'@SUM(A1)\t10.0.0.1\n"},
    // A device's tab or carriage return never reaches a file (it is shown as U+FFFD), but a cell
    // that starts with one still gets its apostrophe.
    {"Tab", "\t=1", "'\t=1", kReplacement + "=1", "' =1\t10.0.0.1\n"},
    {"CarriageReturn", "\r=1", "'\r=1", kReplacement + "=1", "' =1\t10.0.0.1\n"},
    {"FormulaLaterKept", "nas=1", "nas=1", "nas=1", "nas=1\t10.0.0.1\n"},
    {"ApostropheKept", "'quoted", "'quoted", "'quoted", "'quoted\t10.0.0.1\n"},
    {"Empty", "", "", "", "\t10.0.0.1\n"},
};

INSTANTIATE_TEST_SUITE_P(Cells, SpreadsheetCellTest, testing::ValuesIn(kSpreadsheetCases),
                         [](const testing::TestParamInfo<SpreadsheetCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST(TabSeparatedTest, CellsCannotBreakRowsOrColumns) {
    // A tab inside a cell becomes one space and CR LF becomes two, so no cell can add a column or
    // a row; an empty first cell leaves the line starting with its tab separator.
    EXPECT_EQ(FormatTabSeparated({{"Host Name", "IP Address"}, {"a\tb", "c\r\nd"}, {"", "x"}}),
              "Host Name\tIP Address\na b\tc  d\n\tx\n");
}

/// Every long option --help names, as "--name" words.
std::set<std::string> LongOptions(const std::string& strText, const std::string& strDashes) {
    std::set<std::string> options;
    for (size_t nAt = strText.find(strDashes); nAt != std::string::npos;
         nAt = strText.find(strDashes, nAt + 1)) {
        size_t nEnd = nAt + strDashes.size();
        std::string strName;
        // A dash inside a name is written like the leading ones ("no\\-remember" in the man page).
        const std::string strInnerDash = strDashes.substr(0, strDashes.size() / 2);
        for (;;) {
            if (nEnd < strText.size() && std::isalnum(static_cast<unsigned char>(strText[nEnd])) != 0) {
                strName += strText[nEnd++];
            } else if (strText.compare(nEnd, strInnerDash.size(), strInnerDash) == 0 &&
                       nEnd + strInnerDash.size() < strText.size() &&
                       std::isalnum(static_cast<unsigned char>(strText[nEnd + strInnerDash.size()])) != 0) {
                strName += '-';
                nEnd += strInnerDash.size();
            } else {
                break;
            }
        }
        // Names are stored with plain dashes whichever form the source used, so the three sets
        // compare directly.
        if (!strName.empty())
            options.insert("--" + strName);
    }
    return options;
}

/// The man page and the completion list exactly the options --help does, so they cannot drift.
TEST(ScanDocumentation, ManPageAndCompletionNameEveryOptionOfTheHelp) {
    const std::set<std::string> help = LongOptions(ScanUsage(), "--");
    // Guards against an extractor that finds nothing: an empty set would make both equality checks
    // below pass vacuously.
    ASSERT_TRUE(help.count("--csv") && help.count("--watch")) << ScanUsage();
    // The man page writes each dash as "\-".
    EXPECT_EQ(LongOptions(ReadFile(ROAMDOCK_SOURCE_DIR "/packaging/roamdock-scan.1"), "\\-\\-"), help);
    const std::string strCompletion =
        ReadFile(ROAMDOCK_SOURCE_DIR "/packaging/roamdock-scan.bash-completion");
    // Looks for the compgen word list, which must begin with a long option.
    const size_t nWords = strCompletion.find("compgen -W \"--");
    ASSERT_NE(nWords, std::string::npos) << strCompletion;
    // "compgen -W \"" is 12 characters, so the search for the closing quote starts at the first
    // word and the list runs up to it; the "-W" it keeps has a single dash and adds no option.
    const std::string strWordList =
        strCompletion.substr(nWords, strCompletion.find('"', nWords + 12) - nWords);
    EXPECT_EQ(LongOptions(strWordList, "--"), help) << strWordList;
}

// ---------------------------------------------------------------------------------------------
// Remembered devices: --known, --changes and the commands that change the memory

RememberedDevice Remembered(const std::string& strKey, const std::string& strIp,
                            std::vector<std::string> earlier) {
    // Key and id are the same and the host is derived from the key, so outputs can be traced back
    // to a key; the two times are 3600 seconds apart and show one hour apart in the UTC stamps
    // expected below.
    RememberedDevice device;
    device.strKey = strKey;
    device.strId = strKey;
    device.strHost = "host-" + strKey;
    device.strIp = strIp;
    device.strType = "RD-300";
    device.strVendor = "VANTRO";
    device.strProduct = "storage";
    device.strVersion = "2.1.7";
    device.nFirstSeen = 1797000000;
    device.nLastSeen = 1797003600;
    device.earlierAddresses = std::move(earlier);
    return device;
}

TEST(KnownDevicesTest, JsonLinesCarryEveryFieldWithUtcTimesAndAddressList) {
    const std::string strOut = FormatKnownDevices(
        {Remembered("A1", "10.0.0.7", {"10.0.0.5", "10.0.0.4"}), Remembered("B2", "10.0.0.6", {})},
        WatchFormat::Json);
    std::istringstream lines(strOut);
    std::string strFirst;
    std::getline(lines, strFirst);
    // Only the first line is parsed in full; the line count at the end checks that the second
    // device got a line of its own.
    const nlohmann::ordered_json first = nlohmann::ordered_json::parse(strFirst);
    std::vector<std::string> keys;
    for (const auto& item : first.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, std::vector<std::string>(std::begin(kKnownFields), std::end(kKnownFields)));
    EXPECT_EQ(first.at("first_seen"), "2026-12-11T14:40:00Z");
    EXPECT_EQ(first.at("last_seen"), "2026-12-11T15:40:00Z");
    // The addresses value is the device's earlier addresses, in the order they were given.
    EXPECT_EQ(first.at("addresses"), nlohmann::ordered_json::array({"10.0.0.5", "10.0.0.4"}));
    EXPECT_EQ(std::count(strOut.begin(), strOut.end(), '\n'), 2);
}

TEST(KnownDevicesTest, CsvJoinsAddressesWithSpacesAndTableShowsTheUsersName) {
    RememberedDevice named = Remembered("A1", "10.0.0.7", {"10.0.0.5", "10.0.0.4"});
    named.strName = "Desk, upstairs";
    // Addresses are joined by single spaces in one CSV field, and the name is quoted because it
    // holds a comma.
    EXPECT_EQ(FormatKnownDevices({named}, WatchFormat::Csv),
              "id,host,name,ip,type,vendor,product,version,first_seen,last_seen,addresses\r\n"
              "A1,host-A1,\"Desk, upstairs\",10.0.0.7,RD-300,VANTRO,storage,2.1.7,2026-12-11T14:40:00Z,"
              "2026-12-11T15:40:00Z,10.0.0.5 10.0.0.4\r\n");
    // B2 has no name of its own, so the Name column shows its host; the column is 16 wide, "Desk,
    // upstairs" plus two spaces.
    EXPECT_EQ(FormatKnownDevices({named, Remembered("B2", "10.0.0.6", {})}, WatchFormat::Text),
              "Id  Name            IP Address  Device Type  Last Seen\n"
              "A1  Desk, upstairs  10.0.0.7    RD-300       2026-12-11T15:40:00Z\n"
              "B2  host-B2         10.0.0.6    RD-300       2026-12-11T15:40:00Z\n");
}

TEST(KnownDevicesTest, DeviceAndUserTextCannotDriveTheTerminal) {
    RememberedDevice device = Remembered("A1", "10.0.0.7", {});
    device.strHost = "evil\x1b]0;title\x07";
    // With an empty name the table shows the host, so the control bytes put in the host reach the
    // formatter.
    device.strName = "";
    const std::string strTable = FormatKnownDevices({device}, WatchFormat::Text);
    EXPECT_EQ(strTable.find('\x1b'), std::string::npos) << strTable;
    EXPECT_EQ(strTable.find('\x07'), std::string::npos) << strTable;
}

TEST(SearchChangesTest, NewMovedAndBackInSearchOrderThenAwayInEveryForm) {
    std::vector<MemoryChange> remembered(4);
    // A Seen device is expected to produce no change line, as the events list below shows.
    remembered[0] = {MemoryEvent::Seen, Remembered("S0", "10.0.0.2", {}), ""};
    remembered[1] = {MemoryEvent::Moved, Remembered("M1", "10.0.0.7", {"10.0.0.5"}), "10.0.0.5"};
    remembered[2] = {MemoryEvent::New, Remembered("N2", "10.0.0.8", {}), ""};
    remembered[3] = {MemoryEvent::Back, Remembered("B3", "10.0.0.9", {}), ""};
    // The second list holds a device the search did not find; it comes out last, as "away", after
    // the changes in their input order.
    const std::vector<ScanChange> changes = ChangesOfSearch(remembered, {Remembered("A4", "10.0.0.3", {})});
    std::vector<std::string> events;
    for (const ScanChange& change : changes) {
        events.push_back(change.strEvent + " " + change.device.strKey);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"moved M1", "new N2", "back B3", "away A4"}));

    const std::string strJson = FormatChanges(changes, WatchFormat::Json);
    std::istringstream lines(strJson);
    std::string strLine;
    std::getline(lines, strLine);
    const nlohmann::ordered_json moved = nlohmann::ordered_json::parse(strLine);
    // The event name is the first key of each JSON change line.
    EXPECT_EQ(moved.begin().key(), "event");
    EXPECT_EQ(moved.at("was"), "10.0.0.5");
    std::getline(lines, strLine);
    // The second line is the "new" change, which has no earlier address, so "was" is left out
    // rather than written empty.
    EXPECT_FALSE(nlohmann::json::parse(strLine).contains("was")) << strLine;

    const std::string strCsv = FormatChanges(changes, WatchFormat::Csv);
    EXPECT_EQ(strCsv.substr(0, strCsv.find("\r\n")),
              "event,id,host,name,ip,type,vendor,product,version,first_seen,last_seen,addresses,was");
    // The empty field after the host is the name column, empty because M1 has no name.
    EXPECT_NE(strCsv.find("\r\nmoved,M1,host-M1,,10.0.0.7,"), std::string::npos) << strCsv;
    EXPECT_NE(strCsv.find(",10.0.0.5,10.0.0.5\r\n"), std::string::npos) << strCsv;

    // The Was column is padded in every row, so rows without an earlier address end in spaces.
    EXPECT_EQ(FormatChanges(changes, WatchFormat::Text), "Event  Name     IP Address  Device Type  Was\n"
                                                         "moved  host-M1  10.0.0.7    RD-300       10.0.0.5\n"
                                                         "new    host-N2  10.0.0.8    RD-300       \n"
                                                         "back   host-B3  10.0.0.9    RD-300       \n"
                                                         "away   host-A4  10.0.0.3    RD-300       \n");
}

struct MemoryCommandCase {
    const char* pszName;
    std::vector<std::string> args;
    int nExit;
    // "" means standard error must be entirely empty; any other text only has to occur somewhere
    // in it.
    const char* pszErr;            // a part of standard error; "" for none at all
    // Expected in sorted order, since the keys loaded from the memory are sorted before
    // comparison.
    std::vector<std::string> left; // keys remembered afterwards
};

class MemoryCommandTest : public testing::TestWithParam<MemoryCommandCase> {};

TEST_P(MemoryCommandTest, ChangesTheMemoryOrSaysWhyNot) {
    const MemoryCommandCase& c = GetParam();
    // The case name puts each case in its own folder, so no case sees another's stored devices.
    const std::string strPath = testing::TempDir() + "commands-" + c.pszName + "/devices.sqlite";
    CDeviceMemory memory;
    ASSERT_EQ(memory.Open(strPath), MemoryState::Ready);
    // The second record has an empty id, so it is remembered under "bravo/RD-10", the key the
    // expectations use for it.
    memory.Remember({MakeDeviceRecord({"A1", "10.0.0.5", "alpha", "RD-300", "VANTRO"}, kReportAnswer),
                     MakeDeviceRecord({"", "10.0.0.6", "bravo", "RD-10", "VANTRO"}, kReportAnswer)});

    ScanOptions options;
    std::ostringstream out;
    std::ostringstream err;
    // The command line must parse cleanly and be recognised as a memory command before it is run.
    ASSERT_EQ(ParseArguments(c.args, options, out, err), -1) << err.str();
    ASSERT_TRUE(IsMemoryCommand(options));
    // tmpfile gives real FILE streams for the command to write to; they are deleted when closed.
    FILE* pErr = std::tmpfile();
    FILE* pOut = std::tmpfile();
    EXPECT_EQ(RunMemoryCommand(options, memory, pOut, pErr), c.nExit);
    // The stream is read back from its start; only the first 511 bytes are taken, which covers the
    // one-line messages the cases look for.
    std::rewind(pErr);
    char szErr[512] = {};
    const size_t nRead = std::fread(szErr, 1, sizeof(szErr) - 1, pErr);
    const std::string strErr(szErr, nRead);
    std::fclose(pErr);
    std::fclose(pOut);
    if (c.pszErr[0] == '\0') {
        EXPECT_EQ(strErr, "");
    } else {
        EXPECT_NE(strErr.find(c.pszErr), std::string::npos) << strErr;
    }
    std::vector<std::string> left;
    // The memory is reloaded after the command, so the check sees what the command stored rather
    // than what it returned.
    for (const RememberedDevice& device : memory.Load()) {
        left.push_back(device.strKey);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
}

// Forgetting matches the id or the host/type key but not an address, and an unknown id gives exit
// 1 and leaves both devices; renaming keeps both keys since the name is not part of the key, and
// --known changes nothing.
const MemoryCommandCase kMemoryCommandCases[] = {
    {"ForgetById", {"--forget", "A1"}, 0, "", {"bravo/RD-10"}},
    {"ForgetByHostAndType", {"--forget", "bravo/RD-10"}, 0, "", {"A1"}},
    {"ForgetUnknown", {"--forget", "Z9"}, 1, "no remembered device has the id 'Z9'", {"A1", "bravo/RD-10"}},
    {"ForgetByAddressIsNotAnId", {"--forget", "10.0.0.5"}, 1, "no remembered device", {"A1", "bravo/RD-10"}},
    {"RenameUnknown",
     {"--rename", "Z9", "x"},
     1,
     "no remembered device has the id 'Z9'",
     {"A1", "bravo/RD-10"}},
    {"Rename", {"--rename", "A1", "Desk"}, 0, "", {"A1", "bravo/RD-10"}},
    {"ForgetAll", {"--forget-all"}, 0, "", {}},
    {"Known", {"--known"}, 0, "", {"A1", "bravo/RD-10"}},
};

INSTANTIATE_TEST_SUITE_P(Commands, MemoryCommandTest, testing::ValuesIn(kMemoryCommandCases),
                         [](const auto& row) { return std::string(row.param.pszName); });

} // namespace
