// Device text made safe for a person: control bytes escaped for logs and terminals, bidi controls
// made visible for lists and tables.

#include "discovery/device_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One input with two expected outputs, one for each function.
struct TextCase {
    const char* name;
    std::string strIn;
    std::string strEscaped;     ///< EscapeControlText
    std::string strNeutralised; ///< NeutraliseControlText
};

class DeviceTextTable : public ::testing::TestWithParam<TextCase> {};

// Each input is passed to both functions independently; neither output feeds the other.
TEST_P(DeviceTextTable, EscapesOrNeutralisesControlsAndBidi) {
    EXPECT_EQ(EscapeControlText(GetParam().strIn), GetParam().strEscaped);
    EXPECT_EQ(NeutraliseControlText(GetParam().strIn), GetParam().strNeutralised);
}

// In the neutralised form each replaced unit becomes one copy of this text.
const std::string kFffd = "\xEF\xBF\xBD";

// Escaping writes each byte of a rejected unit as backslash-x with two upper-case hex digits and
// leaves a backslash already in the text alone; neutralising uses one kFffd for a whole valid
// control character but one per byte of a malformed sequence, so a truncated two-byte sequence
// gives two and a four-byte overlong one gives four.
const TextCase kTextCases[] = {
    {"Plain", "NAS-1 10.0.0.21", "NAS-1 10.0.0.21", "NAS-1 10.0.0.21"},
    {"Empty", "", "", ""},
    {"TerminalTitle", "\x1B]0;pwned\x07", "\\x1B]0;pwned\\x07", kFffd + "]0;pwned" + kFffd},
    {"ClearScreen", "a\x1B[2Jb", "a\\x1B[2Jb", "a" + kFffd + "[2Jb"},
    {"ForgedLine", "x\r\nSendThread 67 : Begin", "x\\x0D\\x0ASendThread 67 : Begin",
     "x" + kFffd + kFffd + "SendThread 67 : Begin"},
    {"TabAndDel", "a\tb\x7F", "a\\x09b\\x7F", "a" + kFffd + "b" + kFffd},
    {"C1Csi",
     "a\xC2\x9B"
     "2J",
     "a\\xC2\\x9B2J", "a" + kFffd + "2J"},
    {"LoneC1Byte",
     "a\x9B"
     "2J",
     "a\\x9B2J", "a" + kFffd + "2J"},
    {"NulInside", std::string("a\0b", 3), "a\\x00b", "a" + kFffd + "b"},
    {"ArabicLetterMark", "x\xD8\x9Cy", "x\\xD8\\x9Cy", "x" + kFffd + "y"},
    {"ArabicNeighboursKept", "\xD8\x9B\xD8\x9D", "\xD8\x9B\xD8\x9D", "\xD8\x9B\xD8\x9D"},
    {"RightToLeftOverride", "evil\xE2\x80\xAEgpj.exe", "evil\\xE2\\x80\\xAEgpj.exe",
     "evil" + kFffd + "gpj.exe"},
    {"Isolates", "\xE2\x81\xA6x\xE2\x81\xA9", "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9", kFffd + "x" + kFffd},
    {"Marks", "\xE2\x80\x8E\xE2\x80\x8F", "\\xE2\\x80\\x8E\\xE2\\x80\\x8F", kFffd + kFffd},
    {"EmbeddingsAndPop", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD",
     "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD", kFffd + kFffd + kFffd + kFffd},
    {"NeighboursKept", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
     "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
    {"ChineseKept", "\xE8\xB7\xAF\xE7\x94\xB1", "\xE8\xB7\xAF\xE7\x94\xB1", "\xE8\xB7\xAF\xE7\x94\xB1"},
    {"TruncatedSequence", "ab\xE2\x80", "ab\\xE2\\x80", "ab" + kFffd + kFffd},
    {"OverlongSlash", "\xC0\xAF", "\\xC0\\xAF", kFffd + kFffd},
    {"OverlongBidi", "\xF0\x82\x80\xAE", "\\xF0\\x82\\x80\\xAE", kFffd + kFffd + kFffd + kFffd},
    {"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", kFffd + kFffd + kFffd},
    {"Emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"BackslashKept", "a\\x41", "a\\x41", "a\\x41"},
};

INSTANTIATE_TEST_SUITE_P(Texts, DeviceTextTable, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

// A single byte is never valid multi-byte UTF-8, so only 0x20 to 0x7E stay one character and
// everything else, 0x80 to 0xFF included, becomes four, as 0x0A becomes backslash, x, 0 and A.
TEST(DeviceTextTest, EveryByteValueAloneIsKeptOrEscaped) {
    for (int c = 0; c < 256; ++c) {
        const std::string strIn(1, static_cast<char>(c));
        const std::string strOut = EscapeControlText(strIn);
        const bool bPrintableAscii = c >= 0x20 && c < 0x7F;
        // Four is the width of the escape; together with the loop below it proves no output byte
        // is a control or non-ASCII byte.
        EXPECT_EQ(strOut.size(), bPrintableAscii ? 1u : 4u) << c;
        for (char ch : strOut) {
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << c;
        }
    }
}

TEST(DeviceTextTest, BidiRangeIsExactlyTheDirectionControls) {
    int nControls = 0;
    // The loop scans the whole block from 0x2000 to 0x20FF, so a character counted by mistake
    // anywhere in it would change the total.
    for (char32_t ch = 0x2000; ch < 0x2100; ++ch) {
        nControls += IsBidiControl(ch) ? 1 : 0;
    }
    // Eleven is the number of direction controls the Marks, EmbeddingsAndPop, RightToLeftOverride
    // and Isolates cases rely on, plus those between them.
    EXPECT_EQ(nControls, 11);
    // Outside that block only 0x061C is a control; its neighbours on either side are not.
    EXPECT_TRUE(IsBidiControl(0x061C));
    EXPECT_FALSE(IsBidiControl(0x061B));
    EXPECT_FALSE(IsBidiControl(0x061D));
}

} // namespace
