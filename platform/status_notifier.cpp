#include "platform/status_notifier.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariant>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

bool StatusNotifierHostAvailable(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kWatcherService).value())
        return false;
    QDBusInterface watcher(kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService, bus);
    // A watcher without a host (no panel shows the items) would leave an icon nobody sees.
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}
