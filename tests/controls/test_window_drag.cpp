// Dragging a frameless window by its caption band where no window manager moves it (the
// offscreen platform has no system move, as X11 without a window manager): the window follows
// the pointer by the way the pointer went, wherever the window believed itself to be.
#include "controls/base_ctrl.h"
#include "controls/dialogs.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

struct DragCase {
    const char* pszName;
    bool bOnTitleCtrl;       ///< pressed on a child control in the band, else on the dialog itself
    QPoint ptServerWindow;   ///< where the display server has the window (the events say so)
    QPoint ptPress;          ///< inside the window
    QVector<QPoint> moves;   ///< the pointer's way, screen offsets from the press, button held
    QPoint ptExpectedWindow; ///< where the window must end
};

// The window believes it is at (16, 16) in every case; a case with the server's place elsewhere is
// the first drag right after start, before the window manager's word on the place arrived.
const QPoint kBelievedPlace(16, 16);

const DragCase kDragCases[] = {
    {"DialogBandKnownPlace", false, {16, 16}, {150, 10}, {{5, 2}, {60, 48}}, {76, 64}},
    {"TitleCtrlKnownPlace", true, {16, 16}, {150, 14}, {{60, 48}}, {76, 64}},
    {"DialogBandStalePlace", false, {500, 300}, {150, 10}, {{-20, 10}, {-40, 30}}, {460, 330}},
    {"TitleCtrlStalePlace", true, {500, 300}, {150, 14}, {{-40, 30}}, {460, 330}},
    {"BackToTheStart", false, {200, 100}, {100, 20}, {{30, 30}, {0, 0}}, {200, 100}},
};

/// A plain control in the band, as the dialog's title text is.
class TitleCtrl : public CBasicCtrl {
public:
    using CBasicCtrl::CBasicCtrl;
};

class WindowDragTest : public ::testing::TestWithParam<DragCase> {
protected:
    void SetUp() override {
        m_dlg.setWindowFlag(Qt::FramelessWindowHint);
        m_dlg.setGeometry(QRect(kBelievedPlace, QSize(328, 245)));
        m_title.setGeometry(30, 4, 270, 25);
        m_dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dlg));
        ASSERT_EQ(m_dlg.windowHandle()->position(), kBelievedPlace);
    }

    /// Sends a pointer event with the display server's screen position to the pressed widget.
    void Send(QEvent::Type type, const QPoint& ptInWindow, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const DragCase& c = GetParam();
        QWidget* pTarget = c.bOnTitleCtrl ? static_cast<QWidget*>(&m_title) : &m_dlg;
        QMouseEvent event(type, QPointF(pTarget->mapFrom(&m_dlg, ptInWindow)), QPointF(ptInWindow),
                          QPointF(c.ptServerWindow + ptInWindow), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(pTarget, &event);
    }

    CBasicNoneBorderDlg m_dlg;
    TitleCtrl m_title{&m_dlg};
};

TEST_P(WindowDragTest, TheWindowFollowsThePointerByItsWay) {
    const DragCase& c = GetParam();
    Send(QEvent::MouseButtonPress, c.ptPress, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(m_dlg.windowHandle()->position(), c.ptServerWindow) << "the press tells where the window is";
    // While the window moves, the pointer stays over the same spot of it: the events' positions
    // inside the window stay, their screen positions go with the pointer.
    for (const QPoint& ptWay : c.moves) {
        const QPoint ptScreen = c.ptServerWindow + c.ptPress + ptWay;
        QWidget* pTarget = c.bOnTitleCtrl ? static_cast<QWidget*>(&m_title) : &m_dlg;
        QMouseEvent move(QEvent::MouseMove, QPointF(pTarget->mapFrom(&m_dlg, c.ptPress)), QPointF(c.ptPress),
                         QPointF(ptScreen), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pTarget, &move);
    }
    EXPECT_EQ(m_dlg.windowHandle()->position(), c.ptExpectedWindow);
    Send(QEvent::MouseButtonRelease, c.ptPress, Qt::LeftButton, Qt::NoButton);
    // After the release a move (the pointer just passing) leaves the window where it is.
    QMouseEvent passing(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), QPointF(900, 700), Qt::NoButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&m_dlg, &passing);
    EXPECT_EQ(m_dlg.windowHandle()->position(), c.ptExpectedWindow);
    QApplication::processEvents();
    EXPECT_EQ(m_dlg.pos(), c.ptExpectedWindow) << "the widget learns its place too";
}

INSTANTIATE_TEST_SUITE_P(Drags, WindowDragTest, ::testing::ValuesIn(kDragCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

/// Below the 28-pixel band a press does not drag: the window stays under a moving pointer.
TEST(WindowDragBand, APressBelowTheBandDoesNotMoveTheWindow) {
    CBasicNoneBorderDlg dlg;
    dlg.setWindowFlag(Qt::FramelessWindowHint);
    dlg.setGeometry(QRect(kBelievedPlace, QSize(328, 245)));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QPoint ptPress(150, kCaptionBandHeight);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(ptPress), QPointF(ptPress),
                      QPointF(kBelievedPlace + ptPress), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(ptPress), QPointF(ptPress),
                     QPointF(kBelievedPlace + ptPress + QPoint(40, 40)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&dlg, &move);
    EXPECT_EQ(dlg.windowHandle()->position(), kBelievedPlace);
}

} // namespace
