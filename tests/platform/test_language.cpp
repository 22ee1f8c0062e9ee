// The system locale as a Windows language identifier, and the product's language code of an identifier.
#include "platform/language.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Formats the identifier as four uppercase hex digits, zero-padded, so 0x0C04 becomes "0C04". The
// 8-byte buffer is more than any uint16_t needs. Used in test names and in the assertions, so
// failures print hex rather than decimal.
std::string Hex(uint16_t nLangID) {
    char sz[8];
    std::snprintf(sz, sizeof sz, "%04X", static_cast<unsigned>(nLangID));
    return sz;
}

// ---- GetLanguageCode: every listed identifier, and the unlisted ones that look as if they should be.

struct CodeCase {
    // The Windows language identifier passed to GetLanguageCode.
    uint16_t nLangID;
    // The product's language code expected for it; 1 is the English fallback.
    int nCode;
};

class LanguageCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(LanguageCodeTest, MapsIdentifierToCode) {
    EXPECT_EQ(GetLanguageCode(GetParam().nLangID), GetParam().nCode);
}

// Codes 2 to 13 each cover every regional identifier of one language, so all nineteen Spanish ones
// give 10. The rows after the comment pin the fallback: 0x280A, 0x540A and 0x5C0A look Spanish and
// 0x180C looks French, yet they give 1, as do the bare primary identifiers, 0x0000 and 0xFFFF.
const CodeCase kCodeCases[] = {
    {0x0804, 2},
    {0x0C04, 2},
    {0x1004, 2},
    {0x1404, 2},
    {0x0404, 3},
    {0x0411, 4},
    {0x0407, 5},
    {0x0807, 5},
    {0x0C07, 5},
    {0x1007, 5},
    {0x1407, 5},
    {0x040C, 6},
    {0x080C, 6},
    {0x0C0C, 6},
    {0x100C, 6},
    {0x140C, 6},
    {0x0419, 7},
    {0x0412, 8},
    {0x0812, 8},
    {0x0416, 9},
    {0x0816, 9},
    {0x040A, 10},
    {0x080A, 10},
    {0x0C0A, 10},
    {0x100A, 10},
    {0x140A, 10},
    {0x180A, 10},
    {0x1C0A, 10},
    {0x200A, 10},
    {0x240A, 10},
    {0x2C0A, 10},
    {0x300A, 10},
    {0x340A, 10},
    {0x380A, 10},
    {0x3C0A, 10},
    {0x400A, 10},
    {0x440A, 10},
    {0x480A, 10},
    {0x4C0A, 10},
    {0x500A, 10},
    {0x0410, 11},
    {0x0810, 11},
    {0x0413, 12},
    {0x0813, 12},
    {0x0415, 13},
    // English, and identifiers next to listed ones that are not listed themselves.
    {0x0409, 1},
    {0x0809, 1},
    {0x280A, 1},
    {0x540A, 1},
    {0x5C0A, 1},
    {0x180C, 1},
    {0x0819, 1},
    {0x0004, 1},
    {0x7C04, 1},
    {0x000A, 1},
    {0x0000, 1},
    {0xFFFF, 1},
};

// Builds names such as "Id0C04_Code2". Each identifier appears only once in the table, so the
// names stay unique.
INSTANTIATE_TEST_SUITE_P(Table, LanguageCodeTest, ::testing::ValuesIn(kCodeCases),
                         [](const ::testing::TestParamInfo<CodeCase>& paramInfo) {
                             return "Id" + Hex(paramInfo.param.nLangID) + "_Code" +
                                    std::to_string(paramInfo.param.nCode);
                         });

// ---- LangIdFromLocaleName: POSIX locale names as found in LANG and LC_*.

struct LocaleCase {
    const char* szName; ///< row name
    // The text as LANG or an LC_* variable would hold it, with any encoding or @modifier suffix.
    const char* szLocale;
    // The expected identifier; the test compares it through Hex so a mismatch shows both values in
    // hex.
    uint16_t nLangID;
};

class LocaleLangIdTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleLangIdTest, MapsLocaleToIdentifier) {
    EXPECT_EQ(Hex(LangIdFromLocaleName(QString::fromUtf8(GetParam().szLocale))), Hex(GetParam().nLangID));
}

// The fallback 0x0409 covers empty, C, C.UTF-8, POSIX, unknown languages and garbage. The encoding
// and @euro are ignored, case and a hyphen separator are accepted, and outer blanks are trimmed. A
// bare language or an unknown country gives that language's primary region: "zh" gives 0x0804 and
// "de_BE" gives 0x0407.
const LocaleCase kLocaleCases[] = {
    {"Empty", "", 0x0409},
    {"C", "C", 0x0409},
    {"CUtf8", "C.UTF-8", 0x0409},
    {"Posix", "POSIX", 0x0409},
    {"EnUS", "en_US.UTF-8", 0x0409},
    {"EnGB", "en_GB.UTF-8", 0x0809},
    {"ZhCN", "zh_CN.UTF-8", 0x0804},
    {"ZhHK", "zh_HK.UTF-8", 0x0C04},
    {"ZhSG", "zh_SG.GBK", 0x1004},
    {"ZhMO", "zh_MO.UTF-8", 0x1404},
    {"ZhTWBig5", "zh_TW.Big5", 0x0404},
    {"ZhBare", "zh", 0x0804},
    {"JaBare", "ja", 0x0411},
    {"JaJP", "ja_JP.eucJP", 0x0411},
    {"DeDE", "de_DE.UTF-8", 0x0407},
    {"DeCH", "de_CH.UTF-8", 0x0807},
    {"DeAT", "de_AT.UTF-8", 0x0C07},
    {"DeLU", "de_LU.UTF-8", 0x1007},
    {"DeLI", "de_LI.UTF-8", 0x1407},
    {"DeDEEuro", "de_DE@euro", 0x0407},
    {"DeBEUnknownCountry", "de_BE.UTF-8", 0x0407},
    {"FrFR", "fr_FR.UTF-8", 0x040C},
    {"FrBE", "fr_BE.UTF-8", 0x080C},
    {"FrCA", "fr_CA.UTF-8", 0x0C0C},
    {"FrCH", "fr_CH.UTF-8", 0x100C},
    {"FrLU", "fr_LU.UTF-8", 0x140C},
    {"RuBare", "ru", 0x0419},
    {"RuRU", "ru_RU.KOI8-R", 0x0419},
    {"KoKR", "ko_KR.UTF-8", 0x0412},
    {"PtBR", "pt_BR.UTF-8", 0x0416},
    {"PtPT", "pt_PT.UTF-8", 0x0816},
    {"EsES", "es_ES.UTF-8", 0x0C0A},
    {"EsMX", "es_MX.UTF-8", 0x080A},
    {"EsAR", "es_AR.UTF-8", 0x2C0A},
    {"EsPE", "es_PE.UTF-8", 0x280A},
    {"EsUS", "es_US.UTF-8", 0x540A},
    {"ItIT", "it_IT.UTF-8", 0x0410},
    {"ItCH", "it_CH.UTF-8", 0x0810},
    {"NlNL", "nl_NL.UTF-8", 0x0413},
    {"NlBE", "nl_BE.UTF-8", 0x0813},
    {"PlBare", "pl", 0x0415},
    {"PlPL", "pl_PL.UTF-8", 0x0415},
    {"LowerCaseCountry", "de_ch.utf8", 0x0807},
    {"Hyphen", "zh-TW", 0x0404},
    {"Blanks", " fr_CA.UTF-8 ", 0x0C0C},
    {"UnknownLanguage", "xx_YY.UTF-8", 0x0409},
    {"Garbage", "@._", 0x0409},
};

INSTANTIATE_TEST_SUITE_P(Table, LocaleLangIdTest, ::testing::ValuesIn(kLocaleCases),
                         [](const ::testing::TestParamInfo<LocaleCase>& paramInfo) {
                             return paramInfo.param.szName;
                         });

// ---- Which variable decides, and the whole path from the environment to the code.

struct EnvCase {
    const char* szName;
    // For each of the three variables, nullptr means unset and "" means set to an empty value; Set
    // tells the two apart.
    const char* szLcAll;
    const char* szLcMessages;
    const char* szLang;
    // The identifier expected from GetSystemDefaultLangID with those variables in place.
    uint16_t nLangID;
    // The code expected from the argument-less GetLanguageCode, which must follow the same
    // environment.
    int nCode;
};

// The environment is process-wide, so each row's values are undone in TearDown. Without that,
// later rows and other suites would read them.
class SystemLanguageTest : public ::testing::TestWithParam<EnvCase> {
protected:
    // The order of the names matches the indices of m_bHad and m_saved.
    static constexpr const char* kVars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

    // Whether a variable is set is recorded apart from its value, so a variable that was set but
    // empty is restored as empty rather than removed.
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            m_bHad[i] = qEnvironmentVariableIsSet(kVars[i]);
            m_saved[i] = qgetenv(kVars[i]);
        }
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) {
            if (m_bHad[i])
                qputenv(kVars[i], m_saved[i]);
            else
                qunsetenv(kVars[i]);
        }
    }
    // A null value unsets the variable instead of setting it empty.
    static void Set(const char* szVar, const char* szValue) {
        if (szValue)
            qputenv(szVar, szValue);
        else
            qunsetenv(szVar);
    }

    // Filled by SetUp and read by TearDown, one slot per entry of kVars.
    bool m_bHad[3] = {};
    QByteArray m_saved[3];
};

TEST_P(SystemLanguageTest, ReadsTheDecidingVariable) {
    const EnvCase& c = GetParam();
    Set("LC_ALL", c.szLcAll);
    Set("LC_MESSAGES", c.szLcMessages);
    Set("LANG", c.szLang);
    EXPECT_EQ(Hex(GetSystemDefaultLangID()), Hex(c.nLangID));
    EXPECT_EQ(GetLanguageCode(), c.nCode);
}

// Precedence is LC_ALL, then LC_MESSAGES, then LANG, and an empty value counts as unset. LcAllC
// shows that "C" in LC_ALL still decides, giving English over LANG's zh_CN. PeruIsEnglish gives an
// identifier of its own, 0x280A, yet code 1, because the code table does not list it.
const EnvCase kEnvCases[] = {
    {"NothingSet", nullptr, nullptr, nullptr, 0x0409, 1},
    {"LangOnly", nullptr, nullptr, "zh_HK.UTF-8", 0x0C04, 2},
    {"LcMessagesBeatsLang", nullptr, "ja_JP.UTF-8", "de_DE.UTF-8", 0x0411, 4},
    {"LcAllBeatsAll", "ru_RU.UTF-8", "ja_JP.UTF-8", "de_DE.UTF-8", 0x0419, 7},
    {"EmptyLcAllIsSkipped", "", "", "ko_KR.UTF-8", 0x0412, 8},
    {"LcAllC", "C", nullptr, "zh_CN.UTF-8", 0x0409, 1},
    {"PeruIsEnglish", nullptr, nullptr, "es_PE.UTF-8", 0x280A, 1},
    {"TaiwanTraditional", nullptr, nullptr, "zh_TW.UTF-8", 0x0404, 3},
};

INSTANTIATE_TEST_SUITE_P(Table, SystemLanguageTest, ::testing::ValuesIn(kEnvCases),
                         [](const ::testing::TestParamInfo<EnvCase>& paramInfo) {
                             return paramInfo.param.szName;
                         });

} // namespace
