#pragma once
// Desktop notifications: a short summary and body shown by the desktop's notification service.

#include <QString>

class CDesktopNotifier {
public:
    virtual ~CDesktopNotifier() = default;
    /// Hands one notification to the desktop and returns at once; false when it could not be sent
    /// (no session bus). Nothing is shown when no notification service runs.
    virtual bool Notify(const QString& strSummary, const QString& strBody) = 0;
};

/// org.freedesktop.Notifications on the session bus. The call is sent without waiting for the
/// answer, so a missing or slow service never blocks the caller.
class CDBusDesktopNotifier : public CDesktopNotifier {
public:
    bool Notify(const QString& strSummary, const QString& strBody) override;
};

/// The process's notifier (the session bus one).
CDesktopNotifier& SystemDesktopNotifier();
