#pragma once
// A notification server for tests, registered on a private session bus: it records what it receives,
// answers with increasing ids as servers do (or the id it was asked to replace), and says what it can
// do as the test sets it. A target that includes this header lists it among its sources (moc).

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class CFakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString strApp;
        uint nReplaces;
        QString strIcon;
        QString strSummary;
        QString strBody;
        QStringList actions;
        QVariantMap hints;
        int nTimeout;
    };
    QList<Call> m_calls;
    QStringList m_capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    uint m_nNextId = 1;

public slots:
    uint Notify(const QString& strApp, uint nReplaces, const QString& strIcon, const QString& strSummary,
                const QString& strBody, const QStringList& actions, const QVariantMap& hints, int nTimeout) {
        m_calls.append({strApp, nReplaces, strIcon, strSummary, strBody, actions, hints, nTimeout});
        return nReplaces != 0 ? nReplaces : m_nNextId++;
    }
    QStringList GetCapabilities() { return m_capabilities; }
};
