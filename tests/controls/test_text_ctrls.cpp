// Text and image controls: wrapped text from the right origin, image cells at natural size, and
// the measured extent of a text.
#include "control_test_util.h"
#include "controls/text_ctrls.h"

#include <QFontMetricsF>
#include <QPainter>
#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

// Renders CShowTextCtrl, CShowTextImageCtrl and CShowImageCtrl on a white fill and compares them
// with images drawn separately through QPainter, or checks ink bounds and single pixels.
// SetUpCaption gives each text control the same fill, font, colour and caption offsets, and
// ExpectedText draws the reference wrapped from the expected origin. Tables cover caption offsets
// up to int's limits and MeasureTextExtent's width and height, including saturation at those
// limits. kFill is the white that SetUpCaption's fill colour produces, against which ink is found.
const QColor kFill(255, 255, 255);
const QString kLongText = QStringLiteral("Searching new devices please wait a little longer");

// Same family and pixel size as the controls' caption font, so the references and measurements use
// the same metrics.
QFont TestFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    return font;
}

// Black text on the white fill, matching the pen ExpectedText uses.
void SetUpCaption(CBasicCtrl& ctrl, const QString& strText, int nOffsetX, int nOffsetY) {
    ctrl.m_nPaintMode = PaintFill;
    ctrl.SetFillColor(0x00FFFFFF);
    ctrl.SetCaption(strText, nOffsetX, nOffsetY);
    ctrl.SetCaptionFont(QStringLiteral("DejaVu Sans"), 12);
    ctrl.SetCaptionColor(0x00000000);
}

/// What the control should show: the text drawn independently from `origin`, wrapped at `nWrapWidth`.
QImage ExpectedText(QSize size, const QString& strText, QPoint origin, int nWrapWidth) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(kFill);
    QPainter painter(&image);
    painter.setFont(TestFont());
    painter.setPen(Qt::black);
    painter.drawText(QRectF(origin, QSizeF(nWrapWidth, 1000)), Qt::TextWordWrap, strText);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

enum class TextKind { Text, TextImage };

struct WrapCase {
    const char* pszName;
    TextKind kind;
    int nOffsetX;
    int nOffsetY;
    QPoint ptOrigin;
};

// The table expects -1 to mean 1 on its axis, each axis on its own, and every other offset to be
// used as given.
const WrapCase kWrapCases[] = {
    {"Text_ListCaptionOffset", TextKind::Text, 13, 2, QPoint(13, 2)},
    {"Text_MinusOneMeansOne", TextKind::Text, -1, -1, QPoint(1, 1)},
    {"Text_ZeroIsTheCorner", TextKind::Text, 0, 0, QPoint(0, 0)},
    {"Text_MinusOneOnlyOnY", TextKind::Text, 7, -1, QPoint(7, 1)},
    {"TextImage_StatusLineOffset", TextKind::TextImage, 15, 1, QPoint(15, 1)},
    {"TextImage_MinusOneMeansOne", TextKind::TextImage, -1, -1, QPoint(1, 1)},
};

class TextWrapTest : public ::testing::TestWithParam<WrapCase> {};

// Wrap width 160 - 2 * x keeps a right margin as wide as the left one: for x 13 the text wraps at
// 134 pixels.
TEST_P(TextWrapTest, WrapsAtClientWidthLessTwiceTheOriginNeverCentred) {
    const WrapCase& c = GetParam();
    std::unique_ptr<CBasicCtrl> pCtrl;
    if (c.kind == TextKind::Text) {
        pCtrl = std::make_unique<CShowTextCtrl>();
    } else {
        pCtrl = std::make_unique<CShowTextImageCtrl>();
    }
    SetUpCaption(*pCtrl, kLongText, c.nOffsetX, c.nOffsetY);
    pCtrl->resize(160, 60);

    const QImage image = Render(pCtrl.get());
    const QRect rcInk = InkBounds(image, kFill, image.rect());
    ASSERT_FALSE(rcInk.isEmpty());
    EXPECT_GT(rcInk.height(), QFontMetricsF(TestFont()).height()) << "the text wraps onto more lines";
    EXPECT_LE(rcInk.right(), 160 - c.ptOrigin.x());
    EXPECT_EQ(image, ExpectedText(QSize(160, 60), kLongText, c.ptOrigin, 160 - 2 * c.ptOrigin.x()));
}

INSTANTIATE_TEST_SUITE_P(Offsets, TextWrapTest, ::testing::ValuesIn(kWrapCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

// Layout offsets anywhere in int's range: twice the offset, or the offset plus the text, must not
// overflow (the sanitizer tree runs these too); a caption that far out shows nowhere.
struct FarOffsetCase {
    const char* pszName;
    TextKind kind;
    int nOffsetX;
    int nOffsetY;
};

// INT_MAX / 2 + 1 doubled passes INT_MAX, and INT_MIN / 2 - 1 doubled passes INT_MIN.
const FarOffsetCase kFarOffsetCases[] = {
    {"Text_IntMax", TextKind::Text, INT_MAX, INT_MAX},
    {"Text_IntMin", TextKind::Text, INT_MIN, INT_MIN},
    {"Text_TwiceOverflowsRight", TextKind::Text, INT_MAX / 2 + 1, 3},
    {"Text_TwiceOverflowsLeft", TextKind::Text, INT_MIN / 2 - 1, 3},
    {"TextImage_IntMax", TextKind::TextImage, INT_MAX, 0},
    {"TextImage_IntMin", TextKind::TextImage, INT_MIN, INT_MIN},
};

class FarOffsetTest : public ::testing::TestWithParam<FarOffsetCase> {};

TEST_P(FarOffsetTest, CaptionFarOutsideLeavesOnlyTheFill) {
    const FarOffsetCase& c = GetParam();
    std::unique_ptr<CBasicCtrl> pCtrl;
    if (c.kind == TextKind::Text) {
        pCtrl = std::make_unique<CShowTextCtrl>();
    } else {
        pCtrl = std::make_unique<CShowTextImageCtrl>();
    }
    SetUpCaption(*pCtrl, kLongText, c.nOffsetX, c.nOffsetY);
    pCtrl->resize(160, 60);
    const QImage image = Render(pCtrl.get());
    EXPECT_TRUE(InkBounds(image, kFill, image.rect()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Offsets, FarOffsetTest, ::testing::ValuesIn(kFarOffsetCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

// A 60 x 20 control: the text wraps at 60 pixels and every line past 20 pixels is cut off, as in
// the reference of the same size.
TEST(TextCtrl, LinesBelowTheClientAreaAreCutOff) {
    CShowTextCtrl ctrl;
    SetUpCaption(ctrl, kLongText, 0, 0);
    ctrl.resize(60, 20);
    const QImage image = Render(&ctrl);
    EXPECT_EQ(image.size(), QSize(60, 20));
    EXPECT_EQ(image, ExpectedText(QSize(60, 20), kLongText, QPoint(0, 0), 60));
}

// No caption, then a caption with a size-0 font: either way only the fill shows.
TEST(TextCtrl, WithoutCaptionOrFontOnlyTheFrameLayersShow) {
    CShowTextCtrl noText;
    noText.m_nPaintMode = PaintFill;
    noText.SetFillColor(0x00FFFFFF);
    noText.resize(80, 20);
    QImage image = Render(&noText);
    EXPECT_TRUE(InkBounds(image, kFill, image.rect()).isEmpty());

    CShowTextCtrl noFont;
    SetUpCaption(noFont, QStringLiteral("Device List"), 0, 0);
    noFont.SetCaptionFont(QStringLiteral("DejaVu Sans"), 0);
    noFont.resize(80, 20);
    image = Render(&noFont);
    EXPECT_TRUE(InkBounds(image, kFill, image.rect()).isEmpty());
}

// The reference draws "<b>x</b>" through QPainter::drawText, which takes it as plain characters,
// so the control must not show it as bold markup.
TEST(TextCtrl, LayoutTextIsNeverMarkup) {
    CShowTextCtrl ctrl;
    SetUpCaption(ctrl, QStringLiteral("<b>x</b>"), 0, 0);
    ctrl.resize(120, 20);
    EXPECT_EQ(Render(&ctrl), ExpectedText(QSize(120, 20), QStringLiteral("<b>x</b>"), QPoint(0, 0), 120));
}

class ImageCellTest : public ::testing::Test {
protected:
    /// A three-cell strip of 6 x 5 cells: red, green, blue.
    QString WriteStrip() {
        const QString strPath = m_root.Path(QStringLiteral("/cells.png"));
        EXPECT_TRUE(SaveImage(MakeStrip({Qt::red, Qt::green, Qt::blue}, 6, 5), strPath));
        return strPath;
    }
    ScopedDataRoot m_root;
};

// Three cells in an 18-pixel strip make cells 6 wide, so only x 0 to 5 and y 0 to 4 are red.
TEST_F(ImageCellTest, ImageCtrlShowsTheFirstCellAtNaturalSize) {
    CShowImageCtrl ctrl;
    ctrl.m_nPaintMode = PaintFill;
    ctrl.SetFillColor(0x00FFFFFF);
    ctrl.LoadImageStrip(WriteStrip(), 3, 0, 0);
    ctrl.resize(20, 10);
    const QImage image = Render(&ctrl);
    EXPECT_TRUE(SameRgb(image.pixel(0, 0), Qt::red));
    EXPECT_TRUE(SameRgb(image.pixel(5, 4), Qt::red));
    EXPECT_TRUE(SameRgb(image.pixel(6, 0), kFill)) << "no second cell, no stretching";
    EXPECT_TRUE(SameRgb(image.pixel(0, 5), kFill));
}

TEST_F(ImageCellTest, TextImageCtrlDrawsTheCellUnderTheText) {
    CShowTextImageCtrl ctrl;
    SetUpCaption(ctrl, QStringLiteral("Searching"), 15, 1);
    ctrl.LoadImageStrip(WriteStrip(), 3, 0, 0);
    ctrl.resize(100, 15);
    const QImage image = Render(&ctrl);
    EXPECT_TRUE(SameRgb(image.pixel(2, 2), Qt::red));
    // The search starts at x 6, right of the 6-wide cell, so only the text is found, no earlier
    // than its 15-pixel offset.
    const QRect rcInk = InkBounds(image, kFill, QRect(6, 0, 94, 15));
    EXPECT_FALSE(rcInk.isEmpty());
    EXPECT_GE(rcInk.left(), 15);
}

// m_image and m_nCellCount are set directly, without LoadImageStrip, so the cell width is left to
// be worked out at paint: an 8-wide strip of 2 cells gives 4.
TEST_F(ImageCellTest, CellCountIsMeasuredAgainWhenTheStripArrivesLate) {
    CShowImageCtrl ctrl;
    ctrl.m_nPaintMode = PaintFill;
    ctrl.SetFillColor(0x00FFFFFF);
    ctrl.m_image.emplace(MakeStrip({Qt::blue, Qt::red}, 4, 4));
    ctrl.m_nCellCount = 2;
    ctrl.resize(10, 10);
    const QImage image = Render(&ctrl);
    EXPECT_EQ(ctrl.m_nCellWidth, 4);
    EXPECT_TRUE(SameRgb(image.pixel(3, 3), Qt::blue));
    EXPECT_TRUE(SameRgb(image.pixel(4, 0), kFill));
}

// The expected width is 2 * x + the wrapped text's width + 1, truncated, and the height is y + the
// text's height, with wrapping at 250 - 2 * x: 210 pixels for LongWrapsNarrower.
struct ExtentCase {
    const char* pszName;
    QString strText;
    int nOffsetX;
    int nOffsetY;
};

const ExtentCase kExtentCases[] = {
    {"ShortAtCorner", QStringLiteral("Host"), 0, 0},
    {"ShortWithOffsets", QStringLiteral("Host"), 5, 3},
    {"LongWraps", kLongText + QStringLiteral(" ") + kLongText, 0, 0},
    {"LongWrapsNarrower", kLongText + QStringLiteral(" ") + kLongText, 20, 2},
};

class MeasureTextExtentTest : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(MeasureTextExtentTest, OffsetsPlusTheTextWrappedAt250LessTwiceX) {
    const ExtentCase& c = GetParam();
    CShowTextCtrl ctrl;
    SetUpCaption(ctrl, c.strText, c.nOffsetX, c.nOffsetY);
    const QSizeF measured = QFontMetricsF(TestFont())
                                .boundingRect(QRectF(c.nOffsetX, c.nOffsetY, 250 - 2 * c.nOffsetX, 0),
                                              Qt::TextWordWrap, c.strText)
                                .size();
    const QSize extent = ctrl.MeasureTextExtent();
    EXPECT_EQ(extent.width(), static_cast<int>(2 * c.nOffsetX + measured.width() + 1.0));
    EXPECT_EQ(extent.height(), static_cast<int>(c.nOffsetY + measured.height()));
    // Whatever the text, the width never passes the 250-pixel layout plus the one-pixel allowance.
    EXPECT_LE(extent.width(), 251);
}

INSTANTIATE_TEST_SUITE_P(Texts, MeasureTextExtentTest, ::testing::ValuesIn(kExtentCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

// Clamped sums: twice INT_MAX / 2 + 1 gives INT_MAX and twice INT_MIN / 2 - 100 gives INT_MIN,
// while INT_MIN + the text's height still fits an int and stays exact.
struct FarExtentCase {
    const char* pszName;
    int nOffsetX;
    int nOffsetY;
    int nExpectedWidth;  ///< 0: the exact sum, which fits an int
    int nExpectedHeight; ///< 0: the exact sum, which fits an int
};

const FarExtentCase kFarExtentCases[] = {
    {"TwiceXPastIntMax", INT_MAX / 2 + 1, 0, INT_MAX, 0},
    {"BothAtIntMax", INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    {"BothAtIntMin", INT_MIN, INT_MIN, INT_MIN, 0},
    {"TwiceXPastIntMin", INT_MIN / 2 - 100, 4, INT_MIN, 0},
};

class FarExtentTest : public ::testing::TestWithParam<FarExtentCase> {};

TEST_P(FarExtentTest, SumsBeyondIntSaturateInsteadOfWrapping) {
    const FarExtentCase& c = GetParam();
    CShowTextCtrl ctrl;
    SetUpCaption(ctrl, QStringLiteral("Host"), c.nOffsetX, c.nOffsetY);
    // Far offsets leave no wrap width, or one so wide that the text stays on one line.
    const QSizeF measured =
        QFontMetricsF(TestFont()).boundingRect(QRectF(), 0, QStringLiteral("Host")).size();
    const QSize extent = ctrl.MeasureTextExtent();
    EXPECT_EQ(extent.width(), c.nExpectedWidth != 0
                                  ? c.nExpectedWidth
                                  : static_cast<int>(2.0 * c.nOffsetX + measured.width() + 1.0));
    EXPECT_EQ(extent.height(), c.nExpectedHeight != 0
                                   ? c.nExpectedHeight
                                   : static_cast<int>(static_cast<double>(c.nOffsetY) + measured.height()));
}

INSTANTIATE_TEST_SUITE_P(Offsets, FarExtentTest, ::testing::ValuesIn(kFarExtentCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

// Two copies of kLongText at the 250-pixel layout need at least three line spacings.
TEST(MeasureTextExtent, LongTextTakesSeveralLines) {
    CShowTextCtrl ctrl;
    SetUpCaption(ctrl, kLongText + QStringLiteral(" ") + kLongText, 0, 0);
    EXPECT_GE(ctrl.MeasureTextExtent().height(),
              3 * static_cast<int>(QFontMetricsF(TestFont()).lineSpacing()));
}

} // namespace
