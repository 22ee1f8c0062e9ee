#pragma once
// Desktop notifications: a short summary and body shown by the desktop's notification service, with
// buttons that act, and one notification per device that a later one replaces.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

/// One notification.
struct DesktopNotification {
    QString strSummary;
    QString strBody; ///< plain text, never markup
    /// What it is about (a device): a later notification with the same key replaces this one on the
    /// desktop instead of piling up. Empty: it stands alone.
    QString strKey;
    QString strCategory; ///< "device.added", "device.removed", or empty
    /// Buttons as (action, label). The action "default" is a click on the notification itself.
    QList<QPair<QString, QString>> actions;
};

class CDesktopNotifier {
public:
    virtual ~CDesktopNotifier() = default;
    /// Hands one notification to the desktop and returns at once; false when it could not be sent
    /// (no session bus). Nothing is shown when no notification service runs.
    virtual bool Notify(const DesktopNotification& notification) = 0;
    bool Notify(const QString& strSummary, const QString& strBody) {
        return Notify(DesktopNotification{strSummary, strBody, QString(), QString(), {}});
    }

    /// Called on the caller's thread when the user acts on a notification: its key, the action,
    /// and the activation token the desktop gave for it (empty when it gave none).
    using ActionHandler =
        std::function<void(const QString& strKey, const QString& strAction, const QString& strToken)>;
    void SetActionHandler(ActionHandler fnHandler) { m_fnAction = std::move(fnHandler); }
    /// Why nothing would be shown now (no session bus, no notification service), in one line; empty
    /// when a service runs or can be started.
    virtual QString SilenceReason() const { return QString(); }

protected:
    ActionHandler m_fnAction;
};

/// org.freedesktop.Notifications on the session bus. Calls are sent without waiting for the answer,
/// so a missing or slow service never blocks the caller; the ids it answers with are kept per key.
class CDBusDesktopNotifier : public QObject, public CDesktopNotifier {
    Q_OBJECT
public:
    explicit CDBusDesktopNotifier(QObject* pParent = nullptr);
    using CDesktopNotifier::Notify;
    bool Notify(const DesktopNotification& notification) override;
    QString SilenceReason() const override;

private slots:
    void OnActionInvoked(uint nId, const QString& strAction);
    void OnActivationToken(uint nId, const QString& strToken);
    void OnNotificationClosed(uint nId, uint nReason);

private:
    /// Listens to the service's signals and asks what it can do, once per connection.
    void Connect();

    bool m_bConnected = false;
    /// False once the service said it shows no buttons; until it answers, buttons are offered.
    bool m_bActions = true;
    QHash<QString, uint> m_idsByKey;
    QHash<uint, QString> m_keysById;
    QHash<uint, QString> m_tokensById;
};

/// The process's notifier (the session bus one).
CDesktopNotifier& SystemDesktopNotifier();
