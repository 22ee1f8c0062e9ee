// The diagnostic log's two line formats, its 1023-character rule, its switch, whole lines under
// concurrency, and the found-device dispatch that writes into it.

#include "discovery/engine_log.h"
#include "tests/discovery/engine_test_util.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>

namespace {

using boost::posix_time::hours;
using boost::posix_time::microseconds;
using boost::posix_time::minutes;
using boost::posix_time::ptime;
using boost::posix_time::seconds;

// stat succeeds for any existing path, so this also tells whether a log write created the file.
bool FileExists(const std::string& strPath) {
    struct stat info;
    return stat(strPath.c_str(), &info) == 0;
}

struct TimeTextCase {
    const char* name;
    ptime time;
    const char* pszText;
};

class MicroTimeTextTable : public ::testing::TestWithParam<TimeTextCase> {};

// The fraction appears only when microseconds are nonzero and is always six zero-padded digits, so
// 120 microseconds read 000120.
TEST_P(MicroTimeTextTable, IsTheTimeOfDayWithFractionOnlyWhenNotZero) {
    EXPECT_EQ(MicroTimeText(GetParam().time), GetParam().pszText);
}

const boost::gregorian::date kDay(2026, 12, 5);

const TimeTextCase kTimeTextCases[] = {
    {"WithMicroseconds", ptime(kDay, hours(14) + minutes(2) + seconds(9) + microseconds(120)),
     "14:02:09.000120"},
    {"ExactSecond", ptime(kDay, hours(14) + minutes(2) + seconds(9)), "14:02:09"},
    {"HalfSecond", ptime(kDay, hours(9) + minutes(7) + seconds(3) + microseconds(500000)), "09:07:03.500000"},
    {"Midnight", ptime(kDay), "00:00:00"},
};

INSTANTIATE_TEST_SUITE_P(Times, MicroTimeTextTable, ::testing::ValuesIn(kTimeTextCases),
                         [](const ::testing::TestParamInfo<TimeTextCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

// Only day of month, hour, minute and second are set because the day-and-time suffix uses nothing
// else.
std::tm FifthAt090703() {
    std::tm localTime{};
    localTime.tm_mday = 5;
    localTime.tm_hour = 9;
    localTime.tm_min = 7;
    localTime.tm_sec = 3;
    return localTime;
}

struct LineCase {
    const char* name;
    bool bDayTime; ///< WriteLog's format, else WriteTimeLog's with the time text 14:02:09.000120
    std::string strMessage;
    std::string strLine; ///< empty: dropped
};

class LineFormatTable : public ::testing::TestWithParam<LineCase> {};

// The line limit is 1023 characters: 1006 plus the 17-character suffix is exactly 1023, 1007 gives
// 1024 and is dropped whole; 999 plus the 24-character microsecond decoration is 1023 as well.
TEST_P(LineFormatTable, BuildsTheLineOrDropsItWhole) {
    const LineCase& row = GetParam();
    // A dropped line comes back as an empty string, never as a shortened one.
    const std::string strLine = row.bDayTime ? FormatDayTimeLine(row.strMessage.c_str(), FifthAt090703())
                                             : FormatMicroTimeLine(row.strMessage.c_str(), "14:02:09.000120");
    EXPECT_EQ(strLine, row.strLine);
}

// The day-and-time suffix takes 17 characters, the microsecond decoration 24.
const LineCase kLineCases[] = {
    {"DayTimeFifthOfMonth", true, "X", "X*[05::09:07:03]\r\n"},
    {"DayTimeOwnLineEnd", true, "Group Error\r\n", "Group Error\r\n*[05::09:07:03]\r\n"},
    {"DayTimeLongestThatFits", true, std::string(1006, 'm'), std::string(1006, 'm') + "*[05::09:07:03]\r\n"},
    {"DayTimeOneTooLong", true, std::string(1007, 'm'), ""},
    {"DayTimeMessageOf1023", true, std::string(1023, 'm'), ""},
    {"MicroTime", false, "X", "[--14:02:09.000120--]*X\r\n"},
    {"MicroTimeLongestThatFits", false, std::string(999, 'm'),
     "[--14:02:09.000120--]*" + std::string(999, 'm') + "\r\n"},
    {"MicroTimeOneTooLong", false, std::string(1000, 'm'), ""},
};

INSTANTIATE_TEST_SUITE_P(Lines, LineFormatTable, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

// Local time is read before and after the call, so the day and hour in the line must match one of
// them even when the call crosses midnight or the hour.
TEST(WriteLogTest, WritesMessageWithLocalDayAndTimeToFileAndStdout) {
    CLogFile log;
    std::time_t now = std::time(nullptr);
    std::tm before{};
    localtime_r(&now, &before);
    ::testing::internal::CaptureStdout();
    // A return of 1 means the line was produced; the copy on stdout is expected byte for byte
    // equal to the file content.
    EXPECT_EQ(WriteLog("SendThread %d : Begin  ", 67), 1);
    const std::string strStdout = ::testing::internal::GetCapturedStdout();
    now = std::time(nullptr);
    std::tm after{};
    localtime_r(&now, &after);

    const std::string strLog = log.Text();
    EXPECT_EQ(strStdout, strLog);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        strLog, match, std::regex(R"(SendThread 67 : Begin  \*\[(\d\d)::(\d\d):(\d\d):(\d\d)\]\r\n)")))
        << strLog;
    const int nDay = std::stoi(match[1]);
    EXPECT_TRUE(nDay == before.tm_mday || nDay == after.tm_mday) << nDay;
    const int nHour = std::stoi(match[2]);
    EXPECT_TRUE(nHour == before.tm_hour || nHour == after.tm_hour) << nHour;
}

TEST(WriteLogTest, TimeLogWritesMicrosecondTimeBeforeMessage) {
    CLogFile log;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(WriteTimeLog("SendThread %d : Finish  ", 67), 1);
    const std::string strStdout = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(strStdout, log.Text());
    EXPECT_TRUE(std::regex_match(
        log.Text(), std::regex(R"(\[--\d\d:\d\d:\d\d(\.\d{6})?--\]\*SendThread 67 : Finish  \r\n)")))
        << log.Text();
}

TEST(WriteLogTest, LinesAreAppendedAndAPercentInTheTextStaysAsItIs) {
    CLogFile log;
    ::testing::internal::CaptureStdout();
    // The text arrives through %s, so the percent signs in it are written as they are and never
    // used as a second format.
    EXPECT_EQ(WriteLog("%s", "first 100%s %d"), 1);
    EXPECT_EQ(WriteLog("%s", "second"), 1);
    const std::string strStdout = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(
        std::regex_match(log.Text(), std::regex(R"(first 100%s %d\*\[[^\]]+\]\r\nsecond\*\[[^\]]+\]\r\n)")))
        << log.Text();
    EXPECT_EQ(strStdout, log.Text());
}

// ---------------------------------------------------------------------------------------------
// The file's bound: lines while they fit, then one closing line, then nothing, also in a later run

struct BoundCase {
    // Names the generated test.
    const char* name;
    std::string strBefore; // the file's content before the line
    std::string strLine;
    // The expected return of AppendLogFileLine, true also when the closing line is written instead
    // of the given line.
    bool bWritten;
    std::string strAfter;
};

class LogFileBound : public ::testing::TestWithParam<BoundCase> {};

// A 64-byte bound lets the cases reach the limit with a few bytes instead of megabytes.
constexpr long kSmallLimit = 64;

TEST_P(LogFileBound, StopsGrowingWithOneClosingLine) {
    CLogFile log;
    {
        // The file is rewritten with strBefore and closed at the end of the block, before the
        // append opens it again.
        std::ofstream file(log.Path(), std::ios::binary);
        file << GetParam().strBefore;
    }
    // The function finds the closing line in the file's content, so a later process sees the same
    // stop.
    EXPECT_EQ(AppendLogFileLine(log.Path().c_str(), GetParam().strLine, kSmallLimit), GetParam().bWritten);
    EXPECT_EQ(log.Text(), GetParam().strAfter);
}

const std::string kFull = kLogFullLine;
const std::string k60(60, 'x');

// 60 plus ab CR LF is exactly 64 and fits; 60 plus abc CR LF is 65 and gets the closing line
// instead; once the file ends in the closing line nothing more is written, even a line that would
// still fit.
const BoundCase kBoundCases[] = {
    {"FitsInAnEmptyFile", "", "line\r\n", true, "line\r\n"},
    {"FillsTheFileExactly", k60, "ab\r\n", true, k60 + "ab\r\n"},
    {"FirstLineBeyondGetsTheClosingLine", k60, "abc\r\n", true, k60 + kFull},
    {"AfterTheClosingLineNothing", k60 + kFull, "a\r\n", false, k60 + kFull},
    {"AShortLineAfterTheClosingLineNeither", std::string(8, 'x') + kFull, "a\r\n", false,
     std::string(8, 'x') + kFull},
};

INSTANTIATE_TEST_SUITE_P(Files, LogFileBound, ::testing::ValuesIn(kBoundCases),
                         [](const ::testing::TestParamInfo<BoundCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

// Two writes past the bound: the first adds the closing line, the second adds nothing to the file.
TEST(WriteLogTest, LogFileStopsAtTenMegabytes) {
    CLogFile log;
    { std::ofstream file(log.Path(), std::ios::binary); }
    // A sparse file just short of the bound stands for a long run.
    ASSERT_EQ(truncate(log.Path().c_str(), kLogFileMax - 10), 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(WriteLog("SendThread %d : Begin  ", 67), 1);
    EXPECT_EQ(WriteLog("SendThread %d : Begin  ", 67), 1);
    const std::string strStdout = ::testing::internal::GetCapturedStdout();
    // The copy on standard output goes on; the file got its closing line once and stops.
    EXPECT_EQ(std::count(strStdout.begin(), strStdout.end(), '\n'), 2);
    const std::string strLog = log.Text();
    // The size rules out any part of the message line going in before the closing line.
    EXPECT_EQ(strLog.size(), static_cast<size_t>(kLogFileMax - 10) + kFull.size());
    EXPECT_EQ(strLog.substr(strLog.size() - kFull.size()), kFull);
}

struct DropCase {
    const char* name;
    bool bTimeLog;
    std::size_t nMessage;
    // 1 when the line was written, 0 when it was dropped.
    int nResult;
};

class WriteLogLength : public ::testing::TestWithParam<DropCase> {};

TEST_P(WriteLogLength, DropsWholeLinesThatDoNotFit) {
    const DropCase& row = GetParam();
    CLogFile log;
    const std::string strMessage(row.nMessage, 'm');
    ::testing::internal::CaptureStdout();
    const int nResult =
        row.bTimeLog ? WriteTimeLog("%s", strMessage.c_str()) : WriteLog("%s", strMessage.c_str());
    const std::string strStdout = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(nResult, row.nResult);
    // A dropped line leaves no file behind and writes nothing to stdout.
    if (row.nResult == 0) {
        EXPECT_FALSE(FileExists(log.Path()));
        EXPECT_EQ(strStdout, "");
    } else {
        // A time-log message ends its line, a day-log message is followed by its suffix.
        EXPECT_NE(log.Text().find(strMessage + (row.bTimeLog ? "\r\n" : "*[")), std::string::npos);
        // The log holds one line, so its size is that line's length.
        EXPECT_LE(log.Text().size(), kLogLineMax);
    }
}

// An empty message is dropped although it would fit; a message that is too long is dropped whole,
// not cut, and a time-log message of 900 needs 924 characters and fits.
const DropCase kDropCases[] = {
    {"EmptyMessage", false, 0, 0},           {"LineOf1023Fits", false, 1006, 1},
    {"LineOf1024Dropped", false, 1007, 0},   {"MessageOf1023NoRoomForTime", false, 1023, 0},
    {"MessageOver1023", false, 5000, 0},     {"TimeLogEmptyMessage", true, 0, 0},
    {"TimeLogMessageOf1023", true, 1023, 0}, {"TimeLogShortFits", true, 900, 1},
};

INSTANTIATE_TEST_SUITE_P(Lengths, WriteLogLength, ::testing::ValuesIn(kDropCases),
                         [](const ::testing::TestParamInfo<DropCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

struct SwitchCase {
    const char* name;
    bool bEnable;
    bool bPath;
};

class LogSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(LogSwitch, WritesNothingAnywhereUnlessOnWithAPath) {
    // The process id keeps parallel test runs apart, and the remove makes FileExists reflect this
    // test only.
    const std::string strPath = ::testing::TempDir() + "roamdock-switch-" + std::to_string(getpid()) + ".log";
    std::remove(strPath.c_str());
    // The switch and path are process-wide globals read by every log call, so each case sets both.
    g_bLogEnable = GetParam().bEnable;
    std::snprintf(g_szLogPath, sizeof(g_szLogPath), "%s", GetParam().bPath ? strPath.c_str() : "");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(WriteLog("message %d", 1), 0);
    EXPECT_EQ(WriteTimeLog("message %d", 2), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(FileExists(strPath));
    // Reset for the tests that follow, which start from logging switched off.
    g_bLogEnable = false;
    g_szLogPath[0] = '\0';
}

const SwitchCase kSwitchCases[] = {
    {"OnWithEmptyPath", true, false},
    {"OffWithPath", false, true},
    {"OffWithoutPath", false, false},
};

INSTANTIATE_TEST_SUITE_P(States, LogSwitch, ::testing::ValuesIn(kSwitchCases),
                         [](const ::testing::TestParamInfo<SwitchCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

TEST(WriteLogTest, UnopenableFileStillCopiesToStdout) {
    // A directory cannot be opened for appending.
    std::snprintf(g_szLogPath, sizeof(g_szLogPath), "%s", ::testing::TempDir().c_str());
    // The path names a directory, so opening it for appending fails.
    g_bLogEnable = true;
    ::testing::internal::CaptureStdout();
    // The call still returns 1 because the line reached stdout.
    EXPECT_EQ(WriteLog("lost line"), 1);
    const std::string strStdout = ::testing::internal::GetCapturedStdout();
    g_bLogEnable = false;
    g_szLogPath[0] = '\0';
    // Position 0 means the line starts with the message, with nothing from the failed open in
    // front of it.
    EXPECT_EQ(strStdout.find("lost line*["), 0u) << strStdout;
}

TEST(WriteLogTest, ConcurrentWritersKeepLinesWhole) {
    CLogFile log;
    // 8 threads writing 200 lines each give 1600 distinct writer-and-line pairs.
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    // Long lines make a torn write likely if anything splits them.
    const std::string strPad(400, 'p');
    ::testing::internal::CaptureStdout();
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t, &strPad] {
            for (int i = 0; i < kLines; ++i) {
                // Alternating the two functions makes both formats interleave in the same output.
                if (i % 2 == 0) {
                    WriteLog("writer %d line %d %s", t, i, strPad.c_str());
                } else {
                    WriteTimeLog("writer %d line %d %s", t, i, strPad.c_str());
                }
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    const std::string strStdout = ::testing::internal::GetCapturedStdout();

    // Groups 1 and 2 are writer and line number.
    const std::regex dayLine("writer (\\d+) line (\\d+) " + strPad + R"(\*\[\d\d::\d\d:\d\d:\d\d\])");
    // Group 1 is the optional fraction, so writer and line number are groups 2 and 3.
    const std::regex timeLine(R"(\[--\d\d:\d\d:\d\d(\.\d{6})?--\]\*writer (\d+) line (\d+) )" + strPad);
    // The file and the stdout copy are checked alike, so neither output may tear or interleave a
    // line.
    for (const std::string& strOutput : {log.Text(), strStdout}) {
        std::set<std::pair<int, int>> seen;
        std::size_t nStart = 0;
        int nBad = 0;
        // Lines are split on CR LF; anything that matches neither format counts as bad.
        for (std::size_t nEnd = strOutput.find("\r\n"); nEnd != std::string::npos;
             nEnd = strOutput.find("\r\n", nStart)) {
            const std::string strLine = strOutput.substr(nStart, nEnd - nStart);
            nStart = nEnd + 2;
            std::smatch match;
            if (std::regex_match(strLine, match, dayLine)) {
                seen.insert({std::stoi(match[1]), std::stoi(match[2])});
            } else if (std::regex_match(strLine, match, timeLine)) {
                seen.insert({std::stoi(match[2]), std::stoi(match[3])});
            } else {
                ++nBad;
            }
        }
        // nStart reaching the end means the last line was closed with its own CR LF.
        EXPECT_EQ(nStart, strOutput.size()) << "output ends inside a line";
        EXPECT_EQ(nBad, 0);
        // 1600 pairs prove no line was lost or written twice over another.
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
    }
}

// Only id and ip are filled because they are the fields the dispatch log lines show.
DeviceRecord DispatchSample() {
    DeviceRecord record;
    InitDevice(&record);
    std::strcpy(record.id, "A1");
    std::strcpy(record.ip, "10.0.0.10");
    record.type = 9;
    return record;
}

TEST(OnFindDeviceTest, HandsACopyToTheCallbackWithTheWorkersPortAndLogsEachStep) {
    CLogFile log;
    // Collects every record and port the found-device callback receives during its lifetime.
    CFoundDevices found;
    const DeviceRecord record = DispatchSample();
    ::testing::internal::CaptureStdout();
    OnFindDevice(&record, 1550);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(found.Records().size(), 1u);
    // The callback must receive the record byte for byte unchanged.
    EXPECT_EQ(std::memcmp(&found.Records()[0], &record, sizeof(record)), 0);
    EXPECT_EQ(found.Ports(), std::vector<int>{1550});
    EXPECT_TRUE(std::regex_match(log.Text(),
                                 std::regex("Handle 1550 : Search 1550 Thread Find Device and wait for "
                                            "mutex  \\*\\[[^\\]]+\\]\r\n"
                                            "Handle 1550 : Search 1550 Thread Find Device have Mutex  "
                                            "\\*\\[[^\\]]+\\]\r\n"
                                            "Handle 1550 : Search 1550 Thread Find Device ID : A1, IP : "
                                            "10\\.0\\.0\\.10  \\*\\[[^\\]]+\\]\r\n"
                                            "Handle 1550 : Search 1550 Thread Find Device Success Handle  "
                                            "\\*\\[[^\\]]+\\]\r\n")))
        << log.Text();
}

struct EscapeCase {
    const char* name;
    std::string strMessage;
    std::string strWritten;
};

class LogMessageEscape : public ::testing::TestWithParam<EscapeCase> {};

// Control bytes and direction controls become hex escapes; only a CR LF that ends the message is
// kept, while a lone closing newline is escaped.
TEST_P(LogMessageEscape, ShowsControlsAsHexAndKeepsOnlyAClosingLineEnd) {
    EXPECT_EQ(EscapeLogMessage(GetParam().strMessage), GetParam().strWritten);
}

const EscapeCase kEscapeCases[] = {
    {"Plain", "SendThread 67 : Begin  ", "SendThread 67 : Begin  "},
    {"OwnLineEndKept", "Group Error : x  \r\n", "Group Error : x  \r\n"},
    {"InnerLineEnd", "ID : a\r\nforged  ", "ID : a\\x0D\\x0Aforged  "},
    {"LoneClosingNewline", "a\n", "a\\x0A"},
    {"TitleEscape", "\x1B]0;t\x07", "\\x1B]0;t\\x07"},
    {"Bidi",
     "a\xE2\x80\xAE"
     "b",
     "a\\xE2\\x80\\xAEb"},
};

INSTANTIATE_TEST_SUITE_P(Messages, LogMessageEscape, ::testing::ValuesIn(kEscapeCases),
                         [](const ::testing::TestParamInfo<EscapeCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

TEST(OnFindDeviceTest, DeviceTextReachesFileAndConsoleEscaped) {
    CLogFile log;
    // With no callback installed, the dispatch only logs, so the log lines alone are checked.
    g_pfnFindDevice = nullptr;
    DeviceRecord record = DispatchSample();
    // A window title, a screen clear and a forged line in the id, an override in the address.
    std::strcpy(record.id, "\x1B]0;owned\x07\x1B[2J\r\nHandle 1");
    std::strcpy(record.ip, "10.0.0.10\xE2\x80\xAE");
    ::testing::internal::CaptureStdout();
    OnFindDevice(&record, 67);
    const std::string strStdout = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(strStdout, log.Text());
    EXPECT_EQ(
        log.Count("ID : \\x1B]0;owned\\x07\\x1B[2J\\x0D\\x0AHandle 1, IP : 10.0.0.10\\xE2\\x80\\xAE  *["), 1)
        << log.Text();
    // Only the lines' own ends remain as control bytes.
    std::string strWithoutLineEnds = log.Text();
    // Searching again from nPos after the erase finds CR LF pairs that the erase has brought
    // together.
    for (std::size_t nPos = strWithoutLineEnds.find("\r\n"); nPos != std::string::npos;
         nPos = strWithoutLineEnds.find("\r\n", nPos)) {
        strWithoutLineEnds.erase(nPos, 2);
    }
    // After the line ends are removed no byte below 0x20 and no 0x7F may remain anywhere.
    EXPECT_EQ(std::count_if(strWithoutLineEnds.begin(), strWithoutLineEnds.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
              0);
    // The override sequence may appear only in escaped form.
    EXPECT_EQ(strWithoutLineEnds.find("\xE2\x80\xAE"), std::string::npos);
}

TEST(OnFindDeviceTest, WithoutCallbackOnlyLogs) {
    CLogFile log;
    g_pfnFindDevice = nullptr;
    const DeviceRecord record = DispatchSample();
    ::testing::internal::CaptureStdout();
    OnFindDevice(&record, 67);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.Count("Handle 67 : Search 67 Thread Find Device Success Handle  "), 1);
}

// Lets the test check what the dispatch leaves behind when the callback throws.
int ThrowingCallback(const DeviceRecord*, int) {
    throw std::runtime_error("callback failed");
}

// A successful try_lock proves OnFindDevice released the mutex while the exception passed through.
TEST(OnFindDeviceTest, MutexIsReleasedWhenTheCallbackThrows) {
    g_pfnFindDevice = &ThrowingCallback;
    const DeviceRecord record = DispatchSample();
    EXPECT_THROW(OnFindDevice(&record, 67), std::runtime_error);
    // Reset before the ASSERT, which returns early on failure and would otherwise leave the
    // throwing callback installed for later tests.
    g_pfnFindDevice = nullptr;
    // The unlock right after leaves the mutex free for later tests.
    ASSERT_TRUE(g_findDeviceMutex.try_lock());
    g_findDeviceMutex.unlock();
}

// A log line carries an error's own words only: newer Boost appends the code and the source file to
// what(), which would differ between releases and show the user a library's build path.
TEST(ErrorTextTest, ASocketErrorIsItsOperationAndMessageOnly) {
    // Port 0 lets the system pick a free loopback port.
    boost::asio::io_context io;
    boost::asio::ip::udp::socket first(
        io, boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    // Opening without a reuse option makes a bind to an address already in use fail.
    boost::asio::ip::udp::socket second(io, boost::asio::ip::udp::v4());
    try {
        // Binding to the first socket's exact address throws a system error with address_in_use.
        second.bind(first.local_endpoint());
        FAIL() << "a second bind of the same address succeeded";
    } catch (const std::exception& e) {
        // The operation name and the error code's own message, joined by a colon and a space.
        const std::string strExpected =
            "bind: " + boost::system::error_code(boost::asio::error::address_in_use).message();
        EXPECT_EQ(ErrorText(e), strExpected) << "what(): " << e.what();
    }
}

TEST(ErrorTextTest, OtherErrorsKeepTheirText) {
    EXPECT_EQ(ErrorText(std::runtime_error("no interface [eth0]")), "no interface [eth0]");
    // A system error built without a text of its own is expected to give just its code's message.
    const boost::system::system_error unnamed(
        boost::system::error_code(EACCES, boost::system::system_category()));
    EXPECT_EQ(ErrorText(unnamed), unnamed.code().message());
}

} // namespace
