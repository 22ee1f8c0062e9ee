#pragma once
// A desktop notifier for tests: it records what the window would have shown instead of sending it.

#include "platform/desktop_notifier.h"

#include <QList>
#include <QStringList>

class CRecordingNotifier : public CDesktopNotifier {
public:
    using CDesktopNotifier::Notify;
    /// Records "summary | body" and the whole notification; the window notifies from its own
    /// thread only.
    bool Notify(const DesktopNotification& notification) override {
        m_calls << notification.strSummary + QStringLiteral(" | ") + notification.strBody;
        m_notifications.append(notification);
        return true;
    }
    /// As the desktop does when the user clicks a button of the notification about `strKey`.
    void Act(const QString& strKey, const QString& strAction, const QString& strToken = QString()) {
        if (m_fnAction)
            m_fnAction(strKey, strAction, strToken);
    }
    QStringList m_calls;
    QList<DesktopNotification> m_notifications;
};
