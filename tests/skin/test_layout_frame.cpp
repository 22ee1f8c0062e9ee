// CBasicLayoutFrame: the loading steps, ownership of controls and fonts, and lookups by id.
#include "skin/layout_frame.h"
#include "skin/property_frame.h"
#include "skin_test_util.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QWidget>

#include <climits>
#include <string>
#include <vector>

namespace {

// Tests CBasicLayoutFrame by writing a nine-control layout under a temporary data root and loading
// it through a subclass that logs each virtual step and builds one CTestCtrl per control record.
// Each CTestCtrl appends its id to a shared vector when destroyed, so tests can see which controls
// a reload, release or frame destruction deleted, and in what order. Lookups by id and by string
// id are checked against the same document. Parameterised tests cover how CreateLayoutFont turns a
// layout size into a pixel font, how PixelSizeForCellHeight handles extreme cells, and how control
// ids are stored on widgets.
const QString kLayoutRel = QStringLiteral("/KIRUNSearchTools/WndLayoutInfo.xml");

struct ControlRow {
    int nCtrlID;
    const char* pszClass;
};

// The shipped dialog's nine controls and their classes.
const ControlRow kControls[] = {
    {2101, "ShowImageCtrl"},     {2102, "ShowTextCtrl"},     {2103, "StandardButton"},
    {2104, "ShowTextImageCtrl"}, {2105, "StandardListCtrl"}, {2106, "ShowTextImageCtrl"},
    {2107, "StandardButton"},    {2108, "StandardButton"},   {2109, "StandardButton"},
};

// Dialog 201 with a Standard mode holding one CtrlInfoElement per kControls row, each with text
// "text <id>", plus two StringInfo entries that the GetLayoutString test looks up.
QByteArray NineControlLayout() {
    QString strControls;
    for (const ControlRow& row : kControls)
        strControls += "\t\t\t" +
                       CtrlInfoElement(row.nCtrlID, QString::fromLatin1(row.pszClass),
                                       QStringLiteral("text %1").arg(row.nCtrlID)) +
                       "\n";
    return LayoutDocument(
        "\t<DialogInfo DialogID=\"201\" DialogText=\"Vantro Roamdock\" DialogDiscrip=\"Search Device "
        "Windows\">\n"
        "\t\t<Standard DialogBGPath=\"\\KIRUNSearchTools\\Picture\\SearchDevice_BlackGround.png\" "
        "DialogBGColor=\"255,255,255\" DlgPaintMode=\"8\" DlgTextOffSet=\"0,0\" DlgTextColor=\"244,245,247\" "
        "DialogFont=\"Tahoma\" DialogFontSize=\"12\" DialogPos=\"0,0,328,245\">\n" +
        strControls +
        "\t\t</Standard>\n"
        "\t\t<StringInfo StringID=\"SEARCH_DEVICE_LIST_ITEM_NAME\" StringValue=\"Host Name\"/>\n"
        "\t\t<StringInfo StringID=\"SEARCH_DEVICE_LIST_ITEM_IP\" StringValue=\"IP Address\"/>\n"
        "\t</DialogInfo>");
}

/// A skinned control stand-in that reports its deletion.
// Q_OBJECT: findChildren casts with qobject_cast, which needs the class's own meta-object.
class CTestCtrl : public QWidget, public CBasicPropertyFrame {
    Q_OBJECT

public:
    CTestCtrl(QWidget* pParent, std::vector<int>* pDeleted) : QWidget(pParent), m_pDeleted(pDeleted) {}
    // Runs before QWidget's destructor, so the id set by SetDlgCtrlID can still be read from the
    // widget.
    ~CTestCtrl() override {
        if (m_pDeleted)
            m_pDeleted->push_back(GetDlgCtrlID(this));
    }

private:
    // Null means deletions are not recorded.
    std::vector<int>* m_pDeleted;
};

/// Logs the virtual steps and, like a dialog's control factory, builds one stand-in per record.
class CTestLayoutFrame : public CBasicLayoutFrame {
public:
    /// `pDeleted` outlives the frame: the base destructor deletes the controls after this part is gone.
    CTestLayoutFrame(QWidget* pDialog, std::vector<int>* pDeleted)
        : m_pDialog(pDialog), m_pDeleted(pDeleted) {}

    // The logged path is the one LoadLayout hands on; the step-order test shows it is already
    // resolved against the data root.
    void LoadLayoutFile(const QString& strPath, int nDialogID, const QString& strMode) override {
        m_steps.push_back("LoadLayoutFile " + strPath.toStdString());
        CBasicLayoutFrame::LoadLayoutFile(strPath, nDialogID, strMode);
    }
    void ReadLayout(const QString& strPath, int nDialogID, const QString& strMode) override {
        m_steps.push_back("ReadLayout " + strPath.toStdString());
        CBasicLayoutFrame::ReadLayout(strPath, nDialogID, strMode);
    }
    void ApplyLayout() override {
        m_steps.push_back("ApplyLayout");
        CBasicLayoutFrame::ApplyLayout();
    }
    // Only logs and does not call the base, so no dialog properties are applied in these tests.
    void ApplyDialogProperties() override { m_steps.push_back("ApplyDialogProperties"); }
    void ApplyControlRecords() override {
        m_steps.push_back("ApplyControlRecords");
        // The base call runs first: BaseApplyControlRecordsReleasesEverything shows it deletes the
        // controls and fonts already held. The loop below then starts from empty maps.
        CBasicLayoutFrame::ApplyControlRecords();
        for (const auto& [nCtrlID, record] : m_record.controlMap) {
            auto* pControl = new CTestCtrl(m_pDialog, m_pDeleted);
            SetDlgCtrlID(pControl, nCtrlID);
            // The layout rectangle is left, top, right, bottom; e.g. 0,0,328,245 becomes a 328 x
            // 245 widget at the origin.
            pControl->setGeometry(record.CtrlPos.left, record.CtrlPos.top,
                                  record.CtrlPos.right - record.CtrlPos.left,
                                  record.CtrlPos.bottom - record.CtrlPos.top);
            // One font per record, so nine controls give nine FontList entries after each load.
            CreateLayoutFont(record.CtrlFont, record.CtrlFontSize);
            // StandardButton goes to ButtonMap and StandardListCtrl to ListMap. The Show* classes
            // go to StaticMap, giving four buttons, four statics and one list.
            if (record.CtrlClass.endsWith(QLatin1String("Button")))
                ButtonMap[nCtrlID] = pControl;
            else if (record.CtrlClass.endsWith(QLatin1String("ListCtrl")))
                ListMap[nCtrlID] = pControl;
            else
                StaticMap[nCtrlID] = pControl;
        }
    }

    QWidget* m_pDialog;
    std::vector<int>* m_pDeleted;
    std::vector<std::string> m_steps;
};

// Members are built in declaration order, so m_frame is built last and destroyed first, while
// m_dialog and m_deleted still exist for its controls' destructors.
class LayoutFrameTest : public testing::Test {
protected:
    LayoutFrameTest() : m_frame(&m_dialog, &m_deleted) {
        m_dialog.resize(328, 245);
        // The layout file must exist under the data root before any test calls Load.
        EXPECT_TRUE(m_root.Write(kLayoutRel, NineControlLayout()));
    }

    void Load() { m_frame.LoadLayout(kLayoutRel, 201, QStringLiteral("Standard")); }

    // Counts only CTestCtrl descendants of the dialog, so the plain widget added in
    // CaptureControlBackgroundsSkipsLists is not counted.
    int ChildControls() const { return static_cast<int>(m_dialog.findChildren<CTestCtrl*>().size()); }

    ScopedDataRoot m_root;
    QWidget m_dialog;
    std::vector<int> m_deleted;
    CTestLayoutFrame m_frame;
};

TEST_F(LayoutFrameTest, StartsEmpty) {
    CBasicLayoutFrame frame;
    EXPECT_EQ(frame.m_record.DialogID, 0);
    EXPECT_TRUE(frame.m_record.controlMap.empty());
    EXPECT_TRUE(frame.FontList.empty());
    EXPECT_TRUE(frame.ButtonMap.empty() && frame.StaticMap.empty() && frame.ListMap.empty());
    // With no controls, AreControlsReady still returns 1.
    EXPECT_EQ(frame.AreControlsReady(), 1);
}

TEST_F(LayoutFrameTest, LoadLayoutRunsTheStepsInOrder) {
    // A backslash path is given, yet the logged path is the root plus the forward-slash form, so
    // LoadLayout converts separators and prefixes the data root.
    m_frame.LoadLayout(QStringLiteral("\\KIRUNSearchTools\\WndLayoutInfo.xml"), 201,
                       QStringLiteral("Standard"));
    const std::string strPath = (m_root.Path() + kLayoutRel).toStdString();
    const std::vector<std::string> expected = {"LoadLayoutFile " + strPath, "ReadLayout " + strPath,
                                               "ApplyLayout", "ApplyDialogProperties", "ApplyControlRecords"};
    EXPECT_EQ(m_frame.m_steps, expected);
    EXPECT_EQ(m_frame.m_record.DialogID, 201);
    EXPECT_EQ(m_frame.m_record.controlMap.size(), 9u);
}

TEST_F(LayoutFrameTest, WithoutDataRootTheStepsStillRunOnAnEmptyRecord) {
    // Preset to a non-zero id so the expectation below shows the record is cleared.
    m_frame.m_record.DialogID = 5;
    qunsetenv("XDG_DATA_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    // With both variables unset, no data root resolves: the steps log an empty path and still run.
    qunsetenv("HOME");
    Load();
    qputenv("HOME", savedHome);
    const std::vector<std::string> expected = {"LoadLayoutFile ", "ReadLayout ", "ApplyLayout",
                                               "ApplyDialogProperties", "ApplyControlRecords"};
    EXPECT_EQ(m_frame.m_steps, expected);
    EXPECT_EQ(m_frame.m_record.DialogID, 0);
    EXPECT_EQ(ChildControls(), 0);
}

TEST_F(LayoutFrameTest, LayoutWithoutTheDialogBuildsNoControls) {
    Load();
    ASSERT_EQ(ChildControls(), 9);
    // Dialog 202 is absent from the document, so the record empties and the first load's controls
    // and fonts are released.
    m_frame.LoadLayout(kLayoutRel, 202, QStringLiteral("Standard"));
    EXPECT_TRUE(m_frame.m_record.controlMap.empty());
    EXPECT_EQ(ChildControls(), 0);
    EXPECT_TRUE(m_frame.FontList.empty());
}

TEST_F(LayoutFrameTest, LoadingTwiceLeavesOneSetOfControlsAndFonts) {
    Load();
    // QPointer becomes null when its widget is deleted, so deletion can be checked without
    // touching freed memory.
    std::vector<QPointer<QWidget>> firstSet;
    for (const auto* pMap : {&m_frame.ButtonMap, &m_frame.StaticMap, &m_frame.ListMap})
        for (const auto& entry : *pMap)
            firstSet.push_back(entry.second);
    ASSERT_EQ(firstSet.size(), 9u);
    const QFont* pFirstFont = m_frame.FontList.front().get();

    Load();
    for (const QPointer<QWidget>& pOld : firstSet)
        EXPECT_TRUE(pOld.isNull());
    EXPECT_EQ(ChildControls(), 9);
    EXPECT_EQ(m_frame.ButtonMap.size() + m_frame.StaticMap.size() + m_frame.ListMap.size(), 9u);
    EXPECT_EQ(m_frame.FontList.size(), 9u);
    for (const auto& pFont : m_frame.FontList)
        EXPECT_NE(pFont.get(), pFirstFont);
}

TEST_F(LayoutFrameTest, BaseApplyControlRecordsReleasesEverything) {
    Load();
    // The qualified call bypasses the override, so only the base release runs and nothing is
    // rebuilt.
    m_frame.CBasicLayoutFrame::ApplyControlRecords();
    EXPECT_EQ(ChildControls(), 0);
    EXPECT_TRUE(m_frame.FontList.empty());
    EXPECT_TRUE(m_frame.ButtonMap.empty() && m_frame.StaticMap.empty() && m_frame.ListMap.empty());
}

TEST_F(LayoutFrameTest, ReleaseControlsDeletesButtonsThenStaticsThenListsAscending) {
    Load();
    m_deleted.clear();
    m_frame.ReleaseControls();
    // Buttons, then statics, then the list, each group in ascending id.
    const std::vector<int> expected = {2103, 2107, 2108, 2109, 2101, 2102, 2104, 2106, 2105};
    EXPECT_EQ(m_deleted, expected);
    EXPECT_TRUE(m_frame.ButtonMap.empty() && m_frame.StaticMap.empty() && m_frame.ListMap.empty());
}

TEST_F(LayoutFrameTest, ReleaseControlsSkipsControlsAlreadyGone) {
    Load();
    // The map entry for 2107 goes null when the widget is deleted, and ReleaseControls passes over
    // it.
    delete m_frame.FindButtonCtrl(2107);
    // The same control listed twice is deleted once.
    m_frame.ListMap[1] = m_frame.FindStaticCtrl(2102);
    m_deleted.clear();
    m_frame.ReleaseControls();
    // Nine controls, minus 2107 already gone, leaves eight deletions; 2102 sits in two maps but is
    // counted once.
    EXPECT_EQ(m_deleted.size(), 8u);
    EXPECT_EQ(ChildControls(), 0);
}

TEST_F(LayoutFrameTest, DestroyingTheFrameDeletesItsControls) {
    QPointer<QWidget> pButton;
    {
        // Same dialog and deletion log as the fixture; the frame's destructor at the end of this
        // scope must delete its controls.
        CTestLayoutFrame frame(&m_dialog, &m_deleted);
        frame.LoadLayout(kLayoutRel, 201, QStringLiteral("Standard"));
        pButton = frame.FindButtonCtrl(2103);
        ASSERT_FALSE(pButton.isNull());
    }
    EXPECT_TRUE(pButton.isNull());
    EXPECT_EQ(ChildControls(), 0);
}

TEST_F(LayoutFrameTest, FindersLookOnlyInTheirOwnMap) {
    Load();
    // 2105 is the list, so the button map does not have it; 2110 is not in the layout at all.
    EXPECT_EQ(m_frame.FindButtonCtrl(2105), nullptr);
    ASSERT_NE(m_frame.FindListCtrl(2105), nullptr);
    EXPECT_EQ(GetDlgCtrlID(m_frame.FindListCtrl(2105)), 2105);
    ASSERT_NE(m_frame.FindButtonCtrl(2107), nullptr);
    EXPECT_EQ(GetDlgCtrlID(m_frame.FindButtonCtrl(2107)), 2107);
    ASSERT_NE(m_frame.FindStaticCtrl(2106), nullptr);
    EXPECT_EQ(m_frame.FindStaticCtrl(2103), nullptr);
    EXPECT_EQ(m_frame.FindListCtrl(2110), nullptr);
}

TEST_F(LayoutFrameTest, GetLayoutStringIsExact) {
    Load();
    EXPECT_EQ(m_frame.GetLayoutString(QStringLiteral("SEARCH_DEVICE_LIST_ITEM_IP")),
              QStringLiteral("IP Address"));
    // Lookup is case-sensitive; an unknown or differently cased id yields a null QString.
    EXPECT_EQ(m_frame.GetLayoutString(QStringLiteral("search_device_list_item_ip")), QString());
    EXPECT_EQ(m_frame.GetLayoutString(QStringLiteral("SEARCH_DEVICE_WATI_TIME_WARNING")), QString());
}

TEST_F(LayoutFrameTest, GetControlRecordCopiesOrLeavesAlone) {
    Load();
    ControlRecord record;
    // 0 means found and the record is copied out; 1 means not found and the caller's record is
    // left unchanged.
    EXPECT_EQ(m_frame.GetControlRecord(2105, record), 0);
    EXPECT_EQ(record.CtrlID, 2105);
    EXPECT_EQ(record.CtrlClass, QStringLiteral("StandardListCtrl"));
    EXPECT_EQ(record.CtrlText, QStringLiteral("text 2105"));

    ControlRecord untouched;
    untouched.CtrlText = QStringLiteral("mine");
    EXPECT_EQ(m_frame.GetControlRecord(2110, untouched), 1);
    EXPECT_EQ(untouched.CtrlText, QStringLiteral("mine"));
    // Still the default id, since nothing was copied in.
    EXPECT_EQ(untouched.CtrlID, 0);
}

TEST_F(LayoutFrameTest, CaptureControlBackgroundsSkipsLists) {
    Load();
    // Something that is not a skinned control may sit in a map; it is passed over.
    auto* pPlain = new QWidget(&m_dialog);
    m_frame.StaticMap[1] = pPlain;
    QImage paint(m_dialog.size(), QImage::Format_ARGB32);
    for (int y = 0; y < paint.height(); ++y)
        for (int x = 0; x < paint.width(); ++x)
            paint.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, 33));

    m_frame.CaptureControlBackgrounds(&m_dialog, paint);
    for (const auto* pMap : {&m_frame.ButtonMap, &m_frame.StaticMap}) {
        for (const auto& [nCtrlID, pControl] : *pMap) {
            auto* pFrame = dynamic_cast<CBasicPropertyFrame*>(pControl.data());
            if (!pFrame)
                continue;
            ASSERT_EQ(pFrame->m_bgCapture.size(), pControl->size()) << nCtrlID;
            EXPECT_EQ(pFrame->m_bgCapture.pixel(0, 0), paint.pixel(pControl->pos())) << nCtrlID;
        }
    }
    auto* pList = dynamic_cast<CBasicPropertyFrame*>(m_frame.FindListCtrl(2105));
    ASSERT_NE(pList, nullptr);
    // The list control gets no background capture.
    EXPECT_TRUE(pList->m_bgCapture.isNull());
}

struct FontCase {
    const char* pszName;
    const char16_t* pszFace;
    int nSize;
    const char16_t* pszExpectedFamily;
};

std::string FontName(const testing::TestParamInfo<FontCase>& info) {
    return info.param.pszName;
}

// Ascent plus descent at the given pixel size: the cell height that a positive layout size is
// matched against.
qreal CellHeight(const QFont& font, int nPixelSize) {
    QFont sized(font);
    sized.setPixelSize(nPixelSize);
    const QFontMetricsF metrics(sized);
    return metrics.ascent() + metrics.descent();
}

class CreateLayoutFontTest : public testing::TestWithParam<FontCase> {};

TEST_P(CreateLayoutFontTest, MakesAnOwnedPixelFontOfTheLayoutHeight) {
    const FontCase& c = GetParam();
    CBasicLayoutFrame frame;
    QFont* pFont = frame.CreateLayoutFont(QString::fromUtf16(c.pszFace), c.nSize);
    ASSERT_NE(pFont, nullptr);
    ASSERT_EQ(frame.FontList.size(), 1u);
    EXPECT_EQ(frame.FontList.front().get(), pFont);
    EXPECT_EQ(pFont->family(), QString::fromUtf16(c.pszExpectedFamily));
    // The face may be missing; some installed face stands in.
    EXPECT_FALSE(QFontInfo(*pFont).family().isEmpty());
    if (c.nSize == 0) {
        // Zero keeps the default size, which is set in points, so pixelSize reports -1.
        EXPECT_EQ(pFont->pixelSize(), -1) << "the default size, given in points";
    } else if (c.nSize < 0) {
        EXPECT_EQ(pFont->pixelSize(), -c.nSize) << "the em height";
    } else {
        // A positive size is the cell: the one whose ascent + descent comes closest to it.
        const int nPixel = pFont->pixelSize();
        ASSERT_GT(nPixel, 0);
        // Ties go to the smaller pixel size: nPixel+1 may be equally close, but nPixel-1 must be
        // strictly worse.
        const qreal fError = qAbs(CellHeight(*pFont, nPixel) - c.nSize);
        EXPECT_LE(fError, qAbs(CellHeight(*pFont, nPixel + 1) - c.nSize)) << nPixel;
        if (nPixel > 1) {
            EXPECT_LT(fError, qAbs(CellHeight(*pFont, nPixel - 1) - c.nSize)) << nPixel;
        }
        EXPECT_LE(fError, 1.0) << nPixel;
        // The installed faces have a cell taller than their em, where hinting leaves room to tell.
        if (c.nSize >= 8) {
            // A face's cell is taller than its em, so for cells of 8 or more the chosen pixel size
            // must be smaller than the cell.
            EXPECT_LT(nPixel, c.nSize);
        }
    }
    frame.ReleaseFonts();
    EXPECT_TRUE(frame.FontList.empty());
}

// Face names longer than 31 characters are cut: the 36-character name keeps its first 31, and
// exactly 31 is kept whole.
const FontCase kFontCases[] = {
    {"ListFont", u"Tahoma", 13, u"Tahoma"},
    {"ChineseFace", u"宋体", 12, u"宋体"},
    {"TitleSize", u"Tahoma", 21, u"Tahoma"},
    {"LargeCell", u"Tahoma", 200, u"Tahoma"},
    {"SmallestCells", u"Tahoma", 2, u"Tahoma"},
    {"NegativeHeightIsTheEm", u"Tahoma", -13, u"Tahoma"},
    {"ZeroIsDefaultSize", u"Tahoma", 0, u"Tahoma"},
    {"ThirtyOneCharactersKept", u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde", 12, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"},
    {"LongerFaceCutTo31", u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij", 12, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"},
};

INSTANTIATE_TEST_SUITE_P(Table, CreateLayoutFontTest, testing::ValuesIn(kFontCases), FontName);

TEST(PixelSizeForCellHeightTest, HugeCellsScaleWithTheFaceAndStayPositive) {
    const QFont font(QStringLiteral("Tahoma"));
    // Cell-to-pixel ratio at 100 pixels, used to predict the pixel size for much larger cells.
    const qreal fProportion = CellHeight(font, 100) / 100;
    ASSERT_GT(fProportion, 0.5);
    for (const int nCell : {5000, 1000000, INT_MAX}) {
        SCOPED_TRACE(nCell);
        const int nPixel = PixelSizeForCellHeight(font, nCell);
        EXPECT_GT(nPixel, 0);
        // Within 1 percent of the predicted size even at INT_MAX, so the search neither overflows
        // nor goes non-positive.
        EXPECT_NEAR(nPixel * fProportion, static_cast<double>(nCell), nCell * 0.01);
    }
    // Zero and negative cells clamp to 1 pixel.
    EXPECT_EQ(PixelSizeForCellHeight(font, 0), 1);
    EXPECT_EQ(PixelSizeForCellHeight(font, -5), 1);
}

TEST(DlgCtrlIDTest, KeptOnTheWidget) {
    QWidget widget;
    EXPECT_EQ(GetDlgCtrlID(&widget), 0);
    SetDlgCtrlID(&widget, 2107);
    EXPECT_EQ(GetDlgCtrlID(&widget), 2107);
    // An unset id and a null widget both read as 0.
    EXPECT_EQ(GetDlgCtrlID(nullptr), 0);
}

} // namespace

#include "test_layout_frame.moc"
