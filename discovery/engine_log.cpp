#include "discovery/engine_log.h"

#include "discovery/device_text.h"
#include "discovery/engine.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/system/system_error.hpp>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

/// Keeps lines of concurrent writers whole; held only around the output itself.
std::mutex g_logWriteMutex;

bool LogSwitchedOn() {
    return g_bLogEnable && g_szLogPath[0] != '\0';
}

/// Formats the message into a 1024-character area; false when empty or longer than 1023.
bool FormatMessage(char (&szMessage)[kLogLineMax + 1], const char* pszFormat, va_list args) {
    const int nLen = std::vsnprintf(szMessage, sizeof(szMessage), pszFormat, args);
    return nLen > 0 && static_cast<std::size_t>(nLen) <= kLogLineMax;
}

void OutputLine(const std::string& strLine) {
    AppendLogFileLine(g_szLogPath, strLine);
    // One stdio call per line: stdout's own lock keeps the copy whole, and it is never a format.
    std::fwrite(strLine.data(), 1, strLine.size(), stdout);
    std::fflush(stdout);
}

/// Fits the line into the 1023-character rule shared by both formats.
std::string CheckedLine(int nLen, const char* pszLine) {
    if (nLen <= 0 || static_cast<std::size_t>(nLen) > kLogLineMax) {
        return std::string();
    }
    return std::string(pszLine, static_cast<std::size_t>(nLen));
}

} // namespace

const char kLogFullLine[] = "------Log File Full, Further Lines Dropped-------\r\n";

bool AppendLogFileLine(const char* pszPath, const std::string& strLine, long nLimit) {
    std::lock_guard<std::mutex> lock(g_logWriteMutex);
    std::FILE* pFile = std::fopen(pszPath, "a+");
    if (pFile == nullptr) {
        return false;
    }
    const long nFullLen = static_cast<long>(sizeof(kLogFullLine) - 1);
    const long nSize = std::fseek(pFile, 0, SEEK_END) == 0 ? std::ftell(pFile) : -1;
    // Only a file near its bound can end with the closing line: read its tail only there.
    bool bClosed = nSize < 0;
    if (!bClosed && nSize >= nFullLen && nSize + nFullLen + static_cast<long>(kLogLineMax) + 2 > nLimit) {
        char szTail[sizeof(kLogFullLine)] = {};
        bClosed = std::fseek(pFile, nSize - nFullLen, SEEK_SET) == 0 &&
                  std::fread(szTail, 1, sizeof(szTail) - 1, pFile) == sizeof(szTail) - 1 &&
                  std::strcmp(szTail, kLogFullLine) == 0;
    }
    bool bWritten = false;
    if (!bClosed && std::fseek(pFile, 0, SEEK_END) == 0) {
        if (nSize + static_cast<long>(strLine.size()) <= nLimit) {
            bWritten = std::fwrite(strLine.data(), 1, strLine.size(), pFile) == strLine.size();
        } else {
            bWritten = std::fputs(kLogFullLine, pFile) >= 0;
        }
    }
    std::fclose(pFile);
    return bWritten;
}

std::string MicroTimeText(const boost::posix_time::ptime& time) {
    const std::string strText = boost::posix_time::to_iso_extended_string(time);
    const std::size_t nPos = strText.find('T');
    return nPos == std::string::npos ? strText : strText.substr(nPos + 1);
}

std::string FormatDayTimeLine(const char* pszMessage, const std::tm& localTime) {
    char szLine[kLogLineMax + 1];
    const int nLen = std::snprintf(szLine, sizeof(szLine), "%s*[%02d::%02d:%02d:%02d]\r\n", pszMessage,
                                   localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    return CheckedLine(nLen, szLine);
}

std::string FormatMicroTimeLine(const char* pszMessage, const std::string& strTimeText) {
    char szLine[kLogLineMax + 1];
    const int nLen =
        std::snprintf(szLine, sizeof(szLine), "[--%s--]*%s\r\n", strTimeText.c_str(), pszMessage);
    return CheckedLine(nLen, szLine);
}

std::string EscapeLogMessage(const std::string& strMessage) {
    static const std::string kEnd = "\r\n";
    const bool bEnded = strMessage.size() >= kEnd.size() &&
                        strMessage.compare(strMessage.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
    if (!bEnded)
        return EscapeControlText(strMessage);
    return EscapeControlText(strMessage.substr(0, strMessage.size() - kEnd.size())) + kEnd;
}

namespace {

/// The steps both writers share: the switch first (nothing is formatted while the log is off), the
/// message (dropped whole when too long), the line `fnMakeLine` builds around it, the output.
template <class MakeLine> int WriteLogLine(const char* pszFormat, va_list args, MakeLine fnMakeLine) {
    if (!LogSwitchedOn()) {
        return 0;
    }
    char szMessage[kLogLineMax + 1];
    if (!FormatMessage(szMessage, pszFormat, args)) {
        return 0;
    }
    // Escaped before the line is built, so the length rule holds for what is written.
    const std::string strLine = fnMakeLine(EscapeLogMessage(szMessage).c_str());
    if (strLine.empty()) {
        return 0;
    }
    OutputLine(strLine);
    return 1;
}

} // namespace

int WriteLog(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const int nResult = WriteLogLine(pszFormat, args, [](const char* pszMessage) {
        const std::time_t now = std::time(nullptr);
        std::tm localTime{};
        localtime_r(&now, &localTime);
        return FormatDayTimeLine(pszMessage, localTime);
    });
    va_end(args);
    return nResult;
}

int WriteTimeLog(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const int nResult = WriteLogLine(pszFormat, args, [](const char* pszMessage) {
        return FormatMicroTimeLine(pszMessage,
                                   MicroTimeText(boost::posix_time::microsec_clock::local_time()));
    });
    va_end(args);
    return nResult;
}

std::string ErrorText(const std::exception& e) {
    const std::string strWhat = e.what();
    const auto* pSystemError = dynamic_cast<const boost::system::system_error*>(&e);
    if (pSystemError == nullptr) {
        return strWhat;
    }
    // what() is "<operation>: <message>", perhaps followed by the code and the source location.
    const std::string strMessage = pSystemError->code().message();
    const std::size_t nAt = strWhat.find(strMessage);
    return nAt == std::string::npos ? strWhat : strWhat.substr(0, nAt + strMessage.size());
}
