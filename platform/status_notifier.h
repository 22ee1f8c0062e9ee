#pragma once
// Whether the desktop shows StatusNotifierItems (tray icons over D-Bus): a watcher service on the
// session bus with a host registered.

#include <QDBusConnection>

/// True when `bus` has org.kde.StatusNotifierWatcher and its IsStatusNotifierHostRegistered is true.
bool StatusNotifierHostAvailable(const QDBusConnection& bus = QDBusConnection::sessionBus());
