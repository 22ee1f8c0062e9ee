// The task list: its creation by the factory, row and column hit tests, its own scroll bars,
// scrolling, selection by click, Shift, Ctrl and rubber band, and the right-button signal.
#include "control_test_util.h"
#include "controls/control_factory.h"
#include "controls/dialogs.h"
#include "test_task_list_fixture.h"

#include <QSignalSpy>

namespace {

// Tests CShowTaskListCtrl, a tree-based list control with its own scroll bars, header, tip and
// selection rules. Each fixture test first calls Build(rows, column widths[, size]) to fill and
// size the list, then acts on it through the Click, Mouse, Wheel and scroll helpers. It then
// checks the hit tests, scroll bar state, SelectedRows() and the anchor and band flags.
// Parameterised tables drive the row and column hit tests, the scroll bar needs and the selection
// sequences, and each case is named after its pszName. A factory test loads the list from a layout
// file alongside the eight other control classes.
TEST(TaskListFactory, CreatedInListMapAfterTheOtherEightClasses) {
    ScopedDataRoot root;
    // The strip holds seven 12 x 12 cells, matching nCells = 7, so the list is expected to report
    // a cell width and an image height of 12.
    ASSERT_TRUE(SaveImage(
        MakeStrip({Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::gray}, 12, 12),
        root.Path(QStringLiteral("/icons.png"))));
    // The task list has the smallest id: it still comes last, as its class runs last.
    LayoutCtrl task = MakeCtrl(1, "ShowTaskListCtrl");
    task.strPos = QStringLiteral("10,40,300,150");
    // The image is given in the layout's backslash form, relative to the data root where icons.png
    // was just saved.
    task.strBGPath = QStringLiteral("\\icons.png");
    task.nCells = 7;
    task.nPaintMode = PaintBorder;
    const QString strPath = root.Path(QStringLiteral("/layout.xml"));
    ASSERT_TRUE(WriteLayout(strPath, LayoutDialog{},
                            {task, MakeCtrl(2, "StandardListCtrl"), MakeCtrl(3, "ShowTextImageCtrl"),
                             MakeCtrl(4, "ShowImageCtrl"), MakeCtrl(5, "ShowTextCtrl"),
                             MakeCtrl(6, "DriftButton"), MakeCtrl(7, "CheckBoxButton"),
                             MakeCtrl(8, "RadioBoxButton"), MakeCtrl(9, "StandardButton")}));
    FactoryDialog dlg;
    dlg.LoadLayoutFile(strPath, 201, QStringLiteral("Standard"));

    // Children are expected from StandardButton (id 9) down to the task list (id 1), the reverse
    // of the order the controls appear in the layout.
    EXPECT_EQ(dlg.ChildIds(), (QVector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // Only the two list classes are entered in ListMap: the standard list (id 2) and the task list
    // (id 1).
    ASSERT_EQ(dlg.ListMap.size(), 2u);
    auto* pList = qobject_cast<CShowTaskListCtrl*>(dlg.FindListCtrl(1));
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList->objectName(), QStringLiteral("ShowTaskListCtrl"));
    EXPECT_EQ(pList->parentWidget(), &dlg);
    EXPECT_EQ(pList->geometry(), QRect(10, 40, 300, 150));
    EXPECT_TRUE(pList->isVisibleTo(&dlg));
    // The layout sets no colours, so these are the values the factory gives a bordered task list.
    EXPECT_EQ(pList->m_clrFill, 0xFFFFFFFFu);
    EXPECT_EQ(pList->m_clrBorder, 0xFF7E9DB9u);
    EXPECT_EQ(pList->m_nPaintMode, PaintBorder);
    EXPECT_EQ(pList->contentsRect(), pList->rect().adjusted(1, 1, -1, -1)) << "one-pixel border";
    EXPECT_EQ(pList->m_nCellCount, 7);
    EXPECT_EQ(pList->m_nCellWidth, 12);
    EXPECT_EQ(pList->m_nImageHeight, 12);
}

TEST(TaskListConstruction, MembersStartAtTheirInitialValues) {
    // Built without a parent or items, so every value checked here comes from the constructor
    // alone.
    CShowTaskListCtrl list;
    EXPECT_EQ(list.m_nRowHeight, 30);
    EXPECT_EQ(list.m_nSelectedRowHeight, 30);
    EXPECT_EQ(list.m_nHeaderHeight, 20);
    EXPECT_EQ(list.m_nVScrollBarWidth, 16);
    EXPECT_EQ(list.m_nHScrollBarHeight, 16);
    EXPECT_EQ(list.m_nAnchorRow, -1);
    EXPECT_EQ(list.m_bBandActive, 0);
    EXPECT_EQ(list.m_bTipVisible, 0);
    EXPECT_EQ(list.m_nHoverRow, -1);
    EXPECT_EQ(list.m_nTipAnchorX, -1);
    EXPECT_EQ(list.m_progressFont.family(), QStringLiteral("Arial"));
    EXPECT_EQ(list.m_progressFont.pixelSize(), 11);
    // The progress images stay null until something sets them, and the progress rectangle starts
    // empty at the origin.
    EXPECT_TRUE(list.m_progressBackground.isNull());
    EXPECT_TRUE(list.m_progressFill.isNull());
    EXPECT_EQ(QRect(list.m_nProgressX, list.m_nProgressY, list.m_nProgressWidth, list.m_nProgressHeight),
              QRect(0, 0, 0, 0));
    EXPECT_EQ(list.m_clrSelectedFill, 0xFFE8F5FFu);
    EXPECT_EQ(list.m_clrSeparator, 0xFFF4F4F6u);
    EXPECT_EQ(list.m_clrBandFill, 0x96DAE9FDu);
    EXPECT_EQ(list.m_clrBandOutline, 0x96ADCFF8u);

    // Own children: the two bars and the tip, hidden, with their ids; the tip in the tip colours.
    EXPECT_EQ(GetDlgCtrlID(list.m_pVScrollBar), 1001);
    EXPECT_EQ(GetDlgCtrlID(list.m_pHScrollBar), 1002);
    EXPECT_EQ(GetDlgCtrlID(list.m_pTip), 1003);
    EXPECT_TRUE(list.m_pVScrollBar->isHidden());
    EXPECT_TRUE(list.m_pHScrollBar->isHidden());
    EXPECT_TRUE(list.m_pTip->isHidden());
    EXPECT_EQ(list.m_pTip->m_nPaintMode, PaintFill | PaintBorder);
    EXPECT_EQ(list.m_pTip->m_clrFill, 0xFFFEF5BDu);
    EXPECT_EQ(list.m_pTip->m_clrCaption, 0xFF9B6912u);
    // header() and GetHeaderCtrl() must return the same header object, so header geometry checks
    // can use either one.
    EXPECT_EQ(list.header(), list.GetHeaderCtrl());
}

class TaskListGeometryTest : public TaskListFixture {};

// The fixture's list is 400 wide, so the header is expected to span that full width at the top of
// the viewport.
TEST_F(TaskListGeometryTest, HeaderLiesOverTheTopOfTheClientArea) {
    Build(5, {100, 100});
    // Rows count from the client top plus the header height, so the header must sit inside it.
    EXPECT_EQ(Viewport()->geometry(), m_list.rect());
    EXPECT_EQ(m_list.GetHeaderCtrl()->geometry(), QRect(0, 0, 400, kHeaderHeight));
    EXPECT_TRUE(m_list.GetHeaderCtrl()->isVisible());
}

struct RowHitCase {
    const char* pszName;
    int nSel;       ///< the only selected row, or -1
    int nSelHeight; ///< height of that row
    // Vertical scroll position in pixels, set directly on the list's own bar.
    int nVPos;
    // A y coordinate in list coordinates, with the header taking the top 20 pixels.
    int y;
    // The row expected under y, or -1 when y falls outside every row.
    int nExpected;
};

// Ten rows of 30 below a 20-pixel header; the selected row, when there is one, is 50 high.
const RowHitCase kRowHitCases[] = {
    {"FirstPixelOfFirstRow", -1, 30, 0, 20, 0},
    {"LastPixelOfFirstRow", -1, 30, 0, 49, 0},
    {"FirstPixelOfSecondRow", -1, 30, 0, 50, 1},
    {"ScrolledView", -1, 30, 45, 20, 1},
    {"ScrolledViewNextRow", -1, 30, 45, 35, 2},
    {"LastRow", -1, 30, 0, 319, 9},
    {"BelowLastRow", -1, 30, 0, 320, -1},
    {"FarAboveTheRows", -1, 30, 0, -50, -1},
    {"SelectedAboveTallRow", 3, 50, 0, 109, 2},
    {"SelectedTallRowTop", 3, 50, 0, 110, 3},
    {"SelectedTallRowBottom", 3, 50, 0, 159, 3},
    {"SelectedFirstRowBelowTallRow", 3, 50, 0, 160, 4},
    {"SelectedSecondRowBelowTallRow", 3, 50, 0, 190, 5},
    {"SelectedLastRow", 3, 50, 0, 339, 9},
    {"SelectedBelowLastRow", 3, 50, 0, 340, -1},
    {"SelectedScrolled", 3, 50, 20, 140, 4},
    {"SelectedFirstRowIsTall", 0, 50, 0, 69, 0},
    {"SelectedFirstRowIsTallNext", 0, 50, 0, 70, 1},
    {"SelectedSameHeight", 3, 30, 0, 140, 4},
};

class RowHitTest : public TaskListFixture, public ::testing::WithParamInterface<RowHitCase> {};

// The content y is y minus the header plus the scroll position, and it is measured against the row
// heights. For SelectedScrolled, y 140 with scroll 20 gives content y 140 - 20 + 20 = 140. Rows 0
// to 2 cover 0 to 89 and the tall row 3 covers 90 to 139, so 140 falls in row 4. For ScrolledView,
// 20 - 20 + 45 = 45 lies in row 1, which covers 30 to 59.
TEST_P(RowHitTest, RowUnderY) {
    const RowHitCase& c = GetParam();
    // A client height of 200 leaves 180 pixels for the 300 pixels of rows, so the vertical bar
    // shows and the scroll positions in the table can take effect.
    Build(10, {100, 100}, QSize(400, 200));
    // The selected height is set before selecting, so the single selected row is laid out at that
    // height.
    m_list.m_nSelectedRowHeight = c.nSelHeight;
    if (c.nSel >= 0) {
        m_list.SelectSingle(c.nSel);
    }
    ASSERT_FALSE(m_list.m_pVScrollBar->isHidden());
    m_list.m_pVScrollBar->setValue(c.nVPos);
    // Guards against the bar clamping the value, which would make the hit test check a different
    // position.
    ASSERT_EQ(m_list.m_pVScrollBar->value(), c.nVPos);
    EXPECT_EQ(m_list.HitTestRow(c.y), c.nExpected);
}

INSTANTIATE_TEST_SUITE_P(Rows, RowHitTest, ::testing::ValuesIn(kRowHitCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

struct ColumnHitCase {
    const char* pszName;
    int nHPos;
    int x;
    int nExpected;
};

// Columns 300, 0 and 250 wide (400-pixel client): the zero-width column is never hit.
const ColumnHitCase kColumnHitCases[] = {
    {"LeftEdge", 0, 0, 0},           {"LastPixelOfFirst", 0, 299, 0}, {"ZeroWidthSkipped", 0, 300, 2},
    {"LastPixelOfThird", 0, 549, 2}, {"PastAllColumns", 0, 550, -1},  {"LeftOfAll", 0, -1, -1},
    {"Scrolled", 30, 269, 0},        {"ScrolledNext", 30, 270, 2},
};

class ColumnHitTest : public TaskListFixture, public ::testing::WithParamInterface<ColumnHitCase> {};

// The x coordinate is shifted by the horizontal position. For Scrolled, 269 + 30 = 299 is still in
// column 0, while ScrolledNext's 270 + 30 = 300 lands on the zero-width column's edge and resolves
// to column 2.
TEST_P(ColumnHitTest, ColumnUnderX) {
    Build(3, {300, 0, 250});
    // The 550 pixels of columns exceed the 400-pixel client, so the horizontal bar shows; the 90
    // pixels of rows fit, so the bar is not shortened.
    ASSERT_FALSE(m_list.m_pHScrollBar->isHidden());
    m_list.ScrollHorizontally(GetParam().nHPos);
    ASSERT_EQ(m_list.m_pHScrollBar->value(), GetParam().nHPos);
    EXPECT_EQ(m_list.HitTestColumn(GetParam().x), GetParam().nExpected);
}

INSTANTIATE_TEST_SUITE_P(Columns, ColumnHitTest, ::testing::ValuesIn(kColumnHitCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

struct ScrollBarCase {
    const char* pszName;
    int nRows;       ///< 11, 10, 9: rows need the bar (1), need it only below a horizontal bar (2), never (3)
    int nThirdWidth; ///< with 200: 401, 400, 384 wide: columns need the bar (1), only beside a vertical bar
                     ///< (2), never (3)
    bool bVertical;
    bool bHorizontal;
};

// Client 400 x 330: the rows area is 310 high, 294 above a horizontal bar; 384 wide beside a vertical bar.
const ScrollBarCase kScrollBarCases[] = {
    {"RowsNeed_ColumnsNeed", 11, 201, true, true},
    {"RowsNeed_ColumnsNeedBesideBar", 11, 200, true, true},
    {"RowsNeed_ColumnsFit", 11, 184, true, false},
    {"RowsNeedBelowBar_ColumnsNeed", 10, 201, true, true},
    {"RowsNeedBelowBar_ColumnsNeedBesideBar", 10, 200, false, false},
    {"RowsNeedBelowBar_ColumnsFit", 10, 184, false, false},
    {"RowsFit_ColumnsNeed", 9, 201, false, true},
    {"RowsFit_ColumnsNeedBesideBar", 9, 200, false, false},
    {"RowsFit_ColumnsFit", 9, 184, false, false},
};

class ScrollBarVisibilityTest : public TaskListFixture,
                                public ::testing::WithParamInterface<ScrollBarCase> {};

TEST_P(ScrollBarVisibilityTest, BarsShownPlacedAndRanged) {
    const ScrollBarCase& c = GetParam();
    // Each bar's need can depend on the other bar being shown. With 10 rows (300 high) and columns
    // 400 wide, neither bar forces the other, so both stay hidden. With 11 rows the vertical bar
    // shows, leaving only 384 pixels for the 400 pixels of columns, so the horizontal bar shows
    // too.
    Build(c.nRows, {200, 0, c.nThirdWidth});
    const QScrollBar* pV = m_list.m_pVScrollBar;
    const QScrollBar* pH = m_list.m_pHScrollBar;
    EXPECT_EQ(!pV->isHidden(), c.bVertical);
    EXPECT_EQ(!pH->isHidden(), c.bHorizontal);
    if (c.bVertical) {
        // The vertical bar sits on the right edge below the header and is shortened by 16 when the
        // horizontal bar also shows.
        EXPECT_EQ(pV->geometry(), QRect(384, kHeaderHeight, 16, 310 - (c.bHorizontal ? 16 : 0)));
    }
    if (c.bHorizontal) {
        // The horizontal bar lies along the bottom (330 - 16 = 314) and stops short of the
        // vertical bar when both show.
        EXPECT_EQ(pH->geometry(), QRect(0, 314, 400 - (c.bVertical ? 16 : 0), 16));
    }
    // The view can scroll until the last page: total less the page (less a bar's room, always).
    EXPECT_EQ(pV->maximum(), std::max(c.nRows * kRowHeight - 294, 0));
    // The horizontal range is reckoned beside a vertical bar even when none shows: 200 + 400 - 384
    // gives a maximum of 16 although the bar is hidden.
    EXPECT_EQ(pH->maximum(), std::max(200 + c.nThirdWidth - 384, 0));
    EXPECT_EQ(pV->value(), 0);
    EXPECT_EQ(pH->value(), 0);
}

INSTANTIATE_TEST_SUITE_P(Needs, ScrollBarVisibilityTest, ::testing::ValuesIn(kScrollBarCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

class TaskListScrollTest : public TaskListFixture {};

TEST_F(TaskListScrollTest, ListWithoutItemsHidesBothBars) {
    // Thirty rows of 30 and 600 pixels of columns overflow both ways, so both bars start visible.
    Build(30, {300, 300});
    ASSERT_FALSE(m_list.m_pVScrollBar->isHidden());
    ASSERT_FALSE(m_list.m_pHScrollBar->isHidden());
    // The view is scrolled first, so the reset to 0 by clear() can be observed.
    m_list.ScrollVertically(100);
    m_list.clear();
    EXPECT_TRUE(m_list.m_pVScrollBar->isHidden());
    EXPECT_TRUE(m_list.m_pHScrollBar->isHidden());
    EXPECT_EQ(m_list.m_pVScrollBar->value(), 0);
    // A resize of the empty list must not bring either bar back.
    m_list.resize(300, 200);
    EXPECT_TRUE(m_list.m_pVScrollBar->isHidden());
    EXPECT_TRUE(m_list.m_pHScrollBar->isHidden());
}

TEST_F(TaskListScrollTest, ResizeResetsBothPositionsAndTheHeaderOffset) {
    Build(30, {300, 300});
    m_list.ScrollVertically(100);
    m_list.ScrollHorizontally(50);
    ASSERT_EQ(m_list.m_pVScrollBar->value(), 100);
    ASSERT_EQ(m_list.m_pHScrollBar->value(), 50);
    EXPECT_EQ(m_list.GetHeaderCtrl()->m_nHorzOffset, 50);
    // The resize returns both positions to 0, and the header offset follows the horizontal
    // position back to 0.
    m_list.resize(390, 320);
    EXPECT_EQ(m_list.m_pVScrollBar->value(), 0);
    EXPECT_EQ(m_list.m_pHScrollBar->value(), 0);
    EXPECT_EQ(m_list.GetHeaderCtrl()->m_nHorzOffset, 0) << "titles stay over their columns";
}

TEST_F(TaskListScrollTest, RowsAddedAfterSizingBringTheBarAndKeepThePosition) {
    // Two rows (60 high) fit, so the bar starts hidden, while the 22 rows after AddRows(20) are
    // 660 high.
    Build(2, {100});
    ASSERT_TRUE(m_list.m_pVScrollBar->isHidden());
    AddRows(20);
    EXPECT_FALSE(m_list.m_pVScrollBar->isHidden()) << "the new rows must be reachable";
    m_list.ScrollVertically(100);
    AddRows(1);
    EXPECT_EQ(m_list.m_pVScrollBar->value(), 100);
    // The 23 rows give 690 - 294 = 396 as the new maximum, so the position of 100 needs no
    // clamping and is kept.
    EXPECT_EQ(m_list.m_pVScrollBar->maximum(), 23 * kRowHeight - 294);
}

TEST_F(TaskListScrollTest, WheelNotchMovesTheViewByItsDeltaWithinTheRange) {
    // Each notch of 120 moves the view by 120 pixels, clamped to the range: 200 - 120 = 80, then
    // 80 - 120 clamps to 0, then 0 + 120 = 120.
    Build(20, {100}); // 600 rows high, page 294: positions 0 to 306
    m_list.ScrollVertically(200);
    Wheel(RowPoint(3), 120);
    EXPECT_EQ(m_list.m_pVScrollBar->value(), 80) << "forward moves the view up";
    Wheel(RowPoint(3), 120);
    EXPECT_EQ(m_list.m_pVScrollBar->value(), 0) << "not below the minimum";
    Wheel(RowPoint(3), -120);
    EXPECT_EQ(m_list.m_pVScrollBar->value(), 120);
    for (int i = 0; i < 5; ++i) {
        Wheel(RowPoint(3), -120);
    }
    EXPECT_EQ(m_list.m_pVScrollBar->value(), 306) << "not beyond the last page";
    // At position 306 the header's bottom edge shows content y 306, which is in row 306 / 30 = 10.
    EXPECT_EQ(m_list.HitTestRow(kHeaderHeight), 306 / kRowHeight);
}

TEST_F(TaskListScrollTest, WheelScrollsColumnsWhenOnlyTheHorizontalBarShows) {
    // The 90 pixels of rows fit but the 600 pixels of columns do not, so the wheel has only the
    // horizontal bar to drive.
    Build(3, {300, 300});
    ASSERT_TRUE(m_list.m_pVScrollBar->isHidden());
    Wheel(RowPoint(1), -120);
    EXPECT_EQ(m_list.m_pHScrollBar->value(), 120);
    EXPECT_EQ(m_list.GetHeaderCtrl()->m_nHorzOffset, 120);
    // With offset 120, x 179 maps to content x 299, the last pixel of column 0, and x 180 maps to
    // 300, the start of column 1.
    EXPECT_EQ(m_list.HitTestColumn(179), 0);
    EXPECT_EQ(m_list.HitTestColumn(180), 1);
}

TEST_F(TaskListScrollTest, OwnBarCommandsDriveTheView) {
    Build(30, {300, 300});
    // These steps go through the list's own bar, so the view must follow the bar's value and not
    // just the reverse.
    m_list.m_pVScrollBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(m_list.m_pVScrollBar->value(), 1) << "a line is one pixel";
    m_list.m_pVScrollBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // A page step equals the 294-pixel rows page.
    EXPECT_EQ(m_list.m_pVScrollBar->value(), 1 + 294);
    m_list.m_pVScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(m_list.m_pVScrollBar->value(), 30 * kRowHeight - 294);
    EXPECT_EQ(m_list.HitTestRow(kHeaderHeight), (30 * kRowHeight - 294) / kRowHeight);

    m_list.m_pHScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
    // The 600 pixels of columns less the 384 left beside the vertical bar give a maximum of 216.
    EXPECT_EQ(m_list.m_pHScrollBar->value(), 600 - 384);
    EXPECT_EQ(m_list.GetHeaderCtrl()->m_nHorzOffset, 600 - 384) << "the header follows the columns";
}

/// One user action on the list.
struct SelectionStep {
    // Left and Right are full clicks with that button. PressEmpty is a left press in the empty
    // space with no release, which leaves a band running. Band is a press in the empty space, a
    // move and a release.
    enum Kind { Left, Right, PressEmpty, Band } kind;
    int nRow; ///< row clicked (-1: the empty space below the rows); for Band the y the band is dragged to
    // Used by Left, Right and PressEmpty; the Band step always drags with no keys held.
    Qt::KeyboardModifiers modifiers;
};

struct SelectionCase {
    const char* pszName;
    std::vector<SelectionStep> steps;
    // The rows expected to be selected once all steps have run.
    std::set<int> selected;
    // The expected m_nAnchorRow, where -1 means no anchor was ever set.
    int nAnchor;
    // The expected m_bBandActive, which is 1 only while a band press has not been released.
    int bBandActive;
};

using S = SelectionStep;
// Short names for the modifier sets used in the selection table.
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;

// Eight rows (20 to 260); the space below them, down to 330, is empty.
const SelectionCase kSelectionCases[] = {
    {"ClickSelectsOnlyThatRow", {{S::Left, 2, kNone}, {S::Left, 5, kNone}}, {5}, 5, 0},
    {"ShiftWithoutAnchorSelectsJustTheRow", {{S::Left, 3, kShift}}, {3}, 3, 0},
    {"ShiftWithAnchorSelectsTheRange", {{S::Left, 2, kNone}, {S::Left, 5, kShift}}, {2, 3, 4, 5}, 2, 0},
    {"ShiftAgainKeepsTheAnchor",
     {{S::Left, 2, kNone}, {S::Left, 5, kShift}, {S::Left, 0, kShift}},
     {0, 1, 2},
     2,
     0},
    {"CtrlTogglesAndMovesTheAnchor",
     {{S::Left, 1, kNone}, {S::Left, 3, kCtrl}, {S::Left, 1, kCtrl}},
     {3},
     1,
     0},
    {"ShiftAfterCtrlRangesFromToggledRow",
     {{S::Left, 1, kNone}, {S::Left, 4, kCtrl}, {S::Left, 6, kShift}},
     {4, 5, 6},
     4,
     0},
    {"ClickBelowRowsClearsAndStartsBand", {{S::Left, 2, kNone}, {S::PressEmpty, -1, kNone}}, {}, 2, 1},
    {"BandReleaseSelectsFromTopEdgeToEnd", {{S::Band, 185, kNone}}, {5, 6, 7}, -1, 0},
    {"BandTopAboveARowsBottomTakesThatRow", {{S::Band, 48, kNone}}, {0, 1, 2, 3, 4, 5, 6, 7}, -1, 0},
    {"BandTopOnARowsBottomStartsBelowIt", {{S::Band, 49, kNone}}, {1, 2, 3, 4, 5, 6, 7}, -1, 0},
    {"BandBelowRowsSelectsNothing", {{S::Band, 300, kNone}}, {}, -1, 0},
    {"BandAboveRowsIsClampedToTheHeader", {{S::Band, -40, kNone}}, {0, 1, 2, 3, 4, 5, 6, 7}, -1, 0},
    {"RightPressWithCtrlChangesNothing",
     {{S::Left, 2, kNone}, {S::Left, 4, kCtrl}, {S::Right, 6, kCtrl}},
     {2, 4},
     4,
     0},
    {"RightPressWithShiftChangesNothing", {{S::Left, 2, kNone}, {S::Right, -1, kShift}}, {2}, 2, 0},
    {"RightPressOnSelectedRowKeepsSelection",
     {{S::Left, 2, kNone}, {S::Left, 4, kCtrl}, {S::Right, 2, kNone}},
     {2, 4},
     4,
     0},
    {"RightPressOnOtherRowSelectsIt", {{S::Left, 2, kNone}, {S::Right, 6, kNone}}, {6}, 6, 0},
    {"RightPressBelowRowsClears", {{S::Left, 2, kNone}, {S::Right, -1, kNone}}, {}, 2, 0},
};

class SelectionTest : public TaskListFixture, public ::testing::WithParamInterface<SelectionCase> {};

// The steps run in order on the same list, so a case tests how the clicks combine. For
// ShiftAfterCtrlRangesFromToggledRow, the Ctrl click on row 4 moves the anchor there, and the
// Shift click on row 6 then selects 4 to 6, dropping row 1.
TEST_P(SelectionTest, ResultingSelectionAnchorAndBand) {
    Build(8, {100, 100});
    // The eight rows end at y 260 and the 200 pixels of columns fit, so no bar shows and y 300 is
    // empty space inside the client.
    const QPoint ptEmpty(200, 300);
    for (const SelectionStep& step : GetParam().steps) {
        const QPoint pt = step.nRow < 0 ? ptEmpty : RowPoint(step.nRow);
        switch (step.kind) {
        case S::Left:
            Click(pt, Qt::LeftButton, step.modifiers);
            break;
        case S::Right:
            Click(pt, Qt::RightButton, step.modifiers);
            break;
        case S::PressEmpty:
            Mouse(QEvent::MouseButtonPress, ptEmpty, Qt::LeftButton, step.modifiers);
            break;
        case S::Band:
            // Every band starts at y 300 and is dragged up to the step's y, so that y becomes the
            // band's top edge. In BandReleaseSelectsFromTopEdgeToEnd, 185 is content y 165, which
            // is in row 5, so rows 5 to 7 are taken.
            Mouse(QEvent::MouseButtonPress, ptEmpty, Qt::LeftButton);
            // The move is sent with no button held, as mouse moves carry no pressed button of
            // their own.
            Mouse(QEvent::MouseMove, QPoint(50, step.nRow), Qt::NoButton);
            Mouse(QEvent::MouseButtonRelease, QPoint(50, step.nRow), Qt::LeftButton);
            break;
        }
    }
    EXPECT_EQ(SelectedRows(), GetParam().selected);
    EXPECT_EQ(m_list.m_nAnchorRow, GetParam().nAnchor);
    EXPECT_EQ(m_list.m_bBandActive, GetParam().bBandActive);
}

INSTANTIATE_TEST_SUITE_P(Clicks, SelectionTest, ::testing::ValuesIn(kSelectionCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

TEST_F(TaskListGeometryTest, ClickOnScrolledViewSelectsTheRowShownThere) {
    // The 20 rows are 600 high, so the bar shows and 95 lies within its range of 0 to 306.
    Build(20, {100});
    m_list.ScrollVertically(95);
    Click(QPoint(30, kHeaderHeight + 10), Qt::LeftButton); // content y 105: row 3
    EXPECT_EQ(SelectedRows(), (std::set<int>{3}));
}

TEST_F(TaskListGeometryTest, TallSingleSelectionShiftsTheRowsBelowIt) {
    Build(6, {100});
    // Only a single selected row takes the taller height, so it must be set before the click that
    // selects row 1.
    m_list.m_nSelectedRowHeight = 50;
    Click(RowPoint(1), Qt::LeftButton);
    // Row 1 then spans 30 to 79, so row 2 starts at 30 + 50 = 80 in content coordinates.
    EXPECT_EQ(m_list.RowContentTop(2, m_list.SingleSelectedRow()), 80);
    EXPECT_EQ(m_list.HitTestRow(kHeaderHeight + 79), 1);
    EXPECT_EQ(m_list.HitTestRow(kHeaderHeight + 80), 2);
    // A second selected row ends the single selection: every row is 30 high again.
    Click(RowPoint(0), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(m_list.SingleSelectedRow(), -1);
    // With every row back at 30 pixels, content y 79 lies in row 2 (60 to 89).
    EXPECT_EQ(m_list.HitTestRow(kHeaderHeight + 79), 2);
}

TEST_F(TaskListGeometryTest, StaleAnchorAfterRowsRemovedActsAsNone) {
    Build(8, {100});
    // The click sets the anchor to row 7, which the removals below leave pointing past the last
    // row.
    Click(RowPoint(7), Qt::LeftButton);
    delete m_list.takeTopLevelItem(7);
    delete m_list.takeTopLevelItem(6);
    // With six rows left, anchor 7 is out of range, so the Shift click selects only row 2 and
    // makes it the new anchor.
    Click(RowPoint(2), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(SelectedRows(), (std::set<int>{2}));
    EXPECT_EQ(m_list.m_nAnchorRow, 2);
}

TEST_F(TaskListGeometryTest, RightButtonUpSignalsTheParentWithTheControlId) {
    Build(4, {100});
    // The id set here is the value the signal must carry.
    SetDlgCtrlID(&m_list, 4321);
    QSignalSpy spy(&m_list, &CShowTaskListCtrl::taskListRightButtonUp);
    // A left click must not emit the signal; only a right-button release does.
    Click(RowPoint(1), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 0);
    Click(RowPoint(1), Qt::RightButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 4321);
    // Sent on every release, with or without keys held and over empty space too.
    Click(QPoint(200, 300), Qt::RightButton, Qt::ControlModifier);
    EXPECT_EQ(spy.count(), 2);
}

} // namespace
