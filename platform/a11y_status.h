#pragma once
// Whether assistive technology (a screen reader) is on in this session, as the desktop's
// accessibility bus launcher says: org.a11y.Status on the session bus.

#include <QDBusConnection>
#include <QObject>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

class CAccessibilityStatus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// True while a reader or another assistive tool asks the session for accessibility.
    virtual bool IsOn() const = 0;

signals:
    /// Each time IsOn() turns, with its new value; never twice with the same value.
    void changed(bool bOn);
};

/// Follows org.a11y.Bus at /org/a11y/bus: on while its IsEnabled or ScreenReaderEnabled property is
/// true, off while they are false or the service is not on the bus. Changes arrive by the
/// properties' PropertiesChanged signal and by the service leaving and coming back (a restarted
/// launcher). The service is never started for the sake of asking.
class CDBusAccessibilityStatus : public CAccessibilityStatus {
    Q_OBJECT
public:
    /// Reads the state once before returning (when the service runs), then follows it.
    explicit CDBusAccessibilityStatus(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                      QObject* pParent = nullptr);
    bool IsOn() const override { return m_bOn; }

private slots:
    void OnPropertiesChanged(const QString& strInterface, const QVariantMap& changed,
                             const QStringList& invalidated);

private:
    void ReadAll();
    void OnReadAll(QDBusPendingCallWatcher* pCall);
    void Set(bool bOn);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_pWatcher = nullptr;
    bool m_bEnabled = false;
    bool m_bScreenReader = false;
    bool m_bOn = false;
    /// Counts the reads sent, so that an answer overtaken by a newer read is dropped.
    unsigned m_nRead = 0;
};
