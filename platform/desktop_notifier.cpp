/*
 * Sends desktop notifications to the org.freedesktop.Notifications service on the session bus and
 * passes the user's clicks back to one handler. Notify subscribes to the service's signals on
 * first use, sends each notification without waiting, and the reply records the service's id
 * against the notification's key. Three hashes link keys, ids and activation tokens: the Notify
 * reply fills key and id, and the token, action and close signals read and prune them. A later
 * Notify with the same key passes the stored id, so the service replaces the earlier notification
 * instead of adding one.
 */
#include "platform/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace {

// Service name, object path and interface from the freedesktop notification specification; every
// signal subscription and call below matches on all three.
const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotifyInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

CDBusDesktopNotifier::CDBusDesktopNotifier(QObject* pParent) : QObject(pParent) {}

// Runs on every Notify. m_bConnected is set only once the bus is up, so a call made without a
// session bus tries again on the next Notify.
void CDBusDesktopNotifier::Connect() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (m_bConnected || !bus.isConnected())
        return;
    // The flag is set before subscribing, so the subscriptions below are made once per object.
    m_bConnected = true;
    bus.connect(kNotifyService, kNotifyPath, kNotifyInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(OnActionInvoked(uint, QString)));
    bus.connect(kNotifyService, kNotifyPath, kNotifyInterface, QStringLiteral("ActivationToken"), this,
                SLOT(OnActivationToken(uint, QString)));
    bus.connect(kNotifyService, kNotifyPath, kNotifyInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(OnNotificationClosed(uint, uint)));
    // Capabilities are asked without waiting. Until the answer arrives m_bActions keeps its
    // initial true, and a failed reply leaves it as it is.
    auto* pWatcher = new QDBusPendingCallWatcher(
        bus.asyncCall(QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface,
                                                     QStringLiteral("GetCapabilities"))),
        this);
    connect(pWatcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* pCall) {
        const QDBusPendingReply<QStringList> reply = *pCall;
        if (reply.isValid())
            m_bActions = reply.value().contains(QStringLiteral("actions"));
        pCall->deleteLater();
    });
}

bool CDBusDesktopNotifier::Notify(const DesktopNotification& notification) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Subscribes before the notification goes out, so an action on it can be received.
    Connect();
    // The specification wants one flat list of pairs: ("default","Open"),("eject","Eject") becomes
    // ["default","Open","eject","Eject"]. With m_bActions false the list stays empty and no
    // buttons are sent.
    QStringList actions;
    if (m_bActions) {
        for (const auto& [strAction, strLabel] : notification.actions)
            actions << strAction << strLabel;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("roamdock"));
    if (!notification.strCategory.isEmpty())
        hints.insert(QStringLiteral("category"), notification.strCategory);
    // Zero asks for a new notification, and a stored id asks to replace that one. An empty key
    // never looks up, so keyless notifications stand alone.
    const uint nReplaces = notification.strKey.isEmpty() ? 0u : m_idsByKey.value(notification.strKey, 0u);
    // Arguments follow the specification's order: app name, replaces id, icon, summary, body,
    // actions, hints, then an expiry of -1, which leaves the timeout to the server.
    QDBusMessage call = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface,
                                                       QStringLiteral("Notify"));
    // Device text is data: the body is escaped, since servers may read it as simple markup.
    call << QStringLiteral("Vantro Roamdock") << nReplaces << QStringLiteral("roamdock")
         << notification.strSummary << notification.strBody.toHtmlEscaped() << actions << hints << -1;
    auto* pWatcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // The key is captured by value because the caller's notification may be gone by the time the
    // reply arrives. Suppose key "dev" is first shown as id 7. A later Notify sends replaces 7.
    // Its reply drops 7 from m_keysById, then maps dev to the new id and that id back to dev, so
    // the older id of the key no longer resolves.
    connect(pWatcher, &QDBusPendingCallWatcher::finished, this,
            [this, strKey = notification.strKey](QDBusPendingCallWatcher* pCall) {
                const QDBusPendingReply<uint> reply = *pCall;
                // deleteLater, not delete: the watcher is still inside its finished signal.
                pCall->deleteLater();
                // Failed replies and keyless notifications record nothing, so the action and close
                // signals ignore their ids.
                if (!reply.isValid() || strKey.isEmpty())
                    return;
                m_keysById.remove(m_idsByKey.value(strKey, 0u));
                m_idsByKey.insert(strKey, reply.value());
                m_keysById.insert(reply.value(), strKey);
            });
    return true;
}

// A token is kept only for an id of ours. OnActionInvoked consumes it, and OnNotificationClosed
// drops it if no action came.
void CDBusDesktopNotifier::OnActivationToken(uint nId, const QString& strToken) {
    // Sent just before the action it belongs to.
    if (m_keysById.contains(nId))
        m_tokensById.insert(nId, strToken);
}

void CDBusDesktopNotifier::OnActionInvoked(uint nId, const QString& strAction) {
    const auto it = m_keysById.constFind(nId);
    // Only our own notifications: every program's signals pass by on the bus.
    if (it == m_keysById.constEnd())
        return;
    const QString strKey = it.value();
    // take removes the token, so it is handed on once. An id without a token yields an empty
    // string.
    const QString strToken = m_tokensById.take(nId);
    if (m_fnAction)
        m_fnAction(strKey, strAction, strToken);
}

// Removes all three entries for the id, so the next Notify with its key sends replaces 0 and gets
// a fresh notification. The close reason is not looked at.
void CDBusDesktopNotifier::OnNotificationClosed(uint nId, uint /*nReason*/) {
    const auto it = m_keysById.constFind(nId);
    if (it == m_keysById.constEnd())
        return;
    m_idsByKey.remove(it.value());
    m_tokensById.remove(nId);
    // Erased last because it.value() was read above through the same iterator.
    m_keysById.erase(it);
}

// Unlike Notify, the calls here wait for the bus daemon's answers.
QString CDBusDesktopNotifier::SilenceReason() const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("no session bus");
    QDBusConnectionInterface* pBus = bus.interface();
    const QString& strService = kNotifyService;
    // When there is no bus interface object, the answer is empty, so nothing is reported as
    // silent.
    if (!pBus || pBus->isServiceRegistered(strService).value())
        return QString();
    // A service the bus starts on the first call (dunst, mako) is as good as one running.
    const QDBusReply<QStringList> activatable = pBus->call(QStringLiteral("ListActivatableNames"));
    // A failed ListActivatableNames reply falls through to the "no notification service" message.
    if (activatable.isValid() && activatable.value().contains(strService))
        return QString();
    return QStringLiteral("no notification service (%1) on the session bus").arg(strService);
}

// Function-local static: built on first call with no parent, then shared by every caller until the
// process ends.
CDesktopNotifier& SystemDesktopNotifier() {
    static CDBusDesktopNotifier notifier;
    return notifier;
}
