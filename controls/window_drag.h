#pragma once
// Moving a frameless top-level window by a drag of its caption band.

#include <QPoint>
#include <QPointer>
#include <QWidget>

class CDesktopWindows;
class QMouseEvent;

/// Tells `pWnd`'s top-level window where the windowing system shows it. A window manager may
/// place a new window without the window hearing of it (openbox does), and everything mapped
/// through the window's place, such as a menu opened from the keyboard, would land off the window.
/// Only on X11: elsewhere no client knows its place.
void SyncWindowPlace(QWidget* pWnd, CDesktopWindows& windows);

/// One drag of a window's caption band, from the left press to its release.
///
/// Where there is a window manager (_NET_WM_MOVERESIZE on X11) or a compositor (Wayland), it moves
/// the window; without one the window follows the pointer by itself. Positions come from the
/// pointer events, which the display server reports in screen coordinates: right after start the
/// window's own idea of its place can be stale (no word from the window manager yet), and a move
/// worked out from it would throw the window away from the pointer.
class CWindowDrag {
public:
    /// On a left press meant to drag `pWnd`'s top-level window; false when no drag began.
    bool Begin(QWidget* pWnd, const QMouseEvent& press);
    /// On every pointer move while the button is held: moves the window when nobody else does.
    /// True while the drag goes on.
    bool Follow(const QMouseEvent& move);
    /// On the release (or anything else that ends the press).
    void End();

private:
    QPointer<QWidget> m_pWindow; ///< moved by this drag itself; empty otherwise
    QPoint m_ptWindowAtPress;    ///< where the display server had the window at the press
    QPoint m_ptPointerAtPress;   ///< the pointer at the press, on the screen
};
