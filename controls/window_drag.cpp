#include "controls/window_drag.h"

#include "platform/desktop_windows.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

namespace {

/// Where the window's client area is on the screen, as the event's display server saw it: the
/// pointer's screen position less its position inside the window, both from the same event.
QPoint WindowPlaceOf(const QMouseEvent& event) {
    return (event.globalPosition() - event.scenePosition()).toPoint();
}

} // namespace

void SyncWindowPlace(QWidget* pWnd, CDesktopWindows& windows) {
    QWidget* pTop = pWnd ? pWnd->window() : nullptr;
    QWindow* pHandle = pTop ? pTop->windowHandle() : nullptr;
    if (!pHandle || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const std::optional<QPoint> ptPlace = windows.WindowPlace(pHandle->winId());
    // A request to stay where it is: the window manager answers with the place, and the window
    // knows it from then on.
    if (ptPlace && *ptPlace != pHandle->position())
        pHandle->setPosition(*ptPlace);
}

bool CWindowDrag::Begin(QWidget* pWnd, const QMouseEvent& press) {
    End();
    QWidget* pTop = pWnd ? pWnd->window() : nullptr;
    QWindow* pHandle = pTop ? pTop->windowHandle() : nullptr;
    if (!pHandle || press.button() != Qt::LeftButton)
        return false;
    // A system move starts from the pointer mapped through the window's known place; right after
    // start that place may be stale, so it is first set to where the press says the window is
    // (a request to stay where it already is). Wayland reports positions inside the window only,
    // so there both places are the same and nothing is asked.
    const QPoint ptWindow = WindowPlaceOf(press);
    if (pHandle->position() != ptWindow)
        pHandle->setPosition(ptWindow);
    if (pHandle->startSystemMove())
        return true;
    // No window manager (X11 without one, or a platform without system moves): the window
    // follows the pointer by the distance the pointer went.
    m_pWindow = pTop;
    m_ptWindowAtPress = ptWindow;
    m_ptPointerAtPress = press.globalPosition().toPoint();
    return true;
}

bool CWindowDrag::Follow(const QMouseEvent& move) {
    if (m_pWindow.isNull())
        return false;
    if (!(move.buttons() & Qt::LeftButton)) {
        End();
        return false;
    }
    QWindow* pHandle = m_pWindow->windowHandle();
    if (pHandle)
        pHandle->setPosition(m_ptWindowAtPress + move.globalPosition().toPoint() - m_ptPointerAtPress);
    return true;
}

void CWindowDrag::End() {
    m_pWindow.clear();
}
