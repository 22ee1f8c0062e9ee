// ReadLayoutFile: what lands in the record, which elements are read, and hostile or broken files.
#include "skin/layout_reader.h"
#include "skin_test_util.h"

#include <gtest/gtest.h>

#include <QFile>

#include <string>
#include <utility>
#include <vector>

namespace {

// Path of the layout file below the data root; ReadContent writes it there, and the path
// expectations below put m_root.Path() in front of it.
const QString kLayoutRel = QStringLiteral("/KIRUNSearchTools/WndLayoutInfo.xml");

// One DialogInfo with every dialog, control and string attribute set. Control 2105 is written
// before 2103, so the ascending map order shows. Its empty CtrlBGPath shows the root-only path,
// and 2103's CtrlText holds entity references.
const QString kReferenceBody = QStringLiteral(
    "\t<DialogInfo DialogID=\"201\" DialogText=\"Vantro Roamdock\" DialogDiscrip=\"搜索工具窗口\">\n"
    "\t\t<Standard DialogBGPath=\"\\KIRUNSearchTools\\Picture\\SearchDevice_BlackGround.png\" "
    "DialogBGColor=\"250,251,252\" DlgPaintMode=\"8\" DlgTextOffSet=\"3,4\" DlgTextColor=\"6,65,105\" "
    "DialogFont=\"宋体\" DialogFontSize=\"13\" DialogPos=\"1,2,328,245\">\n"
    "\t\t\t<CtrlInfo CtrlID=\"2105\" CtrlBGPath=\"\" CtrlBGStatusCount=\"2\" CtrlBGColor=\"1,2,3\" "
    "CtrlBorderColor=\"126,157,185\" CtrlPaintMode=\"1\" CtrlClass=\"StandardListCtrl\" "
    "CtrlStyle=\"WS_CHILD|WS_VISIBLE|LVS_REPORT\" CtrlPosType=\"3\" CtrlPos=\"10,50,308,141\" CtrlShow=\"5\" "
    "CtrlText=\"Device List\" CtrlTextOffSet=\"13,2\" CtrlTextColor=\"6,65,105\" CtrlFont=\"Tahoma\" "
    "CtrlFontSize=\"14\" CtrlDiscrip=\"Device List Show\"/>\n"
    "\t\t\t<CtrlInfo CtrlID=\"2103\" CtrlBGPath=\"\\KIRUNSearchTools\\Picture\\close.png\" "
    "CtrlBGStatusCount=\"4\" CtrlBGColor=\"255,255,255\" CtrlBorderColor=\"126,157,185\" CtrlPaintMode=\"4\" "
    "CtrlClass=\"StandardButton\" CtrlStyle=\"WS_CHILD|WS_VISIBLE\" CtrlPosType=\"3\" "
    "CtrlPos=\"300,10,11,11\" CtrlShow=\"5\" CtrlText=\"&lt;b&gt;x&amp;y\" CtrlTextOffSet=\"0,0\" "
    "CtrlTextColor=\"244,245,247\" CtrlFont=\"Tahoma\" CtrlFontSize=\"12\" CtrlDiscrip=\"Close Button\"/>\n"
    "\t\t</Standard>\n"
    "\t\t<StringInfo StringID=\"SEARCH_DEVICE_LIST_ITEM_NAME\" StringValue=\"主机名称\"/>\n"
    "\t\t<StringInfo StringID=\"SEARCH_DEVICE_LIST_ITEM_IP\" StringValue=\"IP Address\"/>\n"
    "\t</DialogInfo>");

// Each test gets its own ScopedDataRoot, so every resolved image path starts with m_root.Path(),
// and a fresh DialogRecord.
class LayoutReaderTest : public testing::Test {
protected:
    /// Writes `content` as the layout file and reads it; returns the reader's result.
    int32_t ReadContent(const QByteArray& content, int32_t nDialogID = 201,
                        const QString& strMode = QStringLiteral("Standard")) {
        // EXPECT, not ASSERT: an ASSERT cannot stop the test from inside a function that returns a
        // value. A failed write still shows, and the read then meets a missing file.
        EXPECT_TRUE(m_root.Write(kLayoutRel, content));
        // The defaults are the reference dialog 201 and its Standard element, which most tests
        // read.
        return ReadLayoutFile(m_record, m_root.Path() + kLayoutRel, nDialogID, strMode);
    }

    /// Fills the record with something so that a reset is visible.
    void Dirty() {
        // One value in each kind of field (a number, a text, a control entry and a string entry),
        // so ExpectReset fails if any of them survives a read.
        m_record.DialogID = 7;
        m_record.DialogText = QStringLiteral("stale");
        m_record.controlMap[1].CtrlText = QStringLiteral("stale");
        m_record.stringMap[QStringLiteral("a")] = QStringLiteral("stale");
    }

    // The zero state every read starts from; the path, file and selection failures below expect
    // the record in exactly this state, with nothing of Dirty left.
    void ExpectReset() const {
        EXPECT_EQ(m_record.DialogID, 0);
        EXPECT_TRUE(m_record.DialogText.isEmpty());
        EXPECT_TRUE(m_record.DialogBGPath.isEmpty());
        EXPECT_EQ(m_record.DialogFontSize, 0);
        EXPECT_TRUE(m_record.controlMap.empty());
        EXPECT_TRUE(m_record.stringMap.empty());
    }

    // Data root that ReadContent writes below; its Path() is the prefix of every resolved image
    // path.
    ScopedDataRoot m_root;
    DialogRecord m_record;
};

TEST_F(LayoutReaderTest, ReadsEveryDialogField) {
    // ASSERT so a failed read stops before the field checks. The result is 1 for any non-empty
    // path, read or not (see the missing-file tests); only an empty path gives 0.
    ASSERT_EQ(ReadContent(LayoutDocument(kReferenceBody)), 1);
    EXPECT_EQ(m_record.DialogID, 201);
    EXPECT_EQ(m_record.DialogText, QStringLiteral("Vantro Roamdock"));
    EXPECT_EQ(m_record.DialogDiscrip, QStringLiteral("搜索工具窗口"));
    // Backslashes in the attribute become slashes and the data root goes in front, so "\A\B\x.png"
    // becomes root + "/A/B/x.png".
    EXPECT_EQ(m_record.DialogBGPath,
              m_root.Path() + "/KIRUNSearchTools/Picture/SearchDevice_BlackGround.png");
    // A colour is kept twice: the attribute text as written, and a packed number.
    EXPECT_EQ(m_record.DialogBGColorText, QStringLiteral("250,251,252"));
    // Red goes in the low byte: 250 = 0xFA, 251 = 0xFB and 252 = 0xFC pack to 0x00FCFBFA.
    EXPECT_EQ(m_record.DialogBGColor, 0x00FCFBFAu);
    EXPECT_EQ(m_record.DlgPaintMode, 8);
    // "3,4" splits at the comma into x and y.
    EXPECT_EQ(m_record.DlgTextOffSet.x, 3);
    EXPECT_EQ(m_record.DlgTextOffSet.y, 4);
    EXPECT_EQ(m_record.DlgTextColorText, QStringLiteral("6,65,105"));
    // Same packing: 6 = 0x06, 65 = 0x41 and 105 = 0x69 give 0x00694106.
    EXPECT_EQ(m_record.DlgTextColor, 0x00694106u);
    EXPECT_EQ(m_record.DialogFont, QStringLiteral("宋体"));
    EXPECT_EQ(m_record.DialogFontSize, 13);
    // DialogPos is read as left, top, width, height; right and bottom are left + width and top +
    // height: 1 + 328 = 329 and 2 + 245 = 247.
    EXPECT_EQ(m_record.DialogPos.left, 1);
    EXPECT_EQ(m_record.DialogPos.top, 2);
    EXPECT_EQ(m_record.DialogPos.right, 329);
    EXPECT_EQ(m_record.DialogPos.bottom, 247);
}

TEST_F(LayoutReaderTest, ReadsEveryControlFieldKeyedByAscendingId) {
    ASSERT_EQ(ReadContent(LayoutDocument(kReferenceBody)), 1);
    ASSERT_EQ(m_record.controlMap.size(), 2u);
    // The map is ordered by id, so 2103 comes first though 2105 comes first in the file.
    EXPECT_EQ(m_record.controlMap.begin()->first, 2103);

    const ControlRecord& list = m_record.controlMap.at(2105);
    EXPECT_EQ(list.CtrlID, 2105);
    // An empty image path still names the root itself.
    EXPECT_EQ(list.CtrlBGPath, m_root.Path());
    EXPECT_EQ(list.CtrlBGStatusCount, 2);
    EXPECT_EQ(list.CtrlBGColorText, QStringLiteral("1,2,3"));
    // "1,2,3" packs to 0x00030201, red lowest.
    EXPECT_EQ(list.CtrlBGColor, 0x00030201u);
    EXPECT_EQ(list.CtrlBorderColorText, QStringLiteral("126,157,185"));
    // 126 = 0x7E, 157 = 0x9D and 185 = 0xB9 give 0x00B99D7E.
    EXPECT_EQ(list.CtrlBorderColor, 0x00B99D7Eu);
    EXPECT_EQ(list.CtrlPaintMode, 1);
    EXPECT_EQ(list.CtrlClass, QStringLiteral("StandardListCtrl"));
    // The style names joined by '|' become the OR of their flag values.
    EXPECT_EQ(list.CtrlStyle, WS_CHILD | WS_VISIBLE | LVS_REPORT);
    EXPECT_EQ(list.CtrlPosType, 3);
    EXPECT_EQ(list.CtrlPos.left, 10);
    EXPECT_EQ(list.CtrlPos.top, 50);
    // The width and height rule again: 10 + 308 = 318 and 50 + 141 = 191.
    EXPECT_EQ(list.CtrlPos.right, 318);
    EXPECT_EQ(list.CtrlPos.bottom, 191);
    EXPECT_EQ(list.CtrlShow, 5);
    EXPECT_EQ(list.CtrlText, QStringLiteral("Device List"));
    EXPECT_EQ(list.CtrlTextOffSet.x, 13);
    EXPECT_EQ(list.CtrlTextOffSet.y, 2);
    EXPECT_EQ(list.CtrlTextColorText, QStringLiteral("6,65,105"));
    EXPECT_EQ(list.CtrlTextColor, 0x00694106u);
    EXPECT_EQ(list.CtrlFont, QStringLiteral("Tahoma"));
    EXPECT_EQ(list.CtrlFontSize, 14);
    EXPECT_EQ(list.CtrlDiscrip, QStringLiteral("Device List Show"));

    const ControlRecord& close = m_record.controlMap.at(2103);
    // A non-empty control path gets the same slash conversion and root prefix as the dialog's.
    EXPECT_EQ(close.CtrlBGPath, m_root.Path() + "/KIRUNSearchTools/Picture/close.png");
    // Entities are decoded, and the text stays text.
    EXPECT_EQ(close.CtrlText, QStringLiteral("<b>x&y"));
}

TEST_F(LayoutReaderTest, ReadsStringsWithExactKeys) {
    ASSERT_EQ(ReadContent(LayoutDocument(kReferenceBody)), 1);
    ASSERT_EQ(m_record.stringMap.size(), 2u);
    EXPECT_EQ(m_record.stringMap.at(QStringLiteral("SEARCH_DEVICE_LIST_ITEM_IP")),
              QStringLiteral("IP Address"));
    EXPECT_EQ(m_record.stringMap.at(QStringLiteral("SEARCH_DEVICE_LIST_ITEM_NAME")),
              QStringLiteral("主机名称"));
    // Keys compare case-sensitively, so the lower-case form of a stored key finds nothing.
    EXPECT_EQ(m_record.stringMap.count(QStringLiteral("search_device_list_item_ip")), 0u);
}

// An empty path is the one case here that returns 0, and it still clears a dirty record.
TEST_F(LayoutReaderTest, EmptyPathReturnsZeroAndResets) {
    Dirty();
    EXPECT_EQ(ReadLayoutFile(m_record, QString(), 201, QStringLiteral("Standard")), 0);
    ExpectReset();
}

TEST_F(LayoutReaderTest, WithoutDataRootPathsHoldTheAttributeTextAlone) {
    // With neither variable set there is no data root, so no prefix is added. HOME is saved and
    // put back so later tests still see it.
    qunsetenv("XDG_DATA_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qunsetenv("HOME");
    // ReadLayoutDocument parses bytes it is given, so no file is written for this read.
    const int32_t nResult =
        ReadLayoutDocument(m_record, LayoutDocument(kReferenceBody), 201, QStringLiteral("Standard"));
    qputenv("HOME", savedHome);
    EXPECT_EQ(nResult, 1);
    // The separators are still converted; only the root prefix is gone.
    EXPECT_EQ(m_record.DialogBGPath,
              QStringLiteral("/KIRUNSearchTools/Picture/SearchDevice_BlackGround.png"));
    // An empty attribute then stays an empty string instead of becoming a root path.
    EXPECT_EQ(m_record.controlMap.at(2105).CtrlBGPath, QString());
}

TEST_F(LayoutReaderTest, MissingAttributesReadAsEmptyText) {
    // The first CtrlInfo has only an id and the second has no attributes at all; one StringInfo
    // lacks StringID and the other lacks StringValue.
    const QString strBody = QStringLiteral("<DialogInfo DialogID=\"201\"><Standard>"
                                           "<CtrlInfo CtrlID=\"7\"/><CtrlInfo/></Standard>"
                                           "<StringInfo StringValue=\"v\"/><StringInfo StringID=\"k\"/>"
                                           "</DialogInfo>");
    ASSERT_EQ(ReadContent(LayoutDocument(strBody)), 1);
    EXPECT_EQ(m_record.DialogID, 201);
    EXPECT_TRUE(m_record.DialogText.isEmpty());
    // A missing DialogBGPath resolves to the root itself, as an empty one does.
    EXPECT_EQ(m_record.DialogBGPath, m_root.Path());
    EXPECT_TRUE(m_record.DialogBGColorText.isEmpty());
    // With no colour text the packed colour is 0; with no DialogPos, right stays 0.
    EXPECT_EQ(m_record.DialogBGColor, 0u);
    EXPECT_EQ(m_record.DialogPos.right, 0);
    ASSERT_EQ(m_record.controlMap.size(), 2u);
    const ControlRecord& control = m_record.controlMap.at(7);
    EXPECT_EQ(control.CtrlBGPath, m_root.Path());
    EXPECT_TRUE(control.CtrlClass.isEmpty());
    EXPECT_EQ(control.CtrlStyle, 0u);
    EXPECT_EQ(control.CtrlShow, 0);
    // A CtrlInfo without an id is control 0.
    EXPECT_EQ(m_record.controlMap.count(0), 1u);
    ASSERT_EQ(m_record.stringMap.size(), 2u);
    // A missing StringID becomes the empty key and a missing StringValue an empty value; neither
    // entry is dropped.
    EXPECT_EQ(m_record.stringMap.at(QString()), QStringLiteral("v"));
    EXPECT_EQ(m_record.stringMap.at(QStringLiteral("k")), QString());
}

TEST_F(LayoutReaderTest, MalformedValuesKeepTheirTextAndLeaveParsedFieldsAtZero) {
    // Each attribute breaks one rule: two colour parts, one offset part, a channel above 255,
    // three of four position parts, a size with a leading space and a unit, and a paint mode that
    // starts with letters.
    const QString strBody = QStringLiteral(
        "<DialogInfo DialogID=\"201\"><Standard DialogBGColor=\"255,255\" DlgTextOffSet=\"3\" "
        "DlgTextColor=\"300,0,0\" DialogPos=\"5,6,7\" DialogFontSize=\" 12px\" DlgPaintMode=\"px12\"/>"
        "</DialogInfo>");
    ASSERT_EQ(ReadContent(LayoutDocument(strBody)), 1);
    // The text is kept as written even when it cannot be packed; a two-part colour packs to 0.
    EXPECT_EQ(m_record.DialogBGColorText, QStringLiteral("255,255"));
    EXPECT_EQ(m_record.DialogBGColor, 0u);
    // A single number is no offset, so x and y both stay 0.
    EXPECT_EQ(m_record.DlgTextOffSet.x, 0);
    EXPECT_EQ(m_record.DlgTextOffSet.y, 0);
    // A channel above 255 keeps its low byte: 300 - 256 = 44 lands in the red byte, and the other
    // channels are 0.
    EXPECT_EQ(m_record.DlgTextColor, 44u);
    // Left and top come from the first two parts. With no fourth part, right and bottom both stay
    // 0 and do not become left + width.
    EXPECT_EQ(m_record.DialogPos.left, 5);
    EXPECT_EQ(m_record.DialogPos.top, 6);
    EXPECT_EQ(m_record.DialogPos.right, 0);
    EXPECT_EQ(m_record.DialogPos.bottom, 0);
    // Leading whitespace and trailing letters are skipped, so " 12px" reads as 12.
    EXPECT_EQ(m_record.DialogFontSize, 12);
    // Letters before the digits make the value 0, so "px12" gives 0.
    EXPECT_EQ(m_record.DlgPaintMode, 0);
}

// Which elements the reader takes: one row per structural rule.
struct SelectionCase {
    // Test-name suffix; gtest needs it to be letters, digits and underscores only.
    const char* pszName;
    // The DialogInfo elements that LayoutDocument wraps in the document root.
    const char16_t* pszBody;
    // Dialog id and mode passed to the reader.
    int32_t nDialogID;
    const char16_t* pszMode;
    // Expected DialogID and DialogText after the read; 0 and an empty text mean the record stayed
    // reset.
    int32_t nExpectedDialogID;
    const char16_t* pszExpectedText;
    // Listed in ascending id order, the order the control map is walked in.
    std::vector<std::pair<int32_t, const char16_t*>> controls; ///< CtrlID → CtrlText
    // Expected StringID and StringValue pairs, in the order the string map is walked.
    std::vector<std::pair<const char16_t*, const char16_t*>> strings;
};

// Names each generated test after its row, e.g.
// Table/LayoutSelectionTest.TakesTheDocumentedElements/Reference.
std::string SelectionName(const testing::TestParamInfo<SelectionCase>& info) {
    return info.param.pszName;
}

// Derives from the fixture, so rows can use ReadContent, Dirty and m_record.
class LayoutSelectionTest : public LayoutReaderTest, public testing::WithParamInterface<SelectionCase> {};

TEST_P(LayoutSelectionTest, TakesTheDocumentedElements) {
    const SelectionCase& row = GetParam();
    // Dirty first: a row that expects an empty record passes only if the read clears what was
    // there.
    Dirty();
    ASSERT_EQ(ReadContent(LayoutDocument(QString::fromUtf16(row.pszBody)), row.nDialogID,
                          QString::fromUtf16(row.pszMode)),
              1);
    EXPECT_EQ(m_record.DialogID, row.nExpectedDialogID);
    EXPECT_EQ(m_record.DialogText, QString::fromUtf16(row.pszExpectedText));
    // Only id and CtrlText are compared; the other control fields are covered by
    // ReadsEveryControlFieldKeyedByAscendingId.
    std::vector<std::pair<int32_t, QString>> controls;
    for (const auto& [nCtrlID, control] : m_record.controlMap)
        controls.emplace_back(nCtrlID, control.CtrlText);
    std::vector<std::pair<int32_t, QString>> expectedControls;
    for (const auto& [nCtrlID, pszText] : row.controls)
        expectedControls.emplace_back(nCtrlID, QString::fromUtf16(pszText));
    // Vectors compare order as well as content, so an extra, missing or misordered control fails.
    EXPECT_EQ(controls, expectedControls);
    // Copying the map keeps its iteration order, which the expected list must follow.
    std::vector<std::pair<QString, QString>> strings(m_record.stringMap.begin(), m_record.stringMap.end());
    std::vector<std::pair<QString, QString>> expectedStrings;
    for (const auto& [pszID, pszValue] : row.strings)
        expectedStrings.emplace_back(QString::fromUtf16(pszID), QString::fromUtf16(pszValue));
    EXPECT_EQ(strings, expectedStrings);
}

// Both macros build plain literals, which become char16_t text when placed next to a u"" literal.
// #id turns the bare number into text.
#define CTRL(id, text) "<CtrlInfo CtrlID=\"" #id "\" CtrlText=\"" text "\"/>"
#define STR(id, value) "<StringInfo StringID=\"" id "\" StringValue=\"" value "\"/>"

// The rows pin down these rules. The dialog id is compared as a number, so 0201 matches 201. The
// mode element must be a direct child of DialogInfo with an exactly matching name, and only the
// first one counts. Controls are read at any depth below it, and strings anywhere in the dialog.
// Within a dialog, the first of a duplicate id or key wins. A second dialog with the same id
// replaces the scalars but keeps existing entries. A DialogInfo not directly under the root is
// skipped.
const SelectionCase kSelectionCases[] = {
    {"Reference",
     u"<DialogInfo DialogID=\"201\" DialogText=\"T\"><Standard>" CTRL(2, "b")
         CTRL(1, "a") u"</Standard>" STR("k", "v") u"</DialogInfo>",
     201,
     u"Standard",
     201,
     u"T",
     {{1, u"a"}, {2, u"b"}},
     {{u"k", u"v"}}},
    {"OtherDialogIdGivesEmptyRecord",
     u"<DialogInfo DialogID=\"201\" DialogText=\"T\"><Standard>" CTRL(1, "a") u"</Standard>" STR(
         "k", "v") u"</DialogInfo>",
     202,
     u"Standard",
     0,
     u"",
     {},
     {}},
    {"OtherModeReadsTextAndStringsOnly",
     u"<DialogInfo DialogID=\"201\" DialogText=\"T\"><Standard>" CTRL(1, "a") u"</Standard>" STR(
         "k", "v") u"</DialogInfo>",
     201,
     u"Compact",
     201,
     u"T",
     {},
     {{u"k", u"v"}}},
    {"ModeNameIsCaseSensitive",
     u"<DialogInfo DialogID=\"201\" DialogText=\"T\"><Standard>" CTRL(1, "a") u"</Standard></DialogInfo>",
     201,
     u"standard",
     201,
     u"T",
     {},
     {}},
    {"EmptyModeSelectsNothing",
     u"<DialogInfo DialogID=\"201\" DialogText=\"T\"><Standard>" CTRL(1, "a") u"</Standard></DialogInfo>",
     201,
     u"",
     201,
     u"T",
     {},
     {}},
    {"LeadingZeroIdMatches",
     u"<DialogInfo DialogID=\"0201\" DialogText=\"T\"/>",
     201,
     u"Standard",
     201,
     u"T",
     {},
     {}},
    {"DuplicateControlFirstWins",
     u"<DialogInfo DialogID=\"201\"><Standard>" CTRL(5, "first")
         CTRL(5, "second") u"</Standard></DialogInfo>",
     201,
     u"Standard",
     201,
     u"",
     {{5, u"first"}},
     {}},
    {"DuplicateStringFirstWins",
     u"<DialogInfo DialogID=\"201\">" STR("k", "first") STR("k", "second") u"</DialogInfo>",
     201,
     u"Standard",
     201,
     u"",
     {},
     {{u"k", u"first"}}},
    {"NestedControlIsRead",
     u"<DialogInfo DialogID=\"201\"><Standard><Group>" CTRL(3, "deep") u"</Group>" CTRL(
         4, "flat") u"</Standard></DialogInfo>",
     201,
     u"Standard",
     201,
     u"",
     {{3, u"deep"}, {4, u"flat"}},
     {}},
    {"StringInsideModeIsRead",
     u"<DialogInfo DialogID=\"201\"><Standard>" STR("inner", "1") u"</Standard>" STR("outer",
                                                                                     "2") u"</DialogInfo>",
     201,
     u"Standard",
     201,
     u"",
     {},
     {{u"inner", u"1"}, {u"outer", u"2"}}},
    {"ControlOutsideModeIsIgnored",
     u"<DialogInfo DialogID=\"201\">" CTRL(1, "stray") u"<Standard>" CTRL(2,
                                                                          "kept") u"</Standard></DialogInfo>",
     201,
     u"Standard",
     201,
     u"",
     {{2, u"kept"}},
     {}},
    {"ModeMustBeAChildOfTheDialog",
     u"<DialogInfo DialogID=\"201\"><Wrap><Standard>" CTRL(1, "a") u"</Standard></Wrap></DialogInfo>",
     201,
     u"Standard",
     201,
     u"",
     {},
     {}},
    {"FirstModeElementOnly",
     u"<DialogInfo DialogID=\"201\"><Standard>" CTRL(1, "a") u"</Standard><Standard>" CTRL(
         2, "b") u"</Standard></DialogInfo>",
     201,
     u"Standard",
     201,
     u"",
     {{1, u"a"}},
     {}},
    {"SecondDialogWithSameIdOverwritesScalarsAndAddsNewIds",
     u"<DialogInfo DialogID=\"201\" DialogText=\"one\"><Standard>" CTRL(1, "a1") u"</Standard>" STR(
         "k", "v1") u"</DialogInfo><DialogInfo DialogID=\"201\" DialogText=\"two\"><Standard>" CTRL(1, "a2")
         CTRL(2, "b2") u"</Standard>" STR("k", "v2") STR("m", "w2") u"</DialogInfo>",
     201,
     u"Standard",
     201,
     u"two",
     {{1, u"a1"}, {2, u"b2"}},
     {{u"k", u"v1"}, {u"m", u"w2"}}},
    {"OnlyTheMatchingDialogIsRead",
     u"<DialogInfo DialogID=\"200\" DialogText=\"other\">" STR(
         "x", "y") u"</DialogInfo>"
                   u"<DialogInfo DialogID=\"201\" DialogText=\"mine\">" STR("k", "v") u"</DialogInfo>",
     201,
     u"Standard",
     201,
     u"mine",
     {},
     {{u"k", u"v"}}},
    {"DialogOutsideWindowInformationIsIgnored",
     u"<Other><DialogInfo DialogID=\"201\" DialogText=\"T\"/></Other>",
     201,
     u"Standard",
     0,
     u"",
     {},
     {}},
};

#undef CTRL
#undef STR

// Each row becomes its own test, named through SelectionName under the prefix Table.
INSTANTIATE_TEST_SUITE_P(Table, LayoutSelectionTest, testing::ValuesIn(kSelectionCases), SelectionName);

// A root element other than WindowInformation still returns 1, and the record stays reset.
TEST_F(LayoutReaderTest, OtherDocumentElementGivesEmptyRecord) {
    // Written raw, without LayoutDocument, so the root element is the only difference.
    const QByteArray content(
        "<?xml version=\"1.0\"?><Layout><DialogInfo DialogID=\"201\" DialogText=\"T\"/></Layout>");
    Dirty();
    EXPECT_EQ(ReadContent(content), 1);
    ExpectReset();
}

// Files that must leave the record reset with result 1, and never crash or hang.
struct BadFileCase {
    // Test-name suffix, as in SelectionCase.
    const char* pszName;
    // Builds the file content; the lambdas below capture nothing, so they convert to this pointer.
    QByteArray (*pfnMake)();
};

std::string BadFileName(const testing::TestParamInfo<BadFileCase>& info) {
    return info.param.pszName;
}

/// A control below `nDepth` Group elements; the whole document nests nDepth + 4 deep.
QByteArray Nested(int nDepth) {
    // Nested(10) is 3 + 10 + 1 = 14 levels: WindowInformation, DialogInfo and Standard, then the
    // groups, then CtrlInfo.
    QByteArray body;
    // Opening and closing the same number of groups keeps the markup balanced, so depth is the
    // only thing that can fail.
    for (int i = 0; i < nDepth; ++i)
        body += "<Group>";
    body += "<CtrlInfo CtrlID=\"1\"/>";
    for (int i = 0; i < nDepth; ++i)
        body += "</Group>";
    return "<WindowInformation><DialogInfo DialogID=\"201\" DialogText=\"T\"><Standard>" + body +
           "</Standard></DialogInfo></WindowInformation>";
}

// Every row must give result 1 and a reset record. The rows cover bytes that are not XML, cut or
// unbalanced markup, two roots, one attribute over the size limit, nesting deeper than
// kMaxLayoutDepth, and any entity declaration.
const BadFileCase kBadFileCases[] = {
    {"Empty", [] { return QByteArray(); }},
    {"NotXml", [] { return QByteArray("\x00\x01\x02 binary \xFF\xFE", 14); }},
    {"Truncated",
     [] { return LayoutDocument(kReferenceBody).left(LayoutDocument(kReferenceBody).size() / 2); }},
    {"UnclosedRoot",
     [] { return QByteArray("<WindowInformation><DialogInfo DialogID=\"201\" DialogText=\"T\"/>"); }},
    {"MismatchedTags",
     [] { return QByteArray("<WindowInformation><DialogInfo DialogID=\"201\"></Standard>"); }},
    {"TwoRoots", [] { return QByteArray("<WindowInformation/><WindowInformation/>"); }},
    {"TenMegabyteAttribute",
     [] {
         // 10 Mi characters of 'x'; LargeAttributeBelowTheSizeLimitIsRead reads 3 Mi, so the limit
         // lies between the two.
         return LayoutDocument("<DialogInfo DialogID=\"201\" DialogText=\"" +
                               QString(10 * 1024 * 1024, u'x') + "\"/>");
     }},
    {"DeepNesting", [] { return Nested(100000); }},
    {"NestingOneBeyondTheLimit", [] { return Nested(kMaxLayoutDepth - 3); }},
    // Any entity declaration is refused, also one that is small, unused or never expanded.
    {"InternalEntity",
     [] {
         // The entity is used in DialogText, so accepting it would change the text that is read.
         return QByteArray("<?xml version=\"1.0\"?><!DOCTYPE WindowInformation [<!ENTITY t \"Roamdock\">]>"
                           "<WindowInformation><DialogInfo DialogID=\"201\" DialogText=\"&t;\"/>"
                           "</WindowInformation>");
     }},
    {"UnusedInternalEntity",
     [] {
         // Declared but never referenced: the refusal does not depend on the entity being used.
         return QByteArray("<!DOCTYPE WindowInformation [<!ENTITY t 'x'>]>"
                           "<WindowInformation><DialogInfo DialogID=\"201\" DialogText=\"T\"/>"
                           "</WindowInformation>");
     }},
    {"ExternalEntity",
     [] {
         // Refused though nothing references it; the record must hold nothing from the named file.
         return QByteArray("<!DOCTYPE WindowInformation [<!ENTITY t SYSTEM \"file:///etc/hostname\">]>"
                           "<WindowInformation><DialogInfo DialogID=\"201\" DialogText=\"T\"/>"
                           "</WindowInformation>");
     }},
    {"ParameterEntity",
     [] {
         // A parameter entity, the % form, which can only be used inside the declarations.
         return QByteArray("<!DOCTYPE WindowInformation [<!ENTITY % p \"x\">]>"
                           "<WindowInformation><DialogInfo DialogID=\"201\" DialogText=\"T\"/>"
                           "</WindowInformation>");
     }},
    {"EntityBesideElementDeclarations",
     [] {
         // The reference document with an element declaration beside the entity.
         // DocumentTypeWithoutEntitiesIsRead accepts that declaration alone, so the entity decides
         // this row.
         return LayoutDocument(kReferenceBody)
             .replace("<WindowInformation>", "<!DOCTYPE WindowInformation [<!ELEMENT WindowInformation ANY>"
                                             "<!ENTITY t \"x\">]>\r\n<WindowInformation>");
     }},
    {"EntityExpansion",
     [] {
         // a0 is 10 characters, and each a_i holds ten references to a_(i-1), so a_i would expand
         // to 10^(i+1) characters and a11 to 10^12.
         QByteArray doc = "<?xml version=\"1.0\"?><!DOCTYPE WindowInformation [<!ENTITY a0 \"xxxxxxxxxx\">";
         for (int i = 1; i < 12; ++i)
             doc += "<!ENTITY a" + QByteArray::number(i) + " \"" +
                    ("&a" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
         return doc + "]><WindowInformation><DialogInfo DialogID=\"201\" "
                      "DialogText=\"&a11;\"/></WindowInformation>";
     }},
};

class LayoutBadFileTest : public LayoutReaderTest, public testing::WithParamInterface<BadFileCase> {};

// Dirty first, so the row proves a reset and not just a record that was never filled.
TEST_P(LayoutBadFileTest, LeavesRecordResetAndReturnsOne) {
    Dirty();
    EXPECT_EQ(ReadContent(GetParam().pfnMake()), 1);
    ExpectReset();
}

INSTANTIATE_TEST_SUITE_P(Table, LayoutBadFileTest, testing::ValuesIn(kBadFileCases), BadFileName);

// Only entity declarations are refused; a DOCTYPE that holds an element declaration alone is read
// in full.
TEST_F(LayoutReaderTest, DocumentTypeWithoutEntitiesIsRead) {
    const QByteArray content =
        LayoutDocument(kReferenceBody)
            .replace(
                "<WindowInformation>",
                "<!DOCTYPE WindowInformation [<!ELEMENT WindowInformation ANY>]>\r\n<WindowInformation>");
    // Fails if the replace found no "<WindowInformation>", which would leave the test passing on
    // the plain document.
    ASSERT_TRUE(content.contains("<!DOCTYPE"));
    EXPECT_EQ(ReadContent(content), 1);
    EXPECT_EQ(m_record.DialogText, QStringLiteral("Vantro Roamdock"));
    EXPECT_EQ(m_record.controlMap.size(), 2u);
    // The predefined entities are no declarations; they keep their meaning.
    EXPECT_EQ(m_record.controlMap[2103].CtrlText, QStringLiteral("<b>x&y"));
}

// A path with no file behind it returns 1, not 0; only an empty path gives 0.
TEST_F(LayoutReaderTest, MissingFileLeavesRecordResetAndReturnsOne) {
    Dirty();
    EXPECT_EQ(ReadLayoutFile(m_record, m_root.Path() + "/nothing/here.xml", 201, QStringLiteral("Standard")),
              1);
    ExpectReset();
}

// The data root is a folder; reading it as a file fails and leaves the record reset.
TEST_F(LayoutReaderTest, FolderInsteadOfFileLeavesRecordResetAndReturnsOne) {
    Dirty();
    EXPECT_EQ(ReadLayoutFile(m_record, m_root.Path(), 201, QStringLiteral("Standard")), 1);
    ExpectReset();
}

TEST_F(LayoutReaderTest, UnreadableFileLeavesRecordResetAndReturnsOne) {
    ASSERT_TRUE(m_root.Write(kLayoutRel, LayoutDocument(kReferenceBody)));
    QFile file(m_root.Path() + kLayoutRel);
    // An empty permission set: only a user who bypasses mode bits can still open the file.
    ASSERT_TRUE(file.setPermissions(QFileDevice::Permissions()));
    // If the open succeeds anyway, the read would not fail either, so the test has nothing to show
    // and skips.
    if (file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running with rights that read any file (root)";
    Dirty();
    EXPECT_EQ(ReadLayoutFile(m_record, file.fileName(), 201, QStringLiteral("Standard")), 1);
    ExpectReset();
}

TEST_F(LayoutReaderTest, NestingAtTheLimitIsRead) {
    // kMaxLayoutDepth - 4 groups nest exactly kMaxLayoutDepth deep; the row
    // NestingOneBeyondTheLimit adds one more level and fails.
    ASSERT_EQ(ReadContent(Nested(kMaxLayoutDepth - 4)), 1);
    EXPECT_EQ(m_record.controlMap.count(1), 1u);
}

TEST_F(LayoutReaderTest, LargeAttributeBelowTheSizeLimitIsRead) {
    // 3 Mi characters, below the attribute limit that the 10 Mi row exceeds.
    const QString strLong(3 * 1024 * 1024, u'y');
    ASSERT_EQ(ReadContent(LayoutDocument("<DialogInfo DialogID=\"201\" DialogText=\"" + strLong + "\"/>")),
              1);
    EXPECT_EQ(m_record.DialogText, strLong);
}

TEST_F(LayoutReaderTest, ReadsUtf8WithoutByteOrderMarkAndWithLfLineEnds) {
    // mid(3) drops the first three bytes, the byte order mark this test's name refers to; the line
    // ends then become LF.
    QByteArray content = LayoutDocument(kReferenceBody).mid(3);
    content.replace("\r\n", "\n");
    ASSERT_EQ(ReadContent(content), 1);
    // The non-ASCII description still decodes, so the content is taken as UTF-8 without the mark.
    EXPECT_EQ(m_record.DialogDiscrip, QStringLiteral("搜索工具窗口"));
    EXPECT_EQ(m_record.controlMap.size(), 2u);
}

} // namespace
