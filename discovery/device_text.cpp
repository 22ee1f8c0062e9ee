#include "discovery/device_text.h"

#include <cstddef>
#include <string_view>

namespace {

/// Length of the well-formed UTF-8 sequence at `nPos` and its code point; 0 when the bytes there do
/// not form one (overlong forms, surrogates and values above U+10FFFF included).
std::size_t DecodeUtf8(const std::string& strText, std::size_t nPos, char32_t& ch) {
    const auto byteAt = [&strText](std::size_t i) { return static_cast<unsigned char>(strText[i]); };
    const unsigned char c0 = byteAt(nPos);
    std::size_t nLen = 0;
    char32_t chMin = 0;
    if (c0 < 0x80) {
        ch = c0;
        return 1;
    } else if (c0 >= 0xC2 && c0 <= 0xDF) {
        nLen = 2;
        ch = c0 & 0x1F;
        chMin = 0x80;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        nLen = 3;
        ch = c0 & 0x0F;
        chMin = 0x800;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        nLen = 4;
        ch = c0 & 0x07;
        chMin = 0x10000;
    } else {
        return 0;
    }
    if (nPos + nLen > strText.size())
        return 0;
    for (std::size_t i = 1; i < nLen; ++i) {
        const unsigned char c = byteAt(nPos + i);
        if ((c & 0xC0) != 0x80)
            return 0;
        ch = (ch << 6) | (c & 0x3F);
    }
    if (ch < chMin || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
        return 0;
    return nLen;
}

void AppendHexEscape(std::string& strOut, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    strOut += "\\x";
    strOut += kHex[c >> 4];
    strOut += kHex[c & 0x0F];
}

/// Stands for a byte that is not part of well-formed UTF-8; no code point has this value.
constexpr char32_t kMalformedByte = 0xFFFFFFFF;

/// Rewrites `strText` one UTF-8 sequence at a time: `append(strOut, sequence, ch)` gets each
/// well-formed sequence with its code point, and each other byte alone with kMalformedByte.
template <typename AppendFn> std::string RewriteSequences(const std::string& strText, AppendFn append) {
    std::string strOut;
    strOut.reserve(strText.size());
    for (std::size_t nPos = 0; nPos < strText.size();) {
        char32_t ch = 0;
        std::size_t nLen = DecodeUtf8(strText, nPos, ch);
        if (nLen == 0) {
            nLen = 1;
            ch = kMalformedByte;
        }
        append(strOut, std::string_view(strText).substr(nPos, nLen), ch);
        nPos += nLen;
    }
    return strOut;
}

} // namespace

bool IsBidiControl(char32_t ch) {
    return ch == 0x061C || ch == 0x200E || ch == 0x200F || (ch >= 0x202A && ch <= 0x202E) ||
           (ch >= 0x2066 && ch <= 0x2069);
}

bool IsControlCharacter(char32_t ch) {
    return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F);
}

std::string EscapeControlText(const std::string& strText) {
    return RewriteSequences(strText, [](std::string& strOut, std::string_view sequence, char32_t ch) {
        if (ch == kMalformedByte || IsControlCharacter(ch) || IsBidiControl(ch)) {
            for (const char c : sequence)
                AppendHexEscape(strOut, static_cast<unsigned char>(c));
        } else {
            strOut += sequence;
        }
    });
}

std::string NeutraliseControlText(const std::string& strText) {
    return RewriteSequences(strText, [](std::string& strOut, std::string_view sequence, char32_t ch) {
        if (ch == kMalformedByte || IsControlCharacter(ch) || IsBidiControl(ch))
            strOut += "\xEF\xBF\xBD"; // U+FFFD
        else
            strOut += sequence;
    });
}
