// The control factory: which controls a layout makes, in which order, where, and how configured.
#include "control_test_util.h"
#include "controls/buttons.h"
#include "controls/control_factory.h"
#include "controls/dialogs.h"
#include "controls/list_ctrls.h"
#include "controls/text_ctrls.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <gtest/gtest.h>

#include <set>

namespace {

// Collects the IDs whose control pointer is non-null. An ID that a map keeps with a null control
// is left out, so such an ID counts as missing when the sets are compared.
std::set<int> Keys(const LayoutControlMap& map) {
    std::set<int> keys;
    for (const auto& [nCtrlID, pCtrl] : map) {
        if (pCtrl) {
            keys.insert(nCtrlID);
        }
    }
    return keys;
}

// Each test starts from a dialog whose controls are already built: the shipped skin is written
// under the scoped data root, then section 201 "Standard" of its layout is loaded. The ASSERT
// stops the test before loading if the skin cannot be written.
class EnglishLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteShippedSkin(m_root));
        m_dlg.LoadLayout(QStringLiteral("/KIRUNSearchTools/WndLayoutInfo.xml"), 201,
                         QStringLiteral("Standard"));
    }
    // Declared before m_dlg, so the data root is built first and destroyed after the dialog.
    ScopedDataRoot m_root;
    FactoryDialog m_dlg;
};

// The sets check which map each ID lands in, and ChildIds checks creation order. Buttons come
// first, then statics with 2102 before the lower 2101, then the list. This matches the order of
// the classes, ShowTextCtrl before ShowImageCtrl before ShowTextImageCtrl, and not the order of
// the IDs.
TEST_F(EnglishLayoutTest, NineControlsInTheirMapsInFactoryOrder) {
    EXPECT_EQ(Keys(m_dlg.ButtonMap), (std::set<int>{2103, 2107, 2108, 2109}));
    EXPECT_EQ(Keys(m_dlg.StaticMap), (std::set<int>{2101, 2102, 2104, 2106}));
    EXPECT_EQ(Keys(m_dlg.ListMap), (std::set<int>{2105}));
    EXPECT_EQ(m_dlg.ChildIds(), (QVector<int>{2103, 2107, 2108, 2109, 2102, 2101, 2104, 2106, 2105}));
}

// One expected control: its ID, its layout class name without the leading "C", and its geometry as
// x, y, width and height in dialog coordinates.
struct PlacedCase {
    int nCtrlID;
    const char* pszClass;
    QRect rc;
};

// One row per control of the shipped layout. All rows share the fill and border colours. Only
// 2105, the list, is expected to paint a border.
const PlacedCase kPlacedCases[] = {
    {2101, "ShowImageCtrl", {7, 7, 16, 16}},        {2102, "ShowTextCtrl", {30, 4, 270, 25}},
    {2103, "StandardButton", {300, 10, 11, 11}},    {2104, "ShowTextImageCtrl", {15, 32, 200, 15}},
    {2105, "StandardListCtrl", {10, 50, 308, 141}}, {2106, "ShowTextImageCtrl", {10, 194, 280, 15}},
    {2107, "StandardButton", {18, 210, 79, 23}},    {2108, "StandardButton", {127, 210, 79, 23}},
    {2109, "StandardButton", {228, 210, 79, 23}},
};

// Each parameter runs with a freshly loaded layout, because the fixture's SetUp runs for every
// instance.
class EnglishPlacementTest : public EnglishLayoutTest, public ::testing::WithParamInterface<PlacedCase> {};

TEST_P(EnglishPlacementTest, ControlOfItsClassAtTheLayoutsRectangleAndShown) {
    const PlacedCase& c = GetParam();
    // The case does not say which map holds the control, so the three lookups are tried in turn
    // and the first hit wins.
    QWidget* pCtrl = m_dlg.FindButtonCtrl(c.nCtrlID);
    if (pCtrl == nullptr) {
        pCtrl = m_dlg.FindStaticCtrl(c.nCtrlID);
    }
    if (pCtrl == nullptr) {
        pCtrl = m_dlg.FindListCtrl(c.nCtrlID);
    }
    ASSERT_NE(pCtrl, nullptr);
    EXPECT_EQ(pCtrl->objectName(), QString::fromLatin1(c.pszClass));
    EXPECT_EQ(pCtrl->parentWidget(), &m_dlg);
    EXPECT_EQ(pCtrl->geometry(), c.rc);
    EXPECT_TRUE(pCtrl->isVisibleTo(&m_dlg));
    // The widget class name is "C" followed by the layout class, e.g. "StandardButton" gives
    // "CStandardButton". objectName keeps the bare layout name.
    EXPECT_EQ(QString::fromLatin1(pCtrl->metaObject()->className()), QStringLiteral("C") + c.pszClass);
    // Every created control must derive from CBasicPropertyFrame. A failed cast stops this case
    // before the colour fields are read. The colours are ARGB with the alpha byte at FF.
    auto* pFrame = dynamic_cast<CBasicPropertyFrame*>(pCtrl);
    ASSERT_NE(pFrame, nullptr);
    EXPECT_EQ(pFrame->m_clrFill, 0xFFFFFFFFu);
    EXPECT_EQ(pFrame->m_clrBorder, 0xFF7E9DB9u);
    EXPECT_EQ(pFrame->m_nPaintMode, c.nCtrlID == 2105 ? PaintBorder : PaintParentBackground);
}

// Names each instance after its control ID, e.g. ".../2107", so a failure points at the control.
INSTANTIATE_TEST_SUITE_P(Controls, EnglishPlacementTest, ::testing::ValuesIn(kPlacedCases),
                         [](const auto& paramInfo) { return std::to_string(paramInfo.param.nCtrlID); });

// The log-in button's strip has 4 cells of 79 pixels, and its image height of 23 equals the height
// of its layout rectangle. The caption is drawn 6 pixels down at x 0, in a 12-pixel font.
TEST_F(EnglishLayoutTest, ButtonsCarryStripCaptionFontAndColour) {
    auto* pLogIn = qobject_cast<CStandardButton*>(m_dlg.FindButtonCtrl(2107));
    ASSERT_NE(pLogIn, nullptr);
    EXPECT_EQ(pLogIn->m_nCellCount, 4);
    EXPECT_EQ(pLogIn->m_nCellWidth, 79);
    EXPECT_EQ(pLogIn->m_nImageHeight, 23);
    ASSERT_TRUE(pLogIn->m_strCaption.has_value());
    EXPECT_EQ(*pLogIn->m_strCaption, QStringLiteral("Log In"));
    EXPECT_EQ(pLogIn->m_nCaptionX, 0);
    EXPECT_EQ(pLogIn->m_nCaptionY, 6);
    ASSERT_TRUE(pLogIn->m_captionFont.has_value());
    EXPECT_EQ(pLogIn->m_captionFont->pixelSize(), 12);
    EXPECT_EQ(pLogIn->m_clrCaption, 0xFFF4F5F7u);

    // The close button has no text, yet it still gets its (empty) caption, font and colour.
    auto* pClose = qobject_cast<CStandardButton*>(m_dlg.FindButtonCtrl(2103));
    ASSERT_NE(pClose, nullptr);
    ASSERT_TRUE(pClose->m_strCaption.has_value());
    EXPECT_TRUE(pClose->m_strCaption->isEmpty());
    EXPECT_TRUE(pClose->m_captionFont.has_value());
    EXPECT_EQ(pClose->m_nCellWidth, 11);
}

// Each static class receives only the parts it draws. The image control gets no caption, the text
// control gets no image strip, and the combined control gets both an image width and caption
// offsets.
TEST_F(EnglishLayoutTest, StaticControlsTakeOnlyWhatTheirClassShows) {
    auto* pLogo = qobject_cast<CShowImageCtrl*>(m_dlg.FindStaticCtrl(2101));
    ASSERT_NE(pLogo, nullptr);
    EXPECT_FALSE(pLogo->m_strCaption.has_value()) << "an image control gets no caption";
    EXPECT_EQ(pLogo->m_nImageWidth, 16);

    auto* pTitle = qobject_cast<CShowTextCtrl*>(m_dlg.FindStaticCtrl(2102));
    ASSERT_NE(pTitle, nullptr);
    EXPECT_FALSE(pTitle->m_image.has_value()) << "a text control gets no image strip";
    ASSERT_TRUE(pTitle->m_strCaption.has_value());
    EXPECT_EQ(*pTitle->m_strCaption, QStringLiteral("Vantro Roamdock"));
    EXPECT_EQ(pTitle->m_captionFont->pixelSize(), 21);

    auto* pStatus = qobject_cast<CShowTextImageCtrl*>(m_dlg.FindStaticCtrl(2106));
    ASSERT_NE(pStatus, nullptr);
    EXPECT_EQ(pStatus->m_nImageWidth, 224);
    EXPECT_EQ(pStatus->m_nCaptionX, 15);
    EXPECT_EQ(pStatus->m_nCaptionY, 1);
}

// The device list's font, text colour, header and one-pixel border all come from its layout
// record.
TEST_F(EnglishLayoutTest, DeviceListGetsItsFontTextColourAndBorder) {
    auto* pList = qobject_cast<CStandardListCtrl*>(m_dlg.FindListCtrl(2105));
    ASSERT_NE(pList, nullptr);
    // 13 is the rows' character cell, as the layout means it, not the em.
    const QFontMetricsF metrics(pList->font());
    EXPECT_NEAR(metrics.ascent() + metrics.descent(), 13.0, 1.0);
    EXPECT_LT(pList->font().pixelSize(), 13);
    EXPECT_EQ(pList->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(pList->palette().color(QPalette::Text), QColor(6, 65, 105));
    EXPECT_FALSE(pList->isHeaderHidden());
    // A border one pixel wide on each side: the contents rectangle is the widget rectangle shrunk
    // by 1 on all edges.
    EXPECT_EQ(pList->contentsRect(), pList->rect().adjusted(1, 1, -1, -1));
    EXPECT_EQ(m_dlg.FontList.size(), 1u) << "the list's font belongs to the layout frame";
}

// The QPointer turns null only if the first close button was deleted. This shows that a second
// load destroys the old controls and does not keep or duplicate them. The counts show that exactly
// one set of nine remains, with one font.
TEST_F(EnglishLayoutTest, LoadingTwiceLeavesOneSet) {
    const QPointer<QWidget> pFirstClose = m_dlg.FindButtonCtrl(2103);
    m_dlg.LoadLayout(QStringLiteral("/KIRUNSearchTools/WndLayoutInfo.xml"), 201, QStringLiteral("Standard"));
    EXPECT_TRUE(pFirstClose.isNull());
    EXPECT_EQ(m_dlg.ChildIds().size(), 9);
    EXPECT_EQ(m_dlg.ButtonMap.size() + m_dlg.StaticMap.size() + m_dlg.ListMap.size(), 9u);
    EXPECT_EQ(m_dlg.FontList.size(), 1u);
}

// Transparent controls must let the dialog's background picture show through.
TEST_F(EnglishLayoutTest, TransparentControlsShowTheDialogPictureUnderThem) {
    m_dlg.show();
    const QImage dialog = Render(&m_dlg);
    const QImage background(
        m_root.Path(QStringLiteral("/KIRUNSearchTools/Picture/SearchDevice_BlackGround.png")));
    ASSERT_FALSE(background.isNull());
    // Right end of the list caption 2104 (15,32,200,15): no text there, only the captured background.
    const QPoint pt(210, 40);
    // Only RGB is compared; the mask drops the alpha byte, which may differ between the rendered
    // dialog and the PNG.
    EXPECT_EQ(dialog.pixel(pt) & 0xFFFFFFu, background.pixel(pt) & 0xFFFFFFu);
}

// Writes a layout with a default dialog record and the given controls to a plain path, then loads
// it by full path with LoadLayoutFile instead of through the skin directory.
class CustomLayoutTest : public ::testing::Test {
protected:
    void Load(const QVector<LayoutCtrl>& ctrls) {
        const QString strPath = m_root.Path(QStringLiteral("/layout.xml"));
        ASSERT_TRUE(WriteLayout(strPath, LayoutDialog{}, ctrls));
        m_dlg.LoadLayoutFile(strPath, 201, QStringLiteral("Standard"));
    }
    ScopedDataRoot m_root;
    FactoryDialog m_dlg;
};

// Class names match exactly, case included. "standardbutton" and "StandardListctrl" differ only in
// case and make nothing, and unknown or empty names are skipped, so only ID 5 is created.
TEST_F(CustomLayoutTest, OnlyTheNineExactClassNamesCreateControls) {
    Load({MakeCtrl(1, "standardbutton"), MakeCtrl(2, "FancyCtrl"), MakeCtrl(3, ""),
          MakeCtrl(4, "StandardListctrl"), MakeCtrl(5, "StandardButton")});
    EXPECT_EQ(m_dlg.ChildIds(), (QVector<int>{5}));
    EXPECT_EQ(m_dlg.ListMap.size(), 0u);
}

// The records are listed in the reverse of the factory's class order, and ChildIds comes back as
// the input reversed. So creation follows a fixed sequence of classes, not the order of the file.
TEST_F(CustomLayoutTest, EveryClassMakesItsOwnControlInClassOrder) {
    Load({MakeCtrl(10, "StandardListCtrl"), MakeCtrl(11, "ShowTextImageCtrl"), MakeCtrl(12, "ShowImageCtrl"),
          MakeCtrl(13, "ShowTextCtrl"), MakeCtrl(14, "DriftButton"), MakeCtrl(15, "CheckBoxButton"),
          MakeCtrl(16, "RadioBoxButton"), MakeCtrl(17, "StandardButton")});
    // StandardButton, RadioBoxButton, CheckBoxButton, DriftButton, ShowTextCtrl, ShowImageCtrl,
    // ShowTextImageCtrl, StandardListCtrl.
    EXPECT_EQ(m_dlg.ChildIds(), (QVector<int>{17, 16, 15, 14, 13, 12, 11, 10}));
    EXPECT_NE(qobject_cast<CRadioBoxButton*>(m_dlg.FindButtonCtrl(16)), nullptr);
    EXPECT_NE(qobject_cast<CCheckBoxButton*>(m_dlg.FindButtonCtrl(15)), nullptr);
    EXPECT_NE(qobject_cast<CDriftButton*>(m_dlg.FindButtonCtrl(14)), nullptr);
}

// Visibility follows the show command, not the style string. nShow 0 hides control 20 even with
// the default style, and a style of only WS_CHILD still leaves control 21 shown.
TEST_F(CustomLayoutTest, ShowCommandZeroHidesDespiteVisibleStyle) {
    LayoutCtrl hidden = MakeCtrl(20, "StandardButton");
    hidden.nShow = 0;
    LayoutCtrl shownWithoutStyle = MakeCtrl(21, "ShowTextCtrl");
    shownWithoutStyle.strStyle = QStringLiteral("WS_CHILD");
    Load({hidden, shownWithoutStyle});
    ASSERT_NE(m_dlg.FindButtonCtrl(20), nullptr);
    EXPECT_TRUE(m_dlg.FindButtonCtrl(20)->isHidden());
    m_dlg.show();
    EXPECT_FALSE(m_dlg.FindButtonCtrl(20)->isVisible());
    EXPECT_TRUE(m_dlg.FindStaticCtrl(21)->isVisible());
}

// Only DriftButton turns the description into a tooltip, and it stores the description even when
// it is empty. The shown tooltip holds the escaped "&lt;b&gt;", so markup in a description is
// never rendered. A StandardButton ignores its description.
TEST_F(CustomLayoutTest, DriftButtonGetsItsDescriptionAsToolTipEvenWhenEmpty) {
    LayoutCtrl empty = MakeCtrl(30, "DriftButton");
    LayoutCtrl described = MakeCtrl(31, "DriftButton");
    described.strDiscrip = QStringLiteral("Close <b>now</b>");
    LayoutCtrl standard = MakeCtrl(32, "StandardButton");
    standard.strDiscrip = QStringLiteral("not a tip");
    Load({empty, described, standard});
    auto* pEmpty = qobject_cast<CDriftButton*>(m_dlg.FindButtonCtrl(30));
    auto* pDescribed = qobject_cast<CDriftButton*>(m_dlg.FindButtonCtrl(31));
    auto* pStandard = qobject_cast<CStandardButton*>(m_dlg.FindButtonCtrl(32));
    ASSERT_TRUE(pEmpty && pDescribed && pStandard);
    EXPECT_TRUE(pEmpty->m_strToolTip.isEmpty());
    EXPECT_EQ(pDescribed->m_strToolTip, QStringLiteral("Close <b>now</b>"));
    EXPECT_TRUE(pDescribed->toolTip().contains(QStringLiteral("&lt;b&gt;"))) << "shown as plain text";
    EXPECT_TRUE(pStandard->toolTip().isEmpty());
}

// A style string without a report flag hides the header, and a paint mode of 0 leaves out the
// border, so the contents fill the whole widget.
TEST_F(CustomLayoutTest, ListWithoutReportStyleHasNoHeader) {
    LayoutCtrl list = MakeCtrl(40, "StandardListCtrl");
    list.strStyle = QStringLiteral("WS_CHILD|WS_VISIBLE");
    list.nPaintMode = 0;
    Load({list});
    auto* pList = qobject_cast<CStandardListCtrl*>(m_dlg.FindListCtrl(40));
    ASSERT_NE(pList, nullptr);
    EXPECT_TRUE(pList->isHeaderHidden());
    EXPECT_EQ(pList->contentsRect(), pList->rect()) << "no border without PaintBorder";
}

// With a null parent the factory still creates and maps the controls, but they stay invisible
// because no window holds them. ReleaseControls runs before the frame and the data root go out of
// scope.
TEST(FactoryWithoutParent, ControlsAreMadeAndMappedButNeverShown) {
    ScopedDataRoot root;
    CBasicLayoutFrame frame;
    LayoutCtrl button;
    button.nID = 50;
    button.strClass = QStringLiteral("StandardButton");
    LayoutCtrl list;
    list.nID = 51;
    list.strClass = QStringLiteral("StandardListCtrl");
    const QString strPath = root.Path(QStringLiteral("/layout.xml"));
    ASSERT_TRUE(WriteLayout(strPath, LayoutDialog{}, {button, list}));
    frame.ReadLayout(strPath, 201, QStringLiteral("Standard"));
    CreateLayoutControls(frame, nullptr);
    ASSERT_NE(frame.FindButtonCtrl(50), nullptr);
    ASSERT_NE(frame.FindListCtrl(51), nullptr);
    EXPECT_FALSE(frame.FindButtonCtrl(50)->isVisible());
    EXPECT_FALSE(frame.FindListCtrl(51)->isVisible());
    frame.ReleaseControls();
}

} // namespace
