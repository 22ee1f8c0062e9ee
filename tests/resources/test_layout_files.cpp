// The thirteen embedded layout variants: byte-level rules, element and attribute order, and what the
// reader makes of each one, compared with the values every variant is meant to carry. Those values
// are the generator's own table (scripts/gen-layouts.py --table), read rather than typed again here.
#include "resources/resources.h"
#include "skin/layout_reader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QStringList>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// Readable failure messages for texts.
void PrintTo(const QString& str, std::ostream* os) {
    *os << '"' << str.toStdString() << '"';
}

namespace {

// Fake data root: SetUpTestSuite points XDG_DATA_HOME at it, and ReadsIntoTheDialogRecord expects
// every resolved picture path to begin with it.
const char* const kRoot = "/tmp/roamdock-layout-test-root";

// What every variant shares, per control in file order: a row of the generator's CONTROLS.
struct ControlRow {
    // Control ID, matched against CtrlID, against the controlMap key, and (as QString::number)
    // against the keys of a variant's pos, discrip and texts objects.
    int nId;
    QString strClass;
    QString strImage; // file name in the variant's picture folder, "" for none
    // Expected CtrlBGStatusCount.
    int nCells;
    // Expected CtrlPaintMode.
    int nPaintMode;
    QString strPos;    // "x,y,w,h"
    QString strOffset; // "x,y"
    // "r,g,b" text, also handed to PackedAs, so it must be one of the colours that table knows.
    QString strTextColor;
    int nFontSize;
};

// One variant: a row of the generator's VARIANTS.
struct LayoutCase {
    // Resource name below :/XML and the sort key of the table's variants.
    int nId;
    // Used only to name the test instance and in PrintTo.
    std::string strLanguage;
    // True unless the variant's id is listed in the generator's no_bom array.
    bool bByteOrderMark;
    // Expected DialogText, and also the text of control 2102.
    QString strTitle;
    QString strFolder; // as the file spells it, with backslashes
    // Dialog font, header font string, and the font of every control not listed in tahomaAlways.
    QString strFont;
    // "r,g,b" text that PackedAs must know.
    QString strDialogTextColor;
    QJsonObject pos;     // control id: "x,y,w,h", where the variant moves a control
    QJsonObject discrip; // "dialog" and control id: description
    QJsonObject texts;   // control id: CtrlText, for the controls that have one
    // SEARCH_DEVICE_LIST_ITEM_NAME, _IP, _TYPE and SEARCH_DEVICE_WATI_TIME_WARNING.
    QStringList strings;
};

// At most one of strSkip and strError is ever set, because the skip branch returns before any
// reading. Either one being set leaves Layouts() empty.
struct LayoutTable {
    // Kept in the generator's order, which is the order ReadsIntoTheDialogRecord walks.
    std::vector<ControlRow> controls;
    std::set<int> tahomaAlways; // controls that keep Tahoma whatever the variant's face
    // Sorted by nId once reading is done.
    std::vector<LayoutCase> layouts;
    std::string strSkip;  // why the table cannot be had on this machine
    std::string strError; // why the generator's answer is no table
};

// Without the configure-time macro ROAMDOCK_LAYOUT_TABLE only strSkip is set. With it, the JSON
// file is read, and the first fault stops reading with strError set and the table half filled.
LayoutTable ReadTable() {
    LayoutTable table;
#ifndef ROAMDOCK_LAYOUT_TABLE
    table.strSkip = "python3 was not found when the tests were configured: the layouts are checked against "
                    "the table of scripts/gen-layouts.py, which only Python can print";
    return table;
#else
    // Printed once by `gen-layouts.py --table` at build time, not once per test process.
    QFile file(QStringLiteral(ROAMDOCK_LAYOUT_TABLE));
    if (!file.open(QIODevice::ReadOnly)) {
        table.strError =
            "no generator table at " ROAMDOCK_LAYOUT_TABLE ": " + file.errorString().toStdString();
        return table;
    }
    QJsonParseError error;
    // A document whose top level is not an object parses without error but gives an empty object.
    // That leaves no controls, which the check at the end reports.
    const QJsonObject json = QJsonDocument::fromJson(file.readAll(), &error).object();
    if (error.error != QJsonParseError::NoError) {
        table.strError = "gen-layouts.py --table wrote no JSON: " + error.errorString().toStdString();
        return table;
    }
    // Each control row must be an array of exactly nine values, in ControlRow's field order. A
    // value of the wrong JSON type turns into 0 or "" rather than failing.
    for (const QJsonValue& value : json["controls"].toArray()) {
        const QJsonArray row = value.toArray();
        if (row.size() != 9) {
            table.strError = "gen-layouts.py --table: a control row of " + std::to_string(row.size()) +
                             " fields instead of 9";
            return table;
        }
        table.controls.push_back({row[0].toInt(), row[1].toString(), row[2].toString(), row[3].toInt(),
                                  row[4].toInt(), row[5].toString(), row[6].toString(), row[7].toString(),
                                  row[8].toInt()});
    }
    for (const QJsonValue& value : json["tahoma_always"].toArray())
        table.tahomaAlways.insert(value.toInt());
    // Ids of the variants written without a byte order mark. contains compares JSON values, so
    // these ids must be JSON numbers, not strings.
    const QJsonArray noByteOrderMark = json["no_bom"].toArray();
    const QJsonObject variants = json["variants"].toObject();
    // Variants are keyed by their id as text; a key that is not a number becomes id 0.
    for (auto it = variants.begin(); it != variants.end(); ++it) {
        const QJsonObject row = it.value().toObject();
        LayoutCase layout;
        layout.nId = it.key().toInt();
        layout.strLanguage = row["language"].toString().toStdString();
        layout.bByteOrderMark = !noByteOrderMark.contains(layout.nId);
        layout.strTitle = row["title"].toString();
        layout.strFolder = row["folder"].toString();
        layout.strFont = row["font"].toString();
        layout.strDialogTextColor = row["text_color"].toString();
        layout.pos = row["pos"].toObject();
        layout.discrip = row["discrip"].toObject();
        layout.texts = row["texts"].toObject();
        for (const QJsonValue& value : row["strings"].toArray())
            layout.strings.push_back(value.toString());
        table.layouts.push_back(layout);
    }
    // QJsonObject iterates its keys in text order, so "10" comes before "9". Sorting by number
    // gives the tests and the embedded-file comparison a numeric order.
    std::sort(table.layouts.begin(), table.layouts.end(),
              [](const LayoutCase& a, const LayoutCase& b) { return a.nId < b.nId; });
    // An empty or missing controls or variants array is a fault, not an empty pass.
    if (table.controls.empty() || table.layouts.empty())
        table.strError = "gen-layouts.py --table named no controls or no variants";
    return table;
#endif
}

// Read once per run: the variants are the parameters of the tests below.
const LayoutTable& Table() {
    // Read on the first call and shared by the instantiation and LayoutTableTest, so the file is
    // parsed once per process.
    static const LayoutTable s_table = ReadTable();
    return s_table;
}

// The variants to check; none when the table cannot be read, which
// LayoutTableTest.GeneratorGivesARowForEveryEmbeddedLayout reports.
std::vector<LayoutCase> Layouts() {
    const LayoutTable& table = Table();
    // An empty vector instantiates nothing; the GTEST_ALLOW_UNINSTANTIATED line below keeps that
    // from counting as a failure.
    return table.strSkip.empty() && table.strError.empty() ? table.layouts : std::vector<LayoutCase>();
}

QString ResourcePath(int nId) {
    // For example, id 5 gives ":/XML/5".
    return QStringLiteral(":/XML/%1").arg(nId);
}

// "x,y,w,h" as the reader keeps it: left, top, right, bottom.
LayoutRect RectOf(const QString& strPos) {
    // "10,20,30,40" gives left 10, top 20, right 40, bottom 60.
    const QStringList values = strPos.split(',');
    // The EXPECT records a failure but lets the caller go on, comparing against an empty
    // LayoutRect.
    EXPECT_EQ(values.size(), 4) << "not x,y,w,h: " << qPrintable(strPos);
    if (values.size() != 4)
        return {};
    const int x = values[0].toInt(), y = values[1].toInt();
    return {x, y, x + values[2].toInt(), y + values[3].toInt()};
}

// "x,y" as the reader keeps it.
LayoutPoint PointOf(const QString& strOffset) {
    // "3,4" gives x 3, y 4; a wrong field count is reported the same way as in RectOf.
    const QStringList values = strOffset.split(',');
    EXPECT_EQ(values.size(), 2) << "not x,y: " << qPrintable(strOffset);
    if (values.size() != 2)
        return {};
    return {values[0].toInt(), values[1].toInt()};
}

// The colours of the layouts as the reader packs them, 0x00BBGGRR.
::testing::AssertionResult PackedAs(COLORREF actual, const QString& strColor) {
    // Only the three colours the layouts use. For example "6,65,105": red 6 = 0x06, green 65 =
    // 0x41, blue 105 = 0x69, packed as 0x00694106.
    static const std::map<QString, COLORREF> kPacked = {
        {"255,255,255", 0x00FFFFFF}, {"244,245,247", 0x00F7F5F4}, {"6,65,105", 0x00694106}};
    const auto it = kPacked.find(strColor);
    // An unknown colour text fails the check instead of passing unverified.
    if (it == kPacked.end())
        return ::testing::AssertionFailure() << "no packed value known for " << qPrintable(strColor);
    if (actual != it->second)
        return ::testing::AssertionFailure()
               << std::hex << actual << " instead of " << it->second << " for " << qPrintable(strColor);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameRect(const LayoutRect& actual, const LayoutRect& expected) {
    // All four edges must match; the failure message prints both rectangles in left, top, right,
    // bottom order.
    if (actual.left == expected.left && actual.top == expected.top && actual.right == expected.right &&
        actual.bottom == expected.bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.left << "," << actual.top << "," << actual.right << "," << actual.bottom
           << ") instead of (" << expected.left << "," << expected.top << "," << expected.right << ","
           << expected.bottom << ")";
}

// Names the parameter in gtest's failure output as its id and language.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.nId << " " << c.strLanguage;
}

class LayoutFileTest : public ::testing::TestWithParam<LayoutCase> {
protected:
    // Runs once before the suite's first test, so the resources are registered and the data root
    // is set before any ReadLayoutFile call resolves a path.
    static void SetUpTestSuite() {
        InitRoamdockResources();
        // The reader puts every layout path below this root.
        qputenv("XDG_DATA_HOME", kRoot);
    }

    // An open failure is only an EXPECT, so the test goes on with empty bytes; the byte-level
    // tests then assert that the bytes are not empty.
    QByteArray ReadBytes() const {
        QFile file(ResourcePath(GetParam().nId));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "not embedded: " << qPrintable(file.fileName());
        return file.readAll();
    }
};

TEST_P(LayoutFileTest, ByteOrderMarkOnlyWhereExpected) {
    const QByteArray bytes = ReadBytes();
    ASSERT_FALSE(bytes.isEmpty());
    // The three bytes are the UTF-8 encoding of U+FEFF.
    EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), GetParam().bByteOrderMark);
}

TEST_P(LayoutFileTest, DeclarationOpensTheDocument) {
    QByteArray bytes = ReadBytes();
    // Stripping the mark makes this check independent of ByteOrderMarkOnlyWhereExpected.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // The exact declaration, double quotes and CRLF included; the failure shows the first 60
    // bytes.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"))
        << bytes.left(60).constData();
}

TEST_P(LayoutFileTest, EveryLineEndsInCrLf) {
    const QByteArray bytes = ReadBytes();
    ASSERT_FALSE(bytes.isEmpty());
    // Every LF must follow a CR, and every CR must come before an LF. The ASSERT stops at the
    // first stray byte.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at byte " << i;
        }
        if (bytes[i] == '\r') {
            ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at byte " << i;
        }
    }
    // The last line must be ended too.
    EXPECT_TRUE(bytes.endsWith("\r\n"));
}

TEST_P(LayoutFileTest, IsValidUtf8) {
    const QByteArray bytes = ReadBytes();
    // A decoding error and a literal U+FFFD already present in the file both fail.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString strText = decoder(bytes);
    EXPECT_FALSE(decoder.hasError());
    EXPECT_FALSE(strText.contains(QChar::ReplacementCharacter));
}

// The reader cannot see order; the files keep the documented one for anything else that reads them.
TEST_P(LayoutFileTest, ElementsAndAttributesInFileOrder) {
    // Each list is the exact attribute sequence, so a missing, extra or reordered attribute fails.
    const std::vector<QString> kDialogAttributes = {"DialogID", "DialogText", "DialogDiscrip"};
    const std::vector<QString> kModeAttributes = {"DialogBGPath",   "DialogBGColor", "DlgPaintMode",
                                                  "DlgTextOffSet",  "DlgTextColor",  "DialogFont",
                                                  "DialogFontSize", "DialogPos"};
    const std::vector<QString> kCtrlAttributes = {
        "CtrlID",        "CtrlBGPath", "CtrlBGStatusCount", "CtrlBGColor",   "CtrlBorderColor",
        "CtrlPaintMode", "CtrlClass",  "CtrlStyle",         "CtrlPosType",   "CtrlPos",
        "CtrlShow",      "CtrlText",   "CtrlTextOffSet",    "CtrlTextColor", "CtrlFont",
        "CtrlFontSize",  "CtrlDiscrip"};
    const std::vector<QString> kStringAttributes = {"StringID", "StringValue"};
    const std::vector<QString> kStringIds = {
        "SEARCH_DEVICE_LIST_ITEM_NAME",        "SEARCH_DEVICE_LIST_ITEM_IP",
        "SEARCH_DEVICE_LIST_ITEM_TYPE",        "SEARCH_DEVICE_LIST_HEADER_FONT_NAME",
        "SEARCH_DEVICE_LIST_HEADER_FONT_SIZE", "SEARCH_DEVICE_LIST_HEADER_FONT_COLOR",
        "SEARCH_DEVICE_WATI_TIME_WARNING"};

    QXmlStreamReader reader(ReadBytes());
    std::vector<QString> path;
    std::vector<QString> elements;
    std::vector<int> ctrlIds;
    std::vector<QString> stringIds;
    // path is the stack of open element names; each start element is recorded as "parent/name".
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // End elements balance the pushes at the end of the loop, so path.back() is always the
            // current parent.
            path.pop_back();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString strName = reader.name().toString();
        std::vector<QString> names;
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            names.push_back(attribute.name().toString());
        // The root has no parent, which gives "/WindowInformation".
        QString strParent = path.empty() ? QString() : path.back();
        elements.push_back(strParent + "/" + strName);
        if (strName == "WindowInformation") {
            EXPECT_TRUE(names.empty());
        } else if (strName == "DialogInfo") {
            EXPECT_EQ(names, kDialogAttributes);
        } else if (strName == "Standard") {
            EXPECT_EQ(names, kModeAttributes);
        } else if (strName == "CtrlInfo") {
            // ctrlIds.size() is the zero-based index of this control, used only in the failure
            // message.
            EXPECT_EQ(names, kCtrlAttributes) << "control " << ctrlIds.size();
            ctrlIds.push_back(reader.attributes().value("CtrlID").toInt());
        } else if (strName == "StringInfo") {
            EXPECT_EQ(names, kStringAttributes);
            stringIds.push_back(reader.attributes().value("StringID").toString());
        }
        // Pushed after recording, so children see this element as their parent.
        path.push_back(strName);
    }
    ASSERT_FALSE(reader.hasError()) << qPrintable(reader.errorString());

    // Document order: the root, DialogInfo, Standard, nine CtrlInfo inside Standard, then seven
    // StringInfo inside DialogInfo after Standard closes.
    std::vector<QString> expectedElements = {"/WindowInformation", "WindowInformation/DialogInfo",
                                             "DialogInfo/Standard"};
    for (int i = 0; i < 9; ++i)
        expectedElements.push_back("Standard/CtrlInfo");
    for (int i = 0; i < 7; ++i)
        expectedElements.push_back("DialogInfo/StringInfo");
    EXPECT_EQ(elements, expectedElements);
    // The controls must appear in ascending id order.
    EXPECT_EQ(ctrlIds, (std::vector<int>{2101, 2102, 2103, 2104, 2105, 2106, 2107, 2108, 2109}));
    EXPECT_EQ(stringIds, kStringIds);
}

TEST_P(LayoutFileTest, ReadsIntoTheDialogRecord) {
    const LayoutCase& c = GetParam();
    const QString strRoot = QString::fromLatin1(kRoot);
    // The reader turns the file's backslashes into a path below the data root.
    const QString strFolder = strRoot + QString(c.strFolder).replace('\\', '/') + "/";

    DialogRecord record;
    // The returned record's DialogID must be the 201 asked for.
    ASSERT_EQ(ReadLayoutFile(record, ResourcePath(c.nId), 201, "Standard"), 1);

    EXPECT_EQ(record.DialogID, 201);
    EXPECT_EQ(record.DialogText, c.strTitle);
    EXPECT_EQ(record.DialogDiscrip, c.discrip["dialog"].toString());
    EXPECT_EQ(record.DialogBGPath, strFolder + "SearchDevice_BlackGround.png");
    EXPECT_EQ(record.DialogBGColorText, "255,255,255");
    // 255,255,255 packs to 0x00FFFFFF.
    EXPECT_EQ(record.DialogBGColor, 0x00FFFFFFu);
    EXPECT_EQ(record.DlgPaintMode, 8);
    EXPECT_EQ(record.DlgTextOffSet.x, 0);
    EXPECT_EQ(record.DlgTextOffSet.y, 0);
    EXPECT_EQ(record.DlgTextColorText, c.strDialogTextColor);
    EXPECT_TRUE(PackedAs(record.DlgTextColor, c.strDialogTextColor));
    EXPECT_EQ(record.DialogFont, c.strFont);
    EXPECT_EQ(record.DialogFontSize, 12);
    EXPECT_TRUE(SameRect(record.DialogPos, {0, 0, 328, 245}));

    // Exactly nine controls, so none beyond the table's rows.
    ASSERT_EQ(record.controlMap.size(), 9u);
    for (const ControlRow& row : Table().controls) {
        // Tags every failure in this loop iteration with the control id.
        SCOPED_TRACE(row.nId);
        const auto it = record.controlMap.find(row.nId);
        ASSERT_NE(it, record.controlMap.end());
        const ControlRecord& ctrl = it->second;
        const QString strKey = QString::number(row.nId);
        const bool bKeepsTahoma = Table().tahomaAlways.count(row.nId) != 0;
        // The logo has no text, the title bar shows the variant's title.
        const QString strText = row.nId == 2101   ? QString()
                                : row.nId == 2102 ? c.strTitle
                                                  : c.texts[strKey].toString();

        EXPECT_EQ(ctrl.CtrlID, row.nId);
        // An empty image path still resolves, to the root itself.
        EXPECT_EQ(ctrl.CtrlBGPath, row.strImage.isEmpty() ? strRoot : strFolder + row.strImage);
        EXPECT_EQ(ctrl.CtrlBGStatusCount, row.nCells);
        EXPECT_EQ(ctrl.CtrlBGColorText, "255,255,255");
        EXPECT_EQ(ctrl.CtrlBGColor, 0x00FFFFFFu);
        EXPECT_EQ(ctrl.CtrlBorderColorText, "126,157,185");
        // 126 = 0x7E, 157 = 0x9D, 185 = 0xB9, packed as 0x00B99D7E.
        EXPECT_EQ(ctrl.CtrlBorderColor, 0x00B99D7Eu);
        EXPECT_EQ(ctrl.CtrlPaintMode, row.nPaintMode);
        EXPECT_EQ(ctrl.CtrlClass, row.strClass);
        // Control 2105 is the only one expected to carry LVS_REPORT.
        EXPECT_EQ(ctrl.CtrlStyle,
                  row.nId == 2105 ? (WS_CHILD | WS_VISIBLE | LVS_REPORT) : (WS_CHILD | WS_VISIBLE));
        EXPECT_EQ(ctrl.CtrlPosType, 3);
        // A variant's pos entry overrides the shared position; without one, toString returns the
        // row's default.
        EXPECT_TRUE(SameRect(ctrl.CtrlPos, RectOf(c.pos[strKey].toString(row.strPos))));
        EXPECT_EQ(ctrl.CtrlShow, 5);
        EXPECT_EQ(ctrl.CtrlText, strText);
        const LayoutPoint offset = PointOf(row.strOffset);
        EXPECT_EQ(ctrl.CtrlTextOffSet.x, offset.x);
        EXPECT_EQ(ctrl.CtrlTextOffSet.y, offset.y);
        EXPECT_EQ(ctrl.CtrlTextColorText, row.strTextColor);
        EXPECT_TRUE(PackedAs(ctrl.CtrlTextColor, row.strTextColor));
        EXPECT_EQ(ctrl.CtrlFont, bKeepsTahoma ? QString("Tahoma") : c.strFont);
        EXPECT_EQ(ctrl.CtrlFontSize, row.nFontSize);
        // A control with no description in the variant is expected to read as "".
        EXPECT_EQ(ctrl.CtrlDiscrip, c.discrip[strKey].toString());
    }

    // Four strings come from the variant; the header font, size and colour are fixed or follow the
    // variant's font.
    ASSERT_EQ(c.strings.size(), 4);
    const StringMap expectedStrings = {
        {"SEARCH_DEVICE_LIST_ITEM_NAME", c.strings[0]},
        {"SEARCH_DEVICE_LIST_ITEM_IP", c.strings[1]},
        {"SEARCH_DEVICE_LIST_ITEM_TYPE", c.strings[2]},
        {"SEARCH_DEVICE_LIST_HEADER_FONT_NAME", c.strFont},
        {"SEARCH_DEVICE_LIST_HEADER_FONT_SIZE", "12"},
        {"SEARCH_DEVICE_LIST_HEADER_FONT_COLOR", "244,245,247"},
        {"SEARCH_DEVICE_WATI_TIME_WARNING", c.strings[3]},
    };
    // Whole-map equality, so an extra or missing string id fails.
    EXPECT_EQ(record.stringMap, expectedStrings);
}

std::string LayoutName(const ::testing::TestParamInfo<LayoutCase>& info) {
    // Id 3 with language xx is named 3_xx; gtest accepts only letters, digits and underscores, so
    // a language text must stay within those.
    return std::to_string(info.param.nId) + "_" + info.param.strLanguage;
}

INSTANTIATE_TEST_SUITE_P(AllVariants, LayoutFileTest, ::testing::ValuesIn(Layouts()), LayoutName);
// Without the table there is nothing to instantiate; the test below says why.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LayoutFileTest);

// The table the checks above compare with: the generator gives it, and it has a row for every
// embedded layout and no other.
TEST(LayoutTableTest, GeneratorGivesARowForEveryEmbeddedLayout) {
    // A missing Python skips this test, while a broken generator answer fails it.
    const LayoutTable& table = Table();
    if (!table.strSkip.empty())
        GTEST_SKIP() << table.strSkip;
    ASSERT_TRUE(table.strError.empty()) << table.strError;
    // Registered here too, because this test can run when LayoutFileTest has no instances or is
    // filtered out.
    InitRoamdockResources();
    std::vector<int> embedded;
    // The embedded file names are the ids; a name that is not a number becomes 0 and breaks the
    // match.
    for (const QString& strName : QDir(QStringLiteral(":/XML")).entryList())
        embedded.push_back(strName.toInt());
    std::sort(embedded.begin(), embedded.end());
    std::vector<int> rows;
    for (const LayoutCase& layout : table.layouts)
        rows.push_back(layout.nId);
    // Both lists are sorted, so equality means each embedded layout has exactly one row and no row
    // lacks a file.
    EXPECT_EQ(rows, embedded);
}

} // namespace
