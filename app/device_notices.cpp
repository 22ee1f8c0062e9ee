/*
 * Collects device arrivals and departures and sends them out, at most once per
 * NOTIFY_MIN_INTERVAL_MS, as desktop notifications when the user enabled them and a notifier is
 * set, and as one spoken sentence whenever a speaker is set. Add keeps each change, Flush sends or
 * defers the batch, and timerEvent calls Flush again once a deferral ends. The batch is shared by
 * both outputs and cleared only after both have read it. Above NOTIFY_MAX_SINGLE changes, both
 * give one summary of the counts instead of a line per device.
 */
#include "app/device_notices.h"

#include "app/shown_text.h"
#include "app/ui_texts.h"
#include "app/user_settings.h"
#include "platform/desktop_notifier.h"
#include "store/device_memory.h"

#include <QElapsedTimer>
#include <QTimerEvent>

CDeviceNotifications::CDeviceNotifications(QObject* pParent) : QObject(pParent) {
    m_bEnabled = UserSettings().value(QLatin1String(kNotifyNewDevicesSetting), false).toBool();
    // The default clock starts on its first call and is shared by every instance, so it only
    // measures time between calls.
    m_clock = [] {
        static const QElapsedTimer clock = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
        return clock.elapsed();
    };
}

bool CDeviceNotifications::SetEnabled(bool bEnabled) {
    if (bEnabled == m_bEnabled)
        return false;
    m_bEnabled = bEnabled;
    QSettings settings = UserSettings();
    settings.setValue(QLatin1String(kNotifyNewDevicesSetting), bEnabled);
    // Synced at once, so the choice survives the process ending soon after.
    settings.sync();
    return true;
}

void CDeviceNotifications::Add(const DeviceRecord& device, bool bAppeared) {
    if (!IsHeard())
        return;
    // Every change is counted, but records are kept only while the batch is small enough to be
    // told device by device.
    ++(bAppeared ? m_nFound : m_nLeft);
    if (static_cast<int>(m_pending.size()) <= NOTIFY_MAX_SINGLE)
        m_pending.emplace_back(device, bAppeared);
}

void CDeviceNotifications::Flush() {
    if (m_nFound + m_nLeft == 0 || !IsHeard())
        return;
    const qint64 nNow = m_clock();
    // Example: last sent at 1000 ms, now 2500 ms, so the timer waits the remaining 500 ms; a timer
    // already running keeps its first deadline.
    if (m_nLastMs && nNow - *m_nLastMs < NOTIFY_MIN_INTERVAL_MS) {
        // Kept, and sent once the interval is over even if nothing else happens by then.
        if (!m_timer.isActive())
            m_timer.start(static_cast<int>(NOTIFY_MIN_INTERVAL_MS - (nNow - *m_nLastMs)), this);
        return;
    }
    m_timer.stop();
    m_nLastMs = nNow;
    Speak();
    NotifyDesktop();
    m_pending.clear();
    m_nFound = 0;
    m_nLeft = 0;
}

void CDeviceNotifications::NotifyDesktop() const {
    if (!m_bEnabled || !m_pNotifier)
        return;
    // Example: 3 found and 2 left make 5 changes, more than 3, so one summary gives both counts.
    if (m_nFound + m_nLeft > NOTIFY_MAX_SINGLE) {
        m_pNotifier->Notify(
            UiText(UiTextId::NotifyMany),
            UiText(UiTextId::NotifyManyBody).arg(QString::number(m_nFound), QString::number(m_nLeft)));
        return;
    }
    for (const auto& [device, bAppeared] : m_pending) {
        DesktopNotification notification;
        notification.strSummary = UiText(bAppeared ? UiTextId::NotifyAppeared : UiTextId::NotifyLeft);
        notification.strBody =
            UiText(UiTextId::NotifyBody).arg(ShownDeviceText(device.host), ShownDeviceText(device.ip));
        // One notification per device: its next news replaces this one wherever it moved.
        notification.strKey = QString::fromStdString(DeviceMemoryKey(device));
        notification.strCategory =
            bAppeared ? QStringLiteral("device.added") : QStringLiteral("device.removed");
        // A device that arrived can be opened from here; one that left only shows the window.
        notification.actions = {{QLatin1String(kNotifyActionShow), UiText(UiTextId::NotifyShow)}};
        if (bAppeared) {
            notification.actions.append({QLatin1String(kNotifyActionLogIn), UiText(UiTextId::MenuLogIn)});
            notification.actions.append(
                {QLatin1String(kNotifyActionStorage), UiText(UiTextId::MenuMyStorage)});
        }
        m_pNotifier->Notify(notification);
    }
}

void CDeviceNotifications::Speak() const {
    if (!m_fnSay)
        return;
    if (m_nFound + m_nLeft > NOTIFY_MAX_SINGLE) {
        m_fnSay(UiText(UiTextId::SpokenMany).arg(QString::number(m_nFound), QString::number(m_nLeft)));
        return;
    }
    QStringList sentences;
    for (const auto& [device, bAppeared] : m_pending) {
        // A device without a host name is called by its address.
        const QString strName = ShownDeviceText(device.host);
        sentences << UiText(bAppeared ? UiTextId::SpokenJoined : UiTextId::SpokenLeft)
                         .arg(strName.isEmpty() ? ShownDeviceText(device.ip) : strName);
    }
    m_fnSay(sentences.join(QLatin1Char(' ')));
}

void CDeviceNotifications::timerEvent(QTimerEvent* pEvent) {
    if (pEvent->timerId() != m_timer.timerId())
        return;
    // QBasicTimer repeats until stopped; Flush then finds the interval over.
    m_timer.stop();
    Flush();
}
