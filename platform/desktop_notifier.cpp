#include "platform/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

bool CDBusDesktopNotifier::Notify(const QString& strSummary, const QString& strBody) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Device text is data: the body is escaped, since servers may read it as simple markup.
    QString strPlainBody = strBody.toHtmlEscaped();
    call << QStringLiteral("Vantro Roamdock") << 0u << QStringLiteral("roamdock") << strSummary
         << strPlainBody << QStringList() << QVariantMap() << -1;
    return bus.send(call);
}

CDesktopNotifier& SystemDesktopNotifier() {
    static CDBusDesktopNotifier notifier;
    return notifier;
}
