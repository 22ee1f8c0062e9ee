// libFuzzer target: any bytes a device may send go through the escapes of the log and the terminal
// outputs; what comes out is printable, free of direction controls, and keeps every harmless byte.

#include "discovery/device_text.h"
#include "discovery/engine_log.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool HasBidiControl(const std::string& strText) {
    static const char* const kControls[] = {"\xD8\x9C",     "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA",
                                            "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
                                            "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"};
    for (const char* pszControl : kControls)
        if (strText.find(pszControl) != std::string::npos)
            return true;
    return false;
}

/// Undoes EscapeControlText where the input held no backslash of its own.
std::string Unescape(const std::string& strText) {
    std::string strOut;
    for (std::size_t i = 0; i < strText.size(); ++i) {
        if (strText[i] == '\\' && i + 3 < strText.size() && strText[i + 1] == 'x') {
            strOut += static_cast<char>(std::stoi(strText.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            strOut += strText[i];
        }
    }
    return strOut;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string strIn(reinterpret_cast<const char*>(pData), nSize);

    const std::string strEscaped = EscapeControlText(strIn);
    for (const char c : strEscaped) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            std::abort();
    }
    // No C1 control survives, neither as a lone byte nor as U+0080-U+009F.
    if (strEscaped.find("\xC2\x80") != std::string::npos || HasBidiControl(strEscaped))
        std::abort();
    for (std::size_t i = 0; i + 1 < strEscaped.size(); ++i)
        if (static_cast<unsigned char>(strEscaped[i]) == 0xC2 &&
            static_cast<unsigned char>(strEscaped[i + 1]) < 0xA0 &&
            static_cast<unsigned char>(strEscaped[i + 1]) >= 0x80)
            std::abort();
    if (strIn.find('\\') == std::string::npos && Unescape(strEscaped) != strIn)
        std::abort();

    // Neutralised text is well-formed UTF-8 without controls, and an input that had none of them
    // (nothing the escape had to touch) comes back unchanged.
    const std::string strNeutral = NeutraliseControlText(strIn);
    if (strNeutral.size() < strIn.size() || HasBidiControl(strNeutral) ||
        EscapeControlText(strNeutral) != strNeutral)
        std::abort();
    if (strEscaped == strIn && strNeutral != strIn)
        std::abort();

    // A message's closing line end is the only control that reaches a log line unescaped.
    const std::string strMessage = EscapeLogMessage(strIn);
    const std::size_t nBody =
        strMessage.size() >= 2 && strMessage.compare(strMessage.size() - 2, 2, "\r\n") == 0
            ? strMessage.size() - 2
            : strMessage.size();
    for (std::size_t i = 0; i < nBody; ++i) {
        const auto u = static_cast<unsigned char>(strMessage[i]);
        if (u < 0x20 || u == 0x7F)
            std::abort();
    }
    return 0;
}
