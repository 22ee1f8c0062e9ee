// Skinned buttons: the strip cell each state selects, caption placement, check values, clicks.
#include "control_test_util.h"
#include "controls/buttons.h"
#include "controls/click_target.h"
#include "skin/layout_frame.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

// Eight distinguishable cell colours and a fill colour none of them shares.
const QVector<QColor> kCellColors = {QColor(200, 0, 0),   QColor(0, 200, 0),   QColor(0, 0, 200),
                                     QColor(200, 200, 0), QColor(0, 200, 200), QColor(200, 0, 200),
                                     QColor(90, 60, 30),  QColor(30, 60, 90)};
// White matches the 0x00FFFFFF fill the buttons are given, and no strip cell uses it, so any pixel
// outside a cell reads as fill.
const QColor kFill(255, 255, 255);
// A cell of 10 x 8 is smaller than the 20 x 12 button, which leaves fill to the right of the cell
// and below it for the probes.
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 8;

enum class Kind { Standard, Radio, CheckBox };

// Any kind not named in the switch gets a standard button.
std::unique_ptr<CBasicButton> MakeButton(Kind kind) {
    switch (kind) {
    case Kind::Radio:
        return std::make_unique<CRadioBoxButton>();
    case Kind::CheckBox:
        return std::make_unique<CCheckBoxButton>();
    default:
        return std::make_unique<CStandardButton>();
    }
}

// The enter event is sent straight to the button, so hover is set without moving a real cursor;
// the same point is given in local, window and global coordinates.
void SendEnter(QWidget* pWnd) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), pWnd->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(pWnd, &enter);
}

class ButtonFixture : public ::testing::Test {
protected:
    /// A button 20 x 12 whose strip of `nCells` cells lies in a file, filled white around the cell.
    std::unique_ptr<CBasicButton> MakeSkinnedButton(Kind kind, int nCells) {
        // Each cell count gets its own file under the scoped data root, so strips of different
        // lengths never overwrite each other.
        const QString strPath = m_root.Path(QStringLiteral("/strip%1.png").arg(nCells));
        EXPECT_TRUE(SaveImage(MakeStrip(kCellColors.mid(0, nCells), kCellWidth, kCellHeight), strPath));
        auto pButton = MakeButton(kind);
        pButton->m_nPaintMode = PaintFill;
        // PaintFill with white gives the fill that shows wherever no cell is drawn.
        pButton->SetFillColor(0x00FFFFFF);
        // The strip is cut into nCells cells of equal width, so a 4-cell strip 40 pixels wide
        // gives 10-pixel cells.
        pButton->LoadImageStrip(strPath, nCells, 0, 0);
        pButton->resize(20, 12);
        return pButton;
    }

    ScopedDataRoot m_root;
};

struct CellCase {
    const char* pszName;
    Kind kind;
    int nCells;
    bool bChecked;
    bool bDisabled;
    bool bPressed;
    bool bHovered;
    int nExpectedCell; ///< -1: no cell, the fill shows
};

// Order of precedence as the cases trace it for a standard button with 4 cells: normal 0, hovered
// 1, pressed 2, disabled 3 (even when pressed). The check state counts only with 5 cells, where
// checked takes cell 4 over every other state. An 8-cell check box repeats the four states at 0-3
// unchecked and 4-7 checked. A 2-cell radio or check box shows only checked (1) or not (0). Strips
// of 1 or 3 cells, and check boxes with 4 or 5, select no cell.
const CellCase kCellCases[] = {
    {"Four_Normal", Kind::Standard, 4, false, false, false, false, 0},
    {"Four_Hovered", Kind::Standard, 4, false, false, false, true, 1},
    {"Four_PressedAndHovered", Kind::Standard, 4, false, false, true, true, 2},
    {"Four_DisabledOverPressed", Kind::Standard, 4, false, true, true, true, 3},
    {"Four_CheckedIgnored", Kind::Standard, 4, true, false, false, false, 0},
    {"Five_CheckedWins", Kind::Standard, 5, true, false, false, true, 4},
    {"Five_CheckedEvenDisabled", Kind::Standard, 5, true, true, false, false, 4},
    {"Five_UncheckedPressed", Kind::Standard, 5, false, false, true, false, 2},
    {"Two_Checked", Kind::Radio, 2, true, false, true, true, 1},
    {"Two_Unchecked", Kind::Radio, 2, false, true, false, false, 0},
    {"One_NoCell", Kind::Standard, 1, false, false, false, false, -1},
    {"Three_NoCell", Kind::Standard, 3, false, false, false, true, -1},
    {"Radio_FourDisabled", Kind::Radio, 4, false, true, false, false, 3},
    {"CheckBox_TwoChecked", Kind::CheckBox, 2, true, false, false, false, 1},
    {"CheckBox_EightUnchecked", Kind::CheckBox, 8, false, false, false, false, 0},
    {"CheckBox_EightUncheckedHovered", Kind::CheckBox, 8, false, false, false, true, 1},
    {"CheckBox_EightUncheckedPressed", Kind::CheckBox, 8, false, false, true, true, 2},
    {"CheckBox_EightUncheckedDisabled", Kind::CheckBox, 8, false, true, true, false, 3},
    {"CheckBox_EightChecked", Kind::CheckBox, 8, true, false, false, false, 4},
    {"CheckBox_EightCheckedHovered", Kind::CheckBox, 8, true, false, false, true, 5},
    {"CheckBox_EightCheckedPressed", Kind::CheckBox, 8, true, false, true, false, 6},
    {"CheckBox_EightCheckedDisabled", Kind::CheckBox, 8, true, true, true, true, 7},
    {"CheckBox_FourNoCell", Kind::CheckBox, 4, false, false, false, false, -1},
    {"CheckBox_FiveNoCell", Kind::CheckBox, 5, true, false, false, false, -1},
};

class ButtonCellTest : public ButtonFixture, public ::testing::WithParamInterface<CellCase> {};

TEST_P(ButtonCellTest, ShowsTheCellItsStateSelects) {
    const CellCase& c = GetParam();
    auto pButton = MakeSkinnedButton(c.kind, c.nCells);
    // Hover is set first; check, press and enable follow, so that all four states are in place
    // before the cell is chosen.
    if (c.bHovered) {
        SendEnter(pButton.get());
    }
    pButton->setCheck(c.bChecked ? 1 : 0);
    pButton->setDown(c.bPressed);
    pButton->setEnabled(!c.bDisabled);

    // The chosen index and the rendered pixels are both checked, so a test fails if the selection
    // and the paint disagree.
    EXPECT_EQ(pButton->SelectImageCell(), c.nExpectedCell);
    const QImage image = Render(pButton.get());
    const QColor expected = c.nExpectedCell < 0 ? kFill : kCellColors[c.nExpectedCell];
    // (1, 1) and (9, 7) are the first and last pixels of the 10 x 8 cell.
    EXPECT_TRUE(SameRgb(image.pixel(1, 1), expected)) << "pixel " << std::hex << image.pixel(1, 1);
    EXPECT_TRUE(SameRgb(image.pixel(kCellWidth - 1, kCellHeight - 1), expected));
    // The cell keeps its natural size in the top-left corner; the rest of the button is the fill.
    EXPECT_TRUE(SameRgb(image.pixel(kCellWidth + 2, 2), kFill));
    // (12, 2) lies right of the cell and (2, 10) below it; both must be fill, which shows the cell
    // is not stretched to the 20 x 12 button.
    EXPECT_TRUE(SameRgb(image.pixel(2, kCellHeight + 2), kFill));
}

INSTANTIATE_TEST_SUITE_P(Strips, ButtonCellTest, ::testing::ValuesIn(kCellCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

// Leaving must clear hover and bring cell 0 back; entering alone must select cell 1 of the 4-cell
// strip.
TEST_F(ButtonFixture, HoverFollowsEnterAndLeave) {
    auto pButton = MakeSkinnedButton(Kind::Standard, 4);
    SendEnter(pButton.get());
    EXPECT_EQ(pButton->m_bHover, 1);
    EXPECT_TRUE(SameRgb(Render(pButton.get()).pixel(1, 1), kCellColors[1]));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pButton.get(), &leave);
    EXPECT_EQ(pButton->m_bHover, 0);
    EXPECT_TRUE(SameRgb(Render(pButton.get()).pixel(1, 1), kCellColors[0]));
}

struct CheckValueCase {
    const char* pszName;
    int nValue;
    int nExpected;
};

// Only 1 and 2 count as checked, and 2 reads back as 1; 0, 3 and -1 all read back as unchecked.
const CheckValueCase kCheckValueCases[] = {
    {"Zero", 0, 0}, {"One", 1, 1}, {"Indeterminate", 2, 1}, {"Three", 3, 0}, {"Negative", -1, 0},
};

class CheckValueTest : public ::testing::TestWithParam<CheckValueCase> {};

TEST_P(CheckValueTest, OneOrTwoCheckAnythingElseUnchecks) {
    CStandardButton button;
    // The button starts checked, so an input that unchecks it shows up as a change from 1 to 0.
    button.setCheck(1);
    button.setCheck(GetParam().nValue);
    EXPECT_EQ(button.check(), GetParam().nExpected);
}

INSTANTIATE_TEST_SUITE_P(Values, CheckValueTest, ::testing::ValuesIn(kCheckValueCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

// Caption placement: the caption's ink is compared between renders, so font details cancel out.
class ButtonCaptionTest : public ::testing::Test {
protected:
    // The button is 79 x 23, the size the caption tests draw in.
    static constexpr int kWidth = 79;
    static constexpr int kHeight = 23;

    // Draws "Log In" in black on a white fill and returns the bounds of its ink. Tests compare
    // these rectangles between renders, so the exact glyph shapes drop out.
    static QRect CaptionInk(Kind kind, int nOffsetX, int nOffsetY, bool bPressed) {
        auto pButton = MakeButton(kind);
        pButton->m_nPaintMode = PaintFill;
        pButton->SetFillColor(0x00FFFFFF);
        pButton->SetCaption(QStringLiteral("Log In"), nOffsetX, nOffsetY);
        pButton->SetCaptionFont(QStringLiteral("DejaVu Sans"), 12);
        pButton->SetCaptionColor(0x00000000);
        pButton->resize(kWidth, kHeight);
        pButton->setDown(bPressed);
        const QImage image = Render(pButton.get());
        return InkBounds(image, kFill, image.rect());
    }
};

TEST_F(ButtonCaptionTest, ZeroOffsetCentresOnThatAxis) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    // The expected centring offsets come from the text's bounding box, truncated to whole pixels
    // and halved. Passing these offsets explicitly must give the same ink as passing zero.
    const QSizeF extent = QFontMetricsF(font).boundingRect(QRectF(), 0, QStringLiteral("Log In")).size();
    const int nCentreX = (kWidth - static_cast<int>(extent.width())) / 2;
    const int nCentreY = (kHeight - static_cast<int>(extent.height())) / 2;

    const QRect rcCentred = CaptionInk(Kind::Standard, 0, 0, false);
    ASSERT_FALSE(rcCentred.isEmpty());
    EXPECT_EQ(rcCentred, CaptionInk(Kind::Standard, nCentreX, nCentreY, false));
    // The left and right margins of the centred ink may differ by at most 3 pixels.
    EXPECT_LE(std::abs(rcCentred.left() - (kWidth - 1 - rcCentred.right())), 3);
    // Only the zero axis is centred: an x offset of 5 keeps the vertical centring.
    EXPECT_EQ(CaptionInk(Kind::Standard, 5, 0, false), CaptionInk(Kind::Standard, 5, nCentreY, false));
}

TEST_F(ButtonCaptionTest, OffsetPlacesTheCaption) {
    // Moving the offset from (1, 1) to (9, 6) must move the ink by exactly (8, 5), so the offset
    // acts as a plain translation.
    const QRect rcNear = CaptionInk(Kind::Standard, 1, 1, false);
    const QRect rcFar = CaptionInk(Kind::Standard, 9, 6, false);
    ASSERT_FALSE(rcNear.isEmpty());
    EXPECT_EQ(rcFar, rcNear.translated(8, 5));
    // At an offset of 1 the ink must start within 3 pixels of the left edge, so a nonzero x offset
    // is not centred.
    EXPECT_LE(rcNear.left(), 3);
}

struct PressShiftCase {
    const char* pszName;
    Kind kind;
    int nOffsetX;
    int nOffsetY;
    QPoint ptShift;
};

// A pressed standard or radio caption moves by (1, 1), whether centred or at an offset; a check
// box caption stays put.
const PressShiftCase kPressShiftCases[] = {
    {"StandardCentred", Kind::Standard, 0, 0, QPoint(1, 1)},
    {"StandardAtOffset", Kind::Standard, 0, 6, QPoint(1, 1)},
    {"RadioAtOffset", Kind::Radio, 4, 3, QPoint(1, 1)},
    {"CheckBoxStays", Kind::CheckBox, 4, 3, QPoint(0, 0)},
};

class ButtonPressShiftTest : public ButtonCaptionTest,
                             public ::testing::WithParamInterface<PressShiftCase> {};

TEST_P(ButtonPressShiftTest, PressedCaptionMovesDownRightByOne) {
    const PressShiftCase& c = GetParam();
    const QRect rcUp = CaptionInk(c.kind, c.nOffsetX, c.nOffsetY, false);
    ASSERT_FALSE(rcUp.isEmpty());
    EXPECT_EQ(CaptionInk(c.kind, c.nOffsetX, c.nOffsetY, true), rcUp.translated(c.ptShift));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ButtonPressShiftTest, ::testing::ValuesIn(kPressShiftCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

// Layout offsets at the ends of int's range, pressed or not: the press shift must not overflow
// (the sanitizer tree runs these too), and a caption that far out shows nowhere.
struct FarCaptionCase {
    const char* pszName;
    Kind kind;
    int nOffsetX;
    int nOffsetY;
    bool bPressed;
};

// Offsets at INT_MAX and INT_MIN, pressed and unpressed, for all three kinds; every case expects
// no ink anywhere on the button.
const FarCaptionCase kFarCaptionCases[] = {
    {"PressedAtIntMax", Kind::Standard, INT_MAX, INT_MAX, true},
    {"RadioPressedAtIntMax", Kind::Radio, INT_MAX, 3, true},
    {"UpAtIntMax", Kind::Standard, INT_MAX, INT_MAX, false},
    {"PressedAtIntMin", Kind::Standard, INT_MIN, INT_MIN, true},
    {"CheckBoxAtIntMin", Kind::CheckBox, INT_MIN, 3, true},
};

class ButtonFarCaptionTest : public ButtonCaptionTest,
                             public ::testing::WithParamInterface<FarCaptionCase> {};

TEST_P(ButtonFarCaptionTest, ShowsNoCaption) {
    const FarCaptionCase& c = GetParam();
    EXPECT_TRUE(CaptionInk(c.kind, c.nOffsetX, c.nOffsetY, c.bPressed).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Offsets, ButtonFarCaptionTest, ::testing::ValuesIn(kFarCaptionCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

TEST(ButtonCaption, NoCaptionOrNoFontDrawsNoText) {
    CStandardButton button;
    button.m_nPaintMode = PaintFill;
    button.SetFillColor(0x00FFFFFF);
    button.SetCaption(QStringLiteral("Log In"), 0, 0);
    // A font size of 0 must suppress the caption even though the text is set.
    button.SetCaptionFont(QStringLiteral("DejaVu Sans"), 0); // no usable font
    button.resize(79, 23);
    const QImage image = Render(&button);
    EXPECT_TRUE(InkBounds(image, kFill, image.rect()).isEmpty());
}

// Clicks: what the parent is told, and the state it finds when it is told.
class ButtonClickTest : public ::testing::Test {
protected:
    // The parent owns each button, and SetDlgCtrlID gives the id that commandClicked carries.
    template <typename T> T* AddButton(int nCtrlID, QRect rc) {
        auto* pButton = new T(&m_parent);
        SetDlgCtrlID(pButton, nCtrlID);
        pButton->setGeometry(rc);
        return pButton;
    }
    void SetUp() override {
        m_parent.resize(300, 100);
        // The parent is shown so that QTest's clicks are delivered to its buttons.
        m_parent.show();
    }
    QWidget m_parent;
};

TEST_F(ButtonClickTest, StandardAndDriftButtonsReportTheirId) {
    auto* pStandard = AddButton<CStandardButton>(2107, QRect(0, 0, 50, 20));
    auto* pDrift = AddButton<CDriftButton>(2110, QRect(60, 0, 50, 20));
    QSignalSpy standardSpy(pStandard, &CBasicButton::commandClicked);
    QSignalSpy driftSpy(pDrift, &CBasicButton::commandClicked);
    QTest::mouseClick(pStandard, Qt::LeftButton);
    QTest::mouseClick(pDrift, Qt::LeftButton);
    ASSERT_EQ(standardSpy.count(), 1);
    EXPECT_EQ(standardSpy.at(0).at(0).toInt(), 2107);
    ASSERT_EQ(driftSpy.count(), 1);
    EXPECT_EQ(driftSpy.at(0).at(0).toInt(), 2110);
}

TEST_F(ButtonClickTest, CheckBoxTogglesBeforeItReports) {
    auto* pCheck = AddButton<CCheckBoxButton>(3001, QRect(0, 0, 50, 20));
    QVector<int> seenStates;
    // The handler reads the check state while the signal is being delivered, so the recorded
    // values show whether the toggle happened before the report.
    QObject::connect(pCheck, &CBasicButton::commandClicked, [&](int nCtrlID) {
        EXPECT_EQ(nCtrlID, 3001);
        seenStates.push_back(pCheck->check());
    });
    QTest::mouseClick(pCheck, Qt::LeftButton);
    QTest::mouseClick(pCheck, Qt::LeftButton);
    // The first click reports 1 and the second reports 0, so the state is always flipped before
    // the signal.
    EXPECT_EQ(seenStates, (QVector<int>{1, 0}));
    EXPECT_EQ(pCheck->check(), 0);
}

TEST_F(ButtonClickTest, RadioChecksItselfAndUnchecksItsSiblings) {
    auto* pRadio = AddButton<CRadioBoxButton>(3002, QRect(0, 0, 50, 20));
    auto* pOtherRadio = AddButton<CRadioBoxButton>(3003, QRect(60, 0, 50, 20));
    auto* pCheck = AddButton<CCheckBoxButton>(3004, QRect(120, 0, 50, 20));
    QWidget elsewhere;
    // This radio has a different parent; its check state must survive the click.
    auto* pForeign = new CRadioBoxButton(&elsewhere);
    pOtherRadio->setCheck(1);
    pCheck->setCheck(1);
    pForeign->setCheck(1);
    // A radio reports through radioChecked; the second spy confirms it does not also send
    // commandClicked.
    QSignalSpy radioSpy(pRadio, &CBasicButton::radioChecked);
    QSignalSpy commandSpy(pRadio, &CBasicButton::commandClicked);

    QTest::mouseClick(pRadio, Qt::LeftButton);

    EXPECT_EQ(pRadio->check(), 1);
    EXPECT_EQ(pOtherRadio->check(), 0);
    // The sibling check box is cleared as well, so the group is every button under the same
    // parent, not only the radios.
    EXPECT_EQ(pCheck->check(), 0);
    EXPECT_EQ(pForeign->check(), 1) << "a button of another parent is not in the group";
    ASSERT_EQ(radioSpy.count(), 1);
    EXPECT_EQ(radioSpy.at(0).at(0).toInt(), 3002);
    EXPECT_EQ(commandSpy.count(), 0);
}

// Id 0 still checks the radio and clears its sibling, but no radioChecked is sent.
TEST_F(ButtonClickTest, RadioWithIdZeroChangesStateButReportsNothing) {
    auto* pRadio = AddButton<CRadioBoxButton>(0, QRect(0, 0, 50, 20));
    auto* pOther = AddButton<CRadioBoxButton>(3003, QRect(60, 0, 50, 20));
    pOther->setCheck(1);
    QSignalSpy radioSpy(pRadio, &CBasicButton::radioChecked);
    QTest::mouseClick(pRadio, Qt::LeftButton);
    EXPECT_EQ(pRadio->check(), 1);
    EXPECT_EQ(pOther->check(), 0);
    EXPECT_EQ(radioSpy.count(), 0);
}

TEST_F(ButtonClickTest, DisabledButtonReportsNothing) {
    auto* pButton = AddButton<CStandardButton>(2108, QRect(0, 0, 50, 20));
    pButton->setEnabled(false);
    QSignalSpy spy(pButton, &CBasicButton::commandClicked);
    QTest::mouseClick(pButton, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 0);
}

// Each of the three kinds shows the pointing-hand cursor from construction on.
TEST(ButtonCursor, EverySkinnedButtonShowsTheHand) {
    for (Kind kind : {Kind::Standard, Kind::Radio, Kind::CheckBox}) {
        EXPECT_EQ(MakeButton(kind)->cursor().shape(), Qt::PointingHandCursor);
    }
}

} // namespace

namespace {

/// A skinned button of the shipped English layout, on its dialog's background as the window shows it.
struct FocusMarkCase {
    // Ids of buttons in dialog 201 of the shipped English layout, each checked on its own
    // background.
    const char* pszName;
    int nCtrlID;
};

const FocusMarkCase kFocusMarkCases[] = {
    {"Close", 2103},
    {"LogIn", 2107},
    {"Refresh", 2108},
    {"MyStorage", 2109},
};

/// Known sRGB luminances and contrasts (black on white 21:1, #777777 on white 4.48:1): the focus
/// mark's choice of colour and these tests' own measure of it rest on them.
struct ContrastCase {
    QRgb clr;
    double dLuminance;
    double dContrastOnWhite;
};

// The values follow sRGB relative luminance and the ratio (lighter + 0.05) / (darker + 0.05). For
// example, black on white gives 1.05 / 0.05 = 21, #777777 gives 1.05 / 0.2345 = 4.48, red gives
// 1.05 / 0.2626 = 4.0, and blue gives 1.05 / 0.1222 = 8.59.
const ContrastCase kContrastCases[] = {
    {qRgb(0, 0, 0), 0.0, 21.0},
    {qRgb(255, 255, 255), 1.0, 1.0},
    {qRgb(0x77, 0x77, 0x77), 0.1845, 4.48},
    {qRgb(0x80, 0x80, 0x80), 0.2159, 3.95},
    {qRgb(255, 0, 0), 0.2126, 4.0},
    {qRgb(0, 0, 255), 0.0722, 8.59},
};

TEST(ButtonContrast, LuminanceAndContrastMatchTheKnownValues) {
    for (const ContrastCase& c : kContrastCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.clr);
        EXPECT_NEAR(RelativeLuminance(c.clr), c.dLuminance, 0.0005);
        EXPECT_NEAR(ContrastRatio(RelativeLuminance(c.clr), 1.0), c.dContrastOnWhite, 0.005);
        // Swapping the two luminances must give the same ratio.
        EXPECT_DOUBLE_EQ(ContrastRatio(1.0, RelativeLuminance(c.clr)),
                         ContrastRatio(RelativeLuminance(c.clr), 1.0))
            << "either order";
    }
}

/// Sum of the channel differences of two decoded pixels.
int Distance(QRgb a, QRgb b) {
    // Manhattan distance over red, green and blue; alpha is ignored.
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

class ButtonFocusMarkTest : public ::testing::TestWithParam<FocusMarkCase> {
protected:
    void SetUp() override {
        // The layout path is read below the scoped root that WriteShippedSkin fills, so the test
        // never touches the real data folder.
        ASSERT_TRUE(WriteShippedSkin(m_root));
        m_dlg.LoadLayout(QStringLiteral("/KIRUNSearchTools/WndLayoutInfo.xml"), 201,
                         QStringLiteral("Standard"));
        m_dlg.show();
        m_dlg.activateWindow();
        // Focus and Tab presses need the dialog to be the active window; the test stops here if it
        // never becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg));
        m_pButton = qobject_cast<CBasicButton*>(m_dlg.FindButtonCtrl(GetParam().nCtrlID));
        ASSERT_NE(m_pButton, nullptr);
    }

    ScopedDataRoot m_root;
    FactoryDialog m_dlg;
    CBasicButton* m_pButton = nullptr;
};

TEST_P(ButtonFocusMarkTest, KeyboardFocusDrawsARingThatStandsOutInTheSkinsColours) {
    // Up to 12 summed channel steps count as the same colour, which absorbs small differences
    // between renders.
    constexpr int kTolerance = 12; // decoded pixels, summed over the channels
    const QImage plain = Render(m_pButton);
    // Focus given by mouse reason must leave the button looking exactly as it did unfocused.
    m_pButton->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(m_pButton->hasFocus());
    const QImage clicked = Render(m_pButton);
    // Tab around the dialog until it reaches the button, as a keyboard user does.
    for (int i = 0; i < 20 && !(m_pButton->hasFocus() && m_dlg.testAttribute(Qt::WA_KeyboardFocusChange));
         ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The loop above gives up after 20 presses; this check fails if keyboard focus never reached
    // the button.
    ASSERT_TRUE(m_pButton->hasFocus());
    const QImage focused = Render(m_pButton);
    ASSERT_EQ(plain.size(), m_pButton->size());
    ASSERT_EQ(focused.size(), plain.size());

    const int w = plain.width();
    const int h = plain.height();
    // The ring is 2 pixels wide when both sides are at least 16, otherwise 1; for example, 40 x 20
    // gets 2 and 11 x 11 gets 1.
    const int nRing = std::min(w, h) >= 16 ? 2 : 1;
    const QRect rcInside = plain.rect().adjusted(nRing, nRing, -nRing, -nRing);
    // The mark may only use colours the skin already has; the tolerance allows for small rendering
    // differences.
    const QRgb kSkinColours[] = {qRgb(244, 245, 247), qRgb(126, 157, 185), qRgb(255, 255, 255)};
    int nRingPixels = 0;
    int nChanged = 0;
    double dFace = 0;
    double dMark = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_LE(Distance(clicked.pixel(x, y), plain.pixel(x, y)), kTolerance)
                << "a mouse user sees no mark";
            if (rcInside.contains(x, y)) {
                EXPECT_LE(Distance(focused.pixel(x, y), plain.pixel(x, y)), kTolerance)
                    << "inside the ring the face shows as before";
                continue;
            }
            ++nRingPixels;
            // A ring pixel counts as changed only if it differs from the unfocused face by more
            // than the tolerance.
            nChanged += Distance(focused.pixel(x, y), plain.pixel(x, y)) > kTolerance;
            dFace += RelativeLuminance(plain.pixel(x, y));
            dMark += RelativeLuminance(focused.pixel(x, y));
            const bool bSkinColour =
                std::any_of(std::begin(kSkinColours), std::end(kSkinColours),
                            [&](QRgb clr) { return Distance(focused.pixel(x, y), clr) <= kTolerance; });
            EXPECT_TRUE(bSkinColour) << "the mark is drawn in one of the skin's colours";
        }
    }
    // For example, a 40 x 20 button with a 2-pixel ring has 800 - 36 x 16 = 224 ring pixels; the
    // assert checks that the loop visited exactly that band.
    ASSERT_EQ(nRingPixels, w * h - rcInside.width() * rcInside.height());
    // Nearly the whole ring differs from the face it covers...
    EXPECT_GE(nChanged * 10, nRingPixels * 9) << nChanged << " of " << nRingPixels;
    // ... and by at least the 3:1 contrast a control's focus mark needs to be seen.
    dFace /= nRingPixels;
    dMark /= nRingPixels;
    // The contrast is taken between the average luminance of the ring before focus and after, not
    // pixel by pixel.
    EXPECT_GE(ContrastRatio(dFace, dMark), 3.0);
}

/// A skin whose every colour is the face's own grey: the mark falls back to black or white.
TEST(ButtonFocusMark, StandsOutAlsoWhereNoSkinColourWould) {
    QWidget parent;
    parent.resize(60, 40);
    CStandardButton button(&parent);
    button.m_nPaintMode = PaintFill;
    // Face, border and caption are all #808080, so no skin colour can stand out. Grey's luminance
    // of 0.2159 gives 5.3:1 against black and 3.95:1 against white, so either fallback clears 3:1.
    button.SetFillColor(0x808080);
    button.SetBorderColor(0x808080);
    button.SetCaptionColor(0x808080);
    button.setGeometry(10, 10, 40, 20);
    parent.show();
    parent.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    const QImage plain = Render(&button);
    // The button is the parent's only child, so one Tab press from the parent must give it
    // keyboard focus.
    QTest::keyClick(&parent, Qt::Key_Tab);
    ASSERT_TRUE(button.hasFocus());
    const QImage focused = Render(&button);
    ASSERT_EQ(Distance(plain.pixel(20, 10), qRgb(128, 128, 128)), 0) << "the face is the skin's grey";
    // Corners, edge midpoints and (1, 1), which is still inside the 2-pixel ring of a 40 x 20
    // button, must all be pure black or pure white.
    for (const QPoint& pt : {QPoint(0, 0), QPoint(1, 1), QPoint(39, 19), QPoint(20, 0), QPoint(0, 10)}) {
        const QRgb px = focused.pixel(pt);
        EXPECT_TRUE(Distance(px, qRgb(0, 0, 0)) == 0 || Distance(px, qRgb(255, 255, 255)) == 0)
            << pt.x() << "," << pt.y();
        const double dFace = RelativeLuminance(plain.pixel(pt));
        const double dMark = RelativeLuminance(px);
        EXPECT_GE(ContrastRatio(dFace, dMark), 3.0);
    }
    // (20, 10) is the centre, inside the ring, and must be unchanged to the pixel.
    EXPECT_EQ(Distance(focused.pixel(20, 10), plain.pixel(20, 10)), 0) << "inside the ring the face shows";
}

INSTANTIATE_TEST_SUITE_P(ShippedSkin, ButtonFocusMarkTest, ::testing::ValuesIn(kFocusMarkCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

struct ClickTargetCase {
    const char* pszName;
    QPoint pt;       ///< clicked, in the parent's coordinates
    bool bAvailable; ///< the button can be pressed
    bool bClicks;
};

class ClickTargetTest : public ::testing::TestWithParam<ClickTargetCase> {};

// An 11 x 11 button at (300, 10), as the close button stands: its 24 x 24 target spans 294..317
// across and 4..27 down.
TEST_P(ClickTargetTest, ClicksRoundASmallButtonPressItWithinTheTarget) {
    const ClickTargetCase& param = GetParam();
    QWidget parent;
    parent.resize(328, 60);
    CStandardButton button(&parent);
    button.setGeometry(300, 10, 11, 11);
    // A title beside the button, made after it and over part of its target, as the layout has one.
    QWidget title(&parent);
    // The title covers x 30..299 and y 4..28. It overlaps target columns 294..299 and, being made
    // later, lies above the button.
    title.setGeometry(30, 4, 270, 25);
    // The target is parented to the button, and its rectangle is read in the parent's coordinates.
    auto* pTarget = new CClickTarget(&button);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    EXPECT_EQ(pTarget->TargetRect(), QRect(294, 4, 24, 24));
    // The target must refuse clicks while the button is not available.
    button.SetAvailable(param.bAvailable);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    // Whatever is there takes the click, the parent itself when no child is.
    QWidget* pHit = parent.childAt(param.pt) ? parent.childAt(param.pt) : &parent;
    // The click is sent to whichever widget is under the point, in that widget's own coordinates,
    // so it travels the same path a real click would.
    QTest::mouseClick(pHit, Qt::LeftButton, Qt::NoModifier, pHit->mapFrom(&parent, param.pt));
    EXPECT_EQ(clicks.count(), param.bClicks ? 1 : 0);
}

// Opposite corners (294, 4) and (317, 27) are inside the target; x 293 and y 28 are one pixel
// outside it. The corner over the title must press the button; the same corner on an unavailable
// button must not.
const ClickTargetCase kClickTargetCases[] = {
    {"TopLeftCornerOverTheTitle", QPoint(294, 4), true, true},
    {"BottomRightCorner", QPoint(317, 27), true, true},
    {"OnTheButton", QPoint(305, 15), true, true},
    {"JustLeftOfTheTarget", QPoint(293, 15), true, false},
    {"JustBelowTheTarget", QPoint(305, 28), true, false},
    {"CornerOfAGreyedButton", QPoint(294, 4), false, false},
};

INSTANTIATE_TEST_SUITE_P(Points, ClickTargetTest, ::testing::ValuesIn(kClickTargetCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

TEST(ClickTargetFollowTest, TheTargetFollowsTheButtonDrawsNothingAndGoesWithIt) {
    QWidget parent;
    parent.resize(200, 100);
    // A solid blue parent makes any paint by the target show up as a change in the grab.
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(10, 120, 200));
    parent.setPalette(palette);
    auto* pButton = new CStandardButton(&parent);
    pButton->setGeometry(20, 20, 40, 30);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const QImage before = parent.grab().toImage();
    QPointer<CClickTarget> pTarget = new CClickTarget(pButton, 24);
    // A 40 x 30 button is already larger than 24 x 24 on both axes, so the target is the button's
    // own rectangle.
    EXPECT_EQ(pTarget->TargetRect(), pButton->geometry()) << "never smaller than the button";
    EXPECT_EQ(parent.grab().toImage(), before) << "nothing drawn";
    // After the button shrinks to 10 x 10 at (100, 50), the target grows back to 24 x 24 around
    // the same centre.
    pButton->setGeometry(100, 50, 10, 10);
    EXPECT_EQ(pTarget->TargetRect().center(), pButton->geometry().center());
    EXPECT_EQ(pTarget->TargetRect().size(), QSize(24, 24));
    pButton->hide();
    EXPECT_TRUE(pTarget->isHidden());
    delete pButton;
    // Pending events and deferred deletions are flushed before the check, so a target removed
    // through deleteLater also counts as gone.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pTarget.isNull());
}

} // namespace
