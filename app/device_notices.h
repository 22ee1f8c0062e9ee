#pragma once
// Desktop notifications of devices that arrive or leave after the first search: paced, and a
// flood of changes told as one summary, so fake devices cannot flood the desktop. The user's
// choice is kept in the settings file (~/.config/Vantro/Roamdock.conf). Screen readers hear the same
// news, paced alike, whatever that choice: for them it is what a row appearing is to the eye.

#include "discovery/device_record.h"

#include <QBasicTimer>
#include <QObject>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class CDesktopNotifier;

/// Notifications go out at most this often; more than NOTIFY_MAX_SINGLE changes become one summary.
constexpr qint64 NOTIFY_MIN_INTERVAL_MS = 2000;
constexpr int NOTIFY_MAX_SINGLE = 3;
/// The actions of a device's notification: a click on it shows the window with the device's row
/// selected; the buttons do what the window's do.
constexpr char kNotifyActionShow[] = "default";
constexpr char kNotifyActionLogIn[] = "log-in";
constexpr char kNotifyActionStorage[] = "my-storage";
/// The settings key of the user's choice.
constexpr char kNotifyNewDevicesSetting[] = "notifyNewDevices";

class CDeviceNotifications : public QObject {
    Q_OBJECT
public:
    /// Reads the user's choice from the settings file.
    explicit CDeviceNotifications(QObject* pParent = nullptr);

    bool IsEnabled() const { return m_bEnabled; }
    /// Keeps the choice in the settings file; false when it did not change.
    bool SetEnabled(bool bEnabled);
    void SetNotifier(CDesktopNotifier* pNotifier) { m_pNotifier = pNotifier; }
    /// Where the spoken form goes ("Attic-Nas joined"); none: nothing is spoken.
    void SetSpeaker(std::function<void(const QString&)> fnSay) { m_fnSay = std::move(fnSay); }
    /// The monotonic milliseconds notifications are paced by.
    void SetClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    /// One arrival or departure, kept until Flush.
    void Add(const DeviceRecord& device, bool bAppeared);
    /// Sends what is kept, unless the last notification is too recent: then a timer sends it once
    /// the interval is over.
    void Flush();

protected:
    void timerEvent(QTimerEvent* pEvent) override;

private:
    bool IsHeard() const { return (m_bEnabled && m_pNotifier) || m_fnSay; }
    void NotifyDesktop() const;
    void Speak() const;

    bool m_bEnabled = false;
    CDesktopNotifier* m_pNotifier = nullptr;
    /// The first few changes in full, the rest only counted.
    std::vector<std::pair<DeviceRecord, bool>> m_pending;
    int m_nFound = 0;
    int m_nLeft = 0;
    std::optional<qint64> m_nLastMs;
    std::function<qint64()> m_clock;
    std::function<void(const QString&)> m_fnSay;
    QBasicTimer m_timer;
};
