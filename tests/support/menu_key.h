#pragma once
// The menu key as the window system reports it: a keyboard context-menu request to the window,
// which Qt hands on to the focused widget at the point that widget names as its cursor.

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

inline void PressMenuKey(QWidget& window) {
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QGuiApplication::sendEvent(window.windowHandle(), &event);
}
