/*
 * Follows org.a11y.Status on the given connection and emits changed when the combined on/off value
 * turns. The constructor sets up a watcher for the service coming and going and a
 * PropertiesChanged subscription, then does one blocking GetAll, but only when the service already
 * runs. Later full reads go through ReadAll asynchronously, and m_nRead numbers them so that a
 * stale answer is dropped. Every path ends in OnPropertiesChanged, which merges values into
 * m_bEnabled and m_bScreenReader and passes their OR to Set.
 */
#include "platform/a11y_status.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace {

const char kService[] = "org.a11y.Bus";
const char kPath[] = "/org/a11y/bus";
const char kInterface[] = "org.a11y.Status";
const char kProperties[] = "org.freedesktop.DBus.Properties";

} // namespace

CDBusAccessibilityStatus::CDBusAccessibilityStatus(const QDBusConnection& bus, QObject* pParent)
    : CAccessibilityStatus(pParent), m_bus(bus) {
    // Without a connection there is no watcher and no subscription, so IsOn() stays false for the
    // object's whole life.
    if (!m_bus.isConnected())
        return;
    const QString strService = QString::fromLatin1(kService);
    m_pWatcher = new QDBusServiceWatcher(
        strService, m_bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    // A launcher that just appeared has an unknown state, so all of it is read again.
    connect(m_pWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { ReadAll(); });
    connect(m_pWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // A launcher that went away takes its bus along; whatever comes next is read anew.
        ++m_nRead;
        m_bEnabled = false;
        m_bScreenReader = false;
        Set(false);
    });
    // Subscribing before the first read means a change that lands after the read still arrives as
    // a signal.
    m_bus.connect(strService, QString::fromLatin1(kPath), QString::fromLatin1(kProperties),
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
    // Asked only when it runs: a call would start the launcher where nobody wants it.
    if (!m_bus.interface()->isServiceRegistered(strService))
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        strService, QString::fromLatin1(kPath), QString::fromLatin1(kProperties), QStringLiteral("GetAll"));
    call << QString::fromLatin1(kInterface);
    // On error or after the 2000 ms timeout, the status stays off until a signal or a
    // re-registration brings values.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        OnPropertiesChanged(QString::fromLatin1(kInterface),
                            qdbus_cast<QVariantMap>(reply.arguments().front()), {});
}

void CDBusAccessibilityStatus::ReadAll() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kProperties), QStringLiteral("GetAll"));
    call << QString::fromLatin1(kInterface);
    auto* pCall = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    // Example: read 1 is sent, then the service leaves (m_nRead becomes 2). Read 1's answer
    // carries nRead 1, which is not 2, so it is dropped.
    const unsigned nRead = ++m_nRead;
    connect(pCall, &QDBusPendingCallWatcher::finished, this, [this, nRead](QDBusPendingCallWatcher* pDone) {
        // Each watcher is deleted, whether its answer is used or dropped.
        pDone->deleteLater();
        if (nRead == m_nRead)
            OnReadAll(pDone);
    });
}

void CDBusAccessibilityStatus::OnReadAll(QDBusPendingCallWatcher* pCall) {
    const QDBusPendingReply<QVariantMap> reply = *pCall;
    if (reply.isError())
        return;
    OnPropertiesChanged(QString::fromLatin1(kInterface), reply.value(), {});
}

void CDBusAccessibilityStatus::OnPropertiesChanged(const QString& strInterface, const QVariantMap& changed,
                                                   const QStringList& invalidated) {
    if (strInterface != QLatin1String(kInterface))
        return;
    // A property said to have changed without its value is read again.
    if (invalidated.contains(QStringLiteral("IsEnabled")) ||
        invalidated.contains(QStringLiteral("ScreenReaderEnabled"))) {
        ReadAll();
        return;
    }
    // Only properties named in `changed` are updated; the others keep their last value. So a
    // signal carrying only IsEnabled=false, with ScreenReaderEnabled still true, leaves the status
    // on.
    const auto read = [&changed](const char* pszName, bool& bValue) {
        const auto it = changed.constFind(QString::fromLatin1(pszName));
        if (it != changed.constEnd())
            bValue = it->toBool();
    };
    read("IsEnabled", m_bEnabled);
    read("ScreenReaderEnabled", m_bScreenReader);
    Set(m_bEnabled || m_bScreenReader);
}

void CDBusAccessibilityStatus::Set(bool bOn) {
    // This check is what keeps changed from firing twice with the same value.
    if (bOn == m_bOn)
        return;
    m_bOn = bOn;
    emit changed(bOn);
}
