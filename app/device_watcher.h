#pragma once
// The watcher: while no window is shown it searches at start, when the network offers something new
// and every few minutes, remembers what answers, and tells the desktop about devices never seen
// before and about the moves and departures of devices the user asked to hear of. It sleeps on one
// timer armed for the next thing due; no periodic tick.

#include "app/watch_settings.h"
#include "store/device_memory.h"

#include <QBasicTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CDesktopNotifier;
class CNetworkWatch;
struct DeviceChange;

/// How long a search's answers are waited for, as the window's countdown does.
constexpr qint64 WATCH_ANSWER_WINDOW_MS = 10000;
/// After news of the network, the search waits this long for the kernel to finish its burst.
constexpr qint64 WATCH_SETTLE_MS = 400;

class CDeviceWatcher : public QObject {
    Q_OBJECT
public:
    explicit CDeviceWatcher(QObject* pParent = nullptr);
    ~CDeviceWatcher() override;

    void SetNotifier(CDesktopNotifier* pNotifier) { m_pNotifier = pNotifier; }
    void SetSettings(const WatchSettings& settings) { m_settings = settings; }
    /// Whether devices never seen before are told (notifyNewDevices).
    void SetNotifyNew(bool bNotifyNew) { m_bNotifyNew = bNotifyNew; }
    /// The monotonic milliseconds everything is timed by; tests supply their own.
    void SetClock(std::function<qint64()> fnClock) { m_fnClock = std::move(fnClock); }
    /// What a search does; by default the process's store is emptied and the engine searches.
    void SetSearcher(std::function<void()> fnSearch) { m_fnSearch = std::move(fnSearch); }
    /// Where the watcher's few lines go (default: standard error after "roamdock: ").
    void SetLog(std::function<void(const QString&)> fnLog) { m_fnLog = std::move(fnLog); }
    /// Opens the memory the devices are remembered in; without it, nothing is new or moved.
    void OpenMemory(const std::string& strPath, CDeviceMemory::Clock fnClock = {});
    /// A search follows each of its networkChanged.
    void SetNetworkWatch(CNetworkWatch* pWatch);

    /// Takes the process's device store over (its journal and wake) and searches now.
    void Start();
    /// Lets the store go, for a window that takes it; nothing is due until Start.
    void Pause();
    bool IsRunning() const { return m_bRunning; }

    void OnNetworkChanged();
    /// Takes the store's changes: answers, goodbyes and devices whose time ran out.
    void OnStoreChanged();
    /// Does what is due by the clock's now, then arms the timer for the next.
    void RunDue();
    /// When the next thing is due, on the clock; none when nothing is.
    std::optional<qint64> NextDueMs() const;
    int SearchCount() const { return m_nSearches; }

    /// The answers and goodbyes of one batch, as the store reports them; OnStoreChanged's work.
    void ApplyChanges(const std::vector<DeviceChange>& changes);

signals:
    /// A search was sent.
    void searched();

protected:
    void timerEvent(QTimerEvent* pEvent) override;

private:
    /// What the watcher knows of a device it heard in this run.
    struct Presence {
        bool bPresent = true;
        qint64 nMissingSinceMs = 0; ///< its goodbye, or the end of a search it did not answer
        bool bLeftTold = false;     ///< its departure is over (told or not): the next answer is a return
        std::string strIp;          ///< the address it was last heard at
    };

    qint64 Now() const { return m_fnClock(); }
    void Search();
    void EndSearch();
    void Remember(const std::vector<DeviceRecord>& answers);
    void Goodbye(const std::string& strKey);
    void CheckDepartures();
    /// The missing device's departure is confirmed by a search that ends when its grace does.
    qint64 ConfirmDueMs(const Presence& presence) const;
    qint64 GraceMs() const { return static_cast<qint64>(m_settings.nLeftAfterSeconds) * 1000; }
    qint64 EveryMs() const { return static_cast<qint64>(m_settings.nSearchEveryMinutes) * 60000; }
    void Tell(const RememberedDevice& device, const QString& strSummary, const QString& strBody,
              bool bArrival);
    void Log(const QString& strLine);
    void Arm();

    bool m_bRunning = false;
    WatchSettings m_settings;
    bool m_bNotifyNew = true;
    CDesktopNotifier* m_pNotifier = nullptr;
    CNetworkWatch* m_pNetworkWatch = nullptr;
    CDeviceMemory m_memory;
    std::function<qint64()> m_fnClock;
    std::function<void()> m_fnSearch;
    std::function<void(const QString&)> m_fnLog;
    std::map<std::string, Presence> m_presence;
    /// Keys that answered the search running now.
    std::set<std::string> m_answered;
    /// What this search remembered of each device, so a repeat is not written again.
    std::map<std::string, DeviceRecord> m_heard;
    std::optional<qint64> m_nSearchEndMs;
    std::optional<qint64> m_nLastSearchMs;
    std::optional<qint64> m_nSettleDueMs;
    int m_nSearches = 0;
    bool m_bSilenceTold = false;
    QBasicTimer m_timer;
};
