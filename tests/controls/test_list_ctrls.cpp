// Lists and headers: the skin's border, the drawn header, the scaled header height and the clicks.
#include "control_test_util.h"
#include "controls/list_ctrls.h"
#include "skin/layout_frame.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The same border colour twice. A COLORREF stores 0x00BBGGRR, so 126 = 0x7E, 157 = 0x9D and 185 =
// 0xB9 give 0x00B99D7E.
const QColor kBorder(126, 157, 185);
constexpr COLORREF kBorderRef = 0x00B99D7E; // "126,157,185"

struct ScaleCase {
    const char* pszName;
    int nHeight;
    float fScale;
    int nExpected;
};

// The expected heights rely on 0.9f being stored slightly below 0.9 and on the product being
// truncated. 20 gives 17, not 18, and 30 gives 26. 17 gives 15 from 15.3, a scale of 1.0 leaves 20
// unchanged, and 0 stays 0.
const ScaleCase kScaleCases[] = {
    {"Twenty", 20, 0.9f, 17},   {"Seventeen", 17, 0.9f, 15}, {"Thirty", 30, 0.9f, 26},
    {"Unscaled", 20, 1.0f, 20}, {"Zero", 0, 0.9f, 0},
};

class HeaderHeightScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(HeaderHeightScaleTest, SinglePrecisionScaleTruncates) {
    EXPECT_EQ(ScaleHeaderHeight(GetParam().nHeight, GetParam().fScale), GetParam().nExpected);
}

INSTANTIATE_TEST_SUITE_P(Heights, HeaderHeightScaleTest, ::testing::ValuesIn(kScaleCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

/// A shown device-style list, 300 x 150, with three columns.
class ListFixture : public ::testing::Test {
protected:
    // Three rows with host name and address filled; the third column's items are empty.
    void SetUp() override {
        m_list.resize(300, 150);
        m_rows.setHorizontalHeaderLabels(
            {QStringLiteral("Host Name"), QStringLiteral("IP Address"), QStringLiteral("Type")});
        for (int i = 0; i < 3; ++i)
            m_rows.appendRow({new QStandardItem(QStringLiteral("host%1").arg(i)),
                              new QStandardItem(QStringLiteral("10.0.0.%1").arg(i + 1)), new QStandardItem});
        m_list.setModel(&m_rows);
    }
    /// The rows of the first selected cells, top to bottom.
    QList<int> SelectedRows() const {
        QList<int> rows;
        for (const QModelIndex& index : m_list.selectionModel()->selectedRows())
            rows << index.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Declared before m_list, so the list is destroyed first and the model outlives the view that
    // uses it.
    QStandardItemModel m_rows{0, 3};
    CStandardListCtrl m_list;
};

// The unscaled header height is measured first. Then the scale is set, and updateGeometry plus a
// one-pixel resize force a layout pass, so the header's hint, its height and the viewport's top
// all reflect the scaled height.
TEST_F(ListFixture, HeaderHeightIsScaledAndRowsStartBelowIt) {
    m_list.show();
    const int nPlainHeight = m_list.GetHeaderCtrl()->sizeHint().height();
    ASSERT_GT(nPlainHeight, 10);
    m_list.GetHeaderCtrl()->HeaderHeightScale = 0.9f;
    m_list.GetHeaderCtrl()->updateGeometry();
    m_list.resize(300, 151); // a layout pass, as any later resize or column change would cause
    const int nScaled = ScaleHeaderHeight(nPlainHeight, 0.9f);
    EXPECT_LT(nScaled, nPlainHeight);
    EXPECT_EQ(m_list.GetHeaderCtrl()->sizeHint().height(), nScaled);
    EXPECT_EQ(m_list.GetHeaderCtrl()->height(), nScaled);
    EXPECT_EQ(m_list.viewport()->geometry().top(), m_list.contentsRect().top() + nScaled);
}

struct BorderCase {
    const char* pszName;
    int nPaintMode;
    bool bBorder;
};

// Only the PaintBorder bit decides: other bits set alongside it do not remove the frame.
const BorderCase kBorderCases[] = {
    {"PaintBorder", PaintBorder, true},
    {"NoBorderBit", 0, false},
    {"BorderWithOtherBits", PaintBorder | PaintParentBackground, true},
};

class ListBorderTest : public ListFixture, public ::testing::WithParamInterface<BorderCase> {};

// UpdateBorderFrame applies the paint mode to the contents margins. Eight samples along all four
// edges must be the border colour exactly when the mode has PaintBorder.
TEST_P(ListBorderTest, OnePixelFrameInTheBorderColourOnlyWithPaintBorder) {
    m_list.SetBorderColor(kBorderRef);
    m_list.m_nPaintMode = GetParam().nPaintMode;
    m_list.UpdateBorderFrame();
    m_list.show();
    const QRect rc = m_list.rect();
    EXPECT_EQ(m_list.contentsRect(), GetParam().bBorder ? rc.adjusted(1, 1, -1, -1) : rc);

    const QImage image = Render(&m_list);
    const QPoint edges[] = {{0, 0}, {150, 0}, {299, 0}, {0, 75}, {299, 75}, {0, 149}, {150, 149}, {299, 149}};
    for (const QPoint& pt : edges) {
        EXPECT_EQ(SameRgb(image.pixel(pt), kBorder), GetParam().bBorder) << pt.x() << "," << pt.y();
    }
    // Inside the frame the rows area is the list's own white, never the border colour.
    EXPECT_FALSE(SameRgb(image.pixel(150, 140), kBorder));
}

INSTANTIATE_TEST_SUITE_P(Modes, ListBorderTest, ::testing::ValuesIn(kBorderCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

/// A header with synthetic pictures: the usable background part in one colour, the right 50 and
/// bottom 5 pixels that must never show in another, and a one-pixel divider in a third.
class HeaderDrawTest : public ListFixture {
protected:
    const QColor kUsable{40, 90, 140};
    const QColor kHidden{250, 0, 0};
    const QColor kDivider{0, 250, 0};
    const QColor kTitle{244, 245, 247};

    // The background is 120x30, with its usable part being the top-left 70x25. Sections of 0, 120
    // and 90 pixels put the column edges at x 120 and 210. The first column's zero width puts the
    // visible titles at the header's left edge.
    void SetUp() override {
        ListFixture::SetUp();
        QImage background(120, 30, QImage::Format_ARGB32);
        background.fill(kHidden);
        for (int y = 0; y < 25; ++y) {
            for (int x = 0; x < 70; ++x) {
                background.setPixelColor(x, y, kUsable);
            }
        }
        QImage divider(1, 12, QImage::Format_ARGB32);
        divider.fill(kDivider);
        ASSERT_TRUE(SaveImage(background, m_root.Path(QStringLiteral("/headerbackground.png"))));
        ASSERT_TRUE(SaveImage(divider, m_root.Path(QStringLiteral("/headerclip.png"))));

        CStandardHeaderCtrl* pHeader = m_list.GetHeaderCtrl();
        pHeader->LoadImageStrip(m_root.Path(QStringLiteral("/headerbackground.png")), 1, 0, 0);
        pHeader->SetHeaderDividerImage(m_root.Path(QStringLiteral("/headerclip.png")));
        m_list.SetHeaderFont(QStringLiteral("DejaVu Sans"), 12);
        m_list.SetHeaderTextColor(QStringLiteral("244,245,247"));
        m_rows.setHorizontalHeaderLabels(
            {QStringLiteral("Hidden"), QStringLiteral("IP Address"), QStringLiteral("Type")});
        pHeader->resizeSection(0, 0);
        pHeader->resizeSection(1, 120);
        pHeader->resizeSection(2, 90);
        m_list.show();
        m_image = Render(pHeader);
    }

    ScopedDataRoot m_root;
    QImage m_image;
};

// Samples at x 60 and at the right edge, on the top and bottom rows, are all the usable colour. So
// only the 70x25 part is stretched across the header, and its red margins never show in the bottom
// row.
TEST_F(HeaderDrawTest, BackgroundIsStretchedFromTheUsablePartOnly) {
    ASSERT_GE(m_image.height(), 15);
    const int nBottom = m_image.height() - 1;
    const QPoint samples[] = {
        {60, 1}, {60, nBottom}, {m_image.width() - 1, 1}, {m_image.width() - 1, nBottom}};
    for (const QPoint& pt : samples) {
        EXPECT_TRUE(SameRgb(m_image.pixel(pt), kUsable)) << pt.x() << "," << pt.y();
    }
    for (int x = 0; x < m_image.width(); ++x) {
        EXPECT_FALSE(SameRgb(m_image.pixel(x, nBottom), kHidden)) << x;
    }
}

// The 1x12 divider starts 4 rows down at each column's right edge, covering rows 4 to 15. The
// second check uses row 15 when the header is tall enough and the bottom row otherwise. Row 3 and
// the neighbouring x 119 and x 121 stay clear.
TEST_F(HeaderDrawTest, DividerSitsAtEachColumnsRightFourPixelsDown) {
    EXPECT_TRUE(SameRgb(m_image.pixel(120, 4), kDivider));
    EXPECT_TRUE(SameRgb(m_image.pixel(120, 4 + 11 < m_image.height() ? 15 : m_image.height() - 1), kDivider));
    EXPECT_FALSE(SameRgb(m_image.pixel(120, 3), kDivider));
    EXPECT_TRUE(SameRgb(m_image.pixel(210, 4), kDivider));
    EXPECT_FALSE(SameRgb(m_image.pixel(119, 6), kDivider));
    EXPECT_FALSE(SameRgb(m_image.pixel(121, 6), kDivider));
    // The zero-width first column draws neither divider nor title.
    EXPECT_FALSE(SameRgb(m_image.pixel(0, 6), kDivider));
}

// InkBounds takes the background colour and finds where the title ink lies. Column 1 spans x 0 to
// 119 and column 2 spans x 121 to 209. Each title's left and right gaps may differ by at most 3
// pixels.
TEST_F(HeaderDrawTest, TitlesAreCentredInTheirColumns) {
    const QRect rcColumn1(0, 0, 120, m_image.height());
    const QRect rcTitle1 = InkBounds(m_image, kUsable, rcColumn1.adjusted(0, 0, -1, 0));
    ASSERT_FALSE(rcTitle1.isEmpty());
    EXPECT_LE(std::abs(rcTitle1.left() - (119 - rcTitle1.right())), 3);
    const QRect rcTitle2 = InkBounds(m_image, kUsable, QRect(121, 0, 89, m_image.height()));
    ASSERT_FALSE(rcTitle2.isEmpty());
    EXPECT_LE(std::abs((rcTitle2.left() - 120) - (209 - rcTitle2.right())), 3);
    // Vertically centred in the band from top + 3 down.
    EXPECT_LE(std::abs((rcTitle1.top() - 3) - (m_image.height() - 1 - rcTitle1.bottom())), 3);
    bool bTitleColour = false;
    for (int x = rcTitle1.left(); x <= rcTitle1.right(); ++x) {
        for (int y = rcTitle1.top(); y <= rcTitle1.bottom(); ++y) {
            bTitleColour = bTitleColour || SameRgb(m_image.pixel(x, y), kTitle);
        }
    }
    EXPECT_TRUE(bTitleColour) << "titles use the header's text colour";
}

// With both pictures missing and a black fill, titles still leave ink that is not black in the
// first column, and no divider is drawn at x 120.
TEST_F(HeaderDrawTest, MissingPicturesStillDrawTheTitles) {
    CStandardHeaderCtrl* pHeader = m_list.GetHeaderCtrl();
    pHeader->LoadImageStrip(m_root.Path(QStringLiteral("/missing.png")), 1, 0, 0);
    pHeader->SetHeaderDividerImage(m_root.Path(QStringLiteral("/missing.png")));
    pHeader->m_nPaintMode = PaintFill;
    pHeader->SetFillColor(0x00000000);
    const QImage image = Render(pHeader);
    EXPECT_FALSE(InkBounds(image, Qt::black, QRect(0, 0, 120, image.height())).isEmpty());
    EXPECT_FALSE(SameRgb(image.pixel(120, 6), kDivider));
}

// A font size of 0 leaves no caption font. The render then matches, pixel for pixel, the same
// header with empty labels, while the divider and the background are still drawn.
TEST_F(HeaderDrawTest, WithoutAUsableFontTheTitlesAreLeftOutAndTheRestDrawn) {
    CStandardHeaderCtrl* pHeader = m_list.GetHeaderCtrl();
    m_list.SetHeaderFont(QStringLiteral("DejaVu Sans"), 0);
    ASSERT_FALSE(pHeader->m_captionFont.has_value());
    const QImage noFont = Render(pHeader);
    // The same header without any title text: what a header without titles looks like here.
    m_rows.setHorizontalHeaderLabels({QString(), QString(), QString()});
    const QImage noTitles = Render(pHeader);
    ASSERT_EQ(noFont.size(), noTitles.size());
    int nDiffering = 0;
    for (int y = 0; y < noFont.height(); ++y) {
        for (int x = 0; x < noFont.width(); ++x) {
            nDiffering += SameRgb(noFont.pixel(x, y), QColor::fromRgb(noTitles.pixel(x, y))) ? 0 : 1;
        }
    }
    EXPECT_EQ(nDiffering, 0) << "no title pixel without a font";
    EXPECT_TRUE(SameRgb(noFont.pixel(120, 4), kDivider)) << "dividers do not need the font";
    EXPECT_TRUE(SameRgb(noFont.pixel(60, 2), kUsable)) << "nor does the background";
}

struct HeaderColorCase {
    const char* pszName;
    QString strColor;
    QRgb expected;
};

// "6,65,105" becomes the opaque 0xFF064169. A string without three numbers, or an empty one, keeps
// the colour set before. That colour is the COLORREF 0x00030201 (red 1, green 2, blue 3), stored
// as 0xFF010203.
const HeaderColorCase kHeaderColorCases[] = {
    {"Valid", QStringLiteral("6,65,105"), 0xFF064169},
    {"TwoNumbersKeepsTheOld", QStringLiteral("6,65"), 0xFF010203},
    {"EmptyKeepsTheOld", QString(), 0xFF010203},
};

class HeaderTextColorTest : public ::testing::TestWithParam<HeaderColorCase> {};

TEST_P(HeaderTextColorTest, ParsedLikeALayoutColour) {
    CStandardListCtrl list;
    list.GetHeaderCtrl()->SetCaptionColor(0x00030201);
    list.SetHeaderTextColor(GetParam().strColor);
    EXPECT_EQ(list.GetHeaderCtrl()->m_clrCaption, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, HeaderTextColorTest, ::testing::ValuesIn(kHeaderColorCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

// The size is given in pixels, not points, and the family is kept as given.
TEST(HeaderFont, SetHeaderFontGivesThePixelSize) {
    CStandardListCtrl list;
    list.SetHeaderFont(QStringLiteral("DejaVu Sans"), 12);
    ASSERT_TRUE(list.GetHeaderCtrl()->m_captionFont.has_value());
    EXPECT_EQ(list.GetHeaderCtrl()->m_captionFont->pixelSize(), 12);
    EXPECT_EQ(list.GetHeaderCtrl()->m_captionFont->family(), QStringLiteral("DejaVu Sans"));
}

class ListClickTest : public ListFixture {
protected:
    // The ID 2105 is what the list's signals report. Clicks are sent only after the window is
    // exposed, so the views have their geometry.
    void SetUp() override {
        ListFixture::SetUp();
        SetDlgCtrlID(&m_list, 2105);
        m_list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_list));
    }
    QPoint RowPoint(int nRow) const { return m_list.visualRect(m_rows.index(nRow, 0)).center(); }
    // Five pixels above the viewport's bottom, below the three short rows in a 150-pixel list.
    QPoint EmptyPoint() const { return QPoint(150, m_list.viewport()->height() - 5); }
};

// Starts at -2, so a signal that never fires is told apart from one that fires with nothing
// selected (-1). The slot reads the selection while the signal is being emitted.
TEST_F(ListClickTest, ClickOnARowReportsWithTheRowAlreadySelected) {
    int nSelectedAtSignal = -2;
    QObject::connect(&m_list, &CBasicListCtrl::listClicked, [&](int nCtrlID) {
        EXPECT_EQ(nCtrlID, 2105);
        const QList<int> selected = SelectedRows();
        nSelectedAtSignal = selected.isEmpty() ? -1 : selected.first();
    });
    QTest::mouseClick(m_list.viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(1));
    EXPECT_EQ(nSelectedAtSignal, 1);
}

// A click below the rows still emits listClicked once, and it clears the selection made by the
// earlier click on row 0.
TEST_F(ListClickTest, ClickOnEmptySpaceReportsAndClearsTheSelection) {
    QTest::mouseClick(m_list.viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(0));
    ASSERT_EQ(SelectedRows().size(), 1);
    QSignalSpy spy(&m_list, &CBasicListCtrl::listClicked);
    QTest::mouseClick(m_list.viewport(), Qt::LeftButton, Qt::NoModifier, EmptyPoint());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(SelectedRows().isEmpty());
}

TEST_F(ListClickTest, DoubleClickReportsTheId) {
    QSignalSpy spy(&m_list, &CBasicListCtrl::listDoubleClicked);
    QTest::mouseDClick(m_list.viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(2));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2105);
}

// Only the left button counts as a list click.
TEST_F(ListClickTest, RightClickIsNotAListClick) {
    QSignalSpy spy(&m_list, &CBasicListCtrl::listClicked);
    QTest::mouseClick(m_list.viewport(), Qt::RightButton, Qt::NoModifier, RowPoint(0));
    EXPECT_EQ(spy.count(), 0);
}

/// Records what the drawn list asks of its subclass.
/// A list beside another control in one window, in single selection as the device list is.
class ListKeyboardTest : public ::testing::Test {
protected:
    // The second widget can take focus and holds it when each test starts, so the list then
    // receives focus fresh, with a reason chosen by the test.
    void SetUp() override {
        m_window.resize(320, 200);
        m_pList = new CStandardListCtrl(&m_window);
        m_pList->setGeometry(0, 0, 300, 150);
        m_pOther = new QWidget(&m_window);
        m_pOther->setFocusPolicy(Qt::StrongFocus);
        m_pOther->setGeometry(0, 160, 50, 20);
        for (int i = 0; i < 4; ++i)
            m_rows.appendRow({new QStandardItem(QStringLiteral("host%1").arg(i)), new QStandardItem});
        m_pList->setModel(&m_rows);
        m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        m_pOther->setFocus(Qt::OtherFocusReason);
    }
    // The Clear flag moves the current index while leaving nothing selected; -1 gives no current
    // index at all.
    void SetCurrent(int nRow) {
        m_pList->selectionModel()->setCurrentIndex(nRow < 0 ? QModelIndex() : m_rows.index(nRow, 0),
                                                   QItemSelectionModel::Clear);
    }
    QList<int> SelectedRows() const {
        QList<int> rows;
        for (const QModelIndex& index : m_pList->selectionModel()->selectedRows())
            rows << index.row();
        return rows;
    }

    QWidget m_window;
    QStandardItemModel m_rows{0, 2};
    CStandardListCtrl* m_pList = nullptr;
    QWidget* m_pOther = nullptr;
};

struct FocusEntryCase {
    const char* pszName;
    Qt::FocusReason reason;
    int nCurrentRow; ///< before the focus comes; -1 none
    int nSelected;   ///< the row selected then; -1 none
};

class ListFocusEntryTest : public ListKeyboardTest, public ::testing::WithParamInterface<FocusEntryCase> {};

TEST_P(ListFocusEntryTest, TheKeyboardsWayInSelectsTheCurrentRowOthersSelectNothing) {
    SetCurrent(GetParam().nCurrentRow);
    m_pList->setFocus(GetParam().reason);
    ASSERT_TRUE(m_pList->hasFocus());
    EXPECT_EQ(SelectedRows(), GetParam().nSelected < 0 ? QList<int>() : QList<int>{GetParam().nSelected});
    if (GetParam().nSelected >= 0) {
        EXPECT_EQ(m_pList->currentIndex().row(), GetParam().nSelected);
    }
}

// Tab, backtab and shortcut focus select the current row, and tab with no current row selects row
// 0. Focus from a closing popup, from the program or from the window becoming active selects
// nothing.
const FocusEntryCase kFocusEntryCases[] = {
    {"TabSelectsTheCurrentRow", Qt::TabFocusReason, 2, 2},
    {"BacktabSelectsTheCurrentRow", Qt::BacktabFocusReason, 1, 1},
    {"TabWithNoCurrentRowSelectsTheFirst", Qt::TabFocusReason, -1, 0},
    {"AShortcutSelectsTheCurrentRow", Qt::ShortcutFocusReason, 3, 3},
    {"AClosingMenuSelectsNothing", Qt::PopupFocusReason, 2, -1},
    {"TheProgramSelectsNothing", Qt::OtherFocusReason, 2, -1},
    {"TheWindowComingBackSelectsNothing", Qt::ActiveWindowFocusReason, 2, -1},
};

INSTANTIATE_TEST_SUITE_P(Reasons, ListFocusEntryTest, ::testing::ValuesIn(kFocusEntryCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

// Removing the selected row leaves no selection, even though a neighbour becomes current. Tab
// focus afterwards selects that current row.
TEST_F(ListKeyboardTest, ARemovedSelectedRowSelectsNoNeighbour) {
    m_pList->selectionModel()->setCurrentIndex(m_rows.index(1, 0), QItemSelectionModel::ClearAndSelect |
                                                                       QItemSelectionModel::Rows);
    m_rows.removeRow(1);
    EXPECT_TRUE(SelectedRows().isEmpty()) << "the user chose the row that left, not its neighbour";
    m_pList->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(SelectedRows().size(), 1) << "the keyboard's way in still selects the current row";
}

class RecordingDrawList : public CBasicDrawListCtrl {
public:
    // Records the size of the offscreen image it is given and whether its centre was already white
    // when the list handed it over.
    void DrawItems(QImage& offscreen) override {
        m_sizeSeen = offscreen.size();
        m_bWasWhite = SameRgb(offscreen.pixel(offscreen.width() / 2, offscreen.height() / 2), Qt::white);
    }
    QSize m_sizeSeen;
    bool m_bWasWhite = false;
};

// The list fills an offscreen image of the viewport's size with white and passes it to DrawItems.
// This subclass draws nothing, so a viewport with no ink that is not white shows Qt's own row
// painting was skipped. The last client rectangle equals the viewport rectangle.
TEST(DrawList, RowsAreaIsWhiteThenDrawnBySubclass) {
    QStandardItemModel rows;
    rows.appendRow(new QStandardItem(QStringLiteral("row")));
    RecordingDrawList list;
    list.setModel(&rows);
    list.resize(200, 100);
    list.show();
    const QImage image = Render(list.viewport());
    EXPECT_EQ(list.m_sizeSeen, list.viewport()->size());
    EXPECT_TRUE(list.m_bWasWhite);
    EXPECT_TRUE(InkBounds(image, Qt::white, image.rect()).isEmpty()) << "Qt's rows are not drawn";
    EXPECT_EQ(list.m_rcLastClient, list.viewport()->rect());
}

} // namespace
