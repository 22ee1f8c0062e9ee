#pragma once
// The engine's diagnostic log: the two writers every worker calls, and the pure parts they are
// built from (time texts and line building), which can be checked without a clock or a file.

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstddef>
#include <ctime>
#include <exception>
#include <string>

/// Longest message or line the log writes; anything longer is dropped whole, never cut.
constexpr std::size_t kLogLineMax = 1023;

/// "HH:MM:SS" plus ".ffffff" when the microseconds are not zero: the part after the "T" of the
/// extended ISO text of `time`.
std::string MicroTimeText(const boost::posix_time::ptime& time);

/// WriteLog's line: "%s*[%02d::%02d:%02d:%02d]\r\n" from the message and the day of the month,
/// hour, minute and second of `localTime`. Returns the line, or an empty string when it would be
/// empty or longer than kLogLineMax.
std::string FormatDayTimeLine(const char* pszMessage, const std::tm& localTime);

/// WriteTimeLog's line: "[--%s--]*%s\r\n" from the time text and the message; same limits.
std::string FormatMicroTimeLine(const char* pszMessage, const std::string& strTimeText);

/// The message as it goes into a line: control characters, bidi controls and malformed UTF-8 shown
/// as "\xHH" (see EscapeControlText), so device text can neither steer a terminal nor forge a line.
/// Only a closing "\r\n", the engine's own line end in a few messages, is kept.
std::string EscapeLogMessage(const std::string& strMessage);

/// An exception's text for a log line. A socket error reads "<operation>: <message>" with any Boost:
/// 1.83 and later append "[system:98 at <file>:<line> in function ...]" to what(), which is cut.
std::string ErrorText(const std::exception& e);

/// The log file stops growing at this size (10 MB).
constexpr long kLogFileMax = 10L * 1024 * 1024;
/// The last line a full log file gets.
extern const char kLogFullLine[];

/// Appends `strLine` to the file at `pszPath` (created when missing) while the file stays within
/// `nLimit` bytes. The first line that would take it beyond gets kLogFullLine written in its place,
/// once; later lines are dropped, also by later runs. False when nothing was written.
bool AppendLogFileLine(const char* pszPath, const std::string& strLine, long nLimit = kLogFileMax);

/// Writes a "%s*[%02d::%02d:%02d:%02d]\r\n" line; 1 when a line was produced, 0 otherwise.
int WriteLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
/// Writes a "[--%s--]*%s\r\n" line with the microsecond time of day; same result.
int WriteTimeLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
