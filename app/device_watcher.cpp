/*
 * Watches devices while no window is shown, driven by one timer that Arm points at the earliest
 * thing NextDueMs finds due. Start takes over the process's device store: it drains the store's
 * journal, counts what the store holds as present, registers a wake and searches. Store changes
 * reach OnStoreChanged on the application's thread; ApplyChanges splits them into answers for
 * Remember and departures for Goodbye. A Search opens an answer window. At its end, EndSearch
 * marks the devices that did not answer as missing. CheckDepartures tells of a departure once the
 * grace has passed. The watcher's presence state (m_presence, m_answered, m_heard) holds only what
 * was heard since the last Start.
 */
#include "app/device_watcher.h"

#include "app/device_notices.h"
#include "app/shown_text.h"
#include "app/ui_texts.h"
#include "app/window_memory.h"
#include "discovery/engine_control.h"
#include "platform/desktop_notifier.h"
#include "platform/netlink_watch.h"
#include "store/device_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

namespace {

// Started on the first call, so its values are milliseconds since then, shared by every watcher.
qint64 MonotonicMs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

QString DeviceText(const std::string& strText) {
    return NeutraliseControlText(QString::fromStdString(strText));
}

/// The user's name for the device, else its host name, else its address.
QString DeviceName(const RememberedDevice& device) {
    // The first non-empty text wins; with all three empty the name is empty.
    for (const std::string* pText : {&device.strName, &device.strHost, &device.strIp}) {
        if (!pText->empty())
            return DeviceText(*pText);
    }
    return QString();
}

} // namespace

CDeviceWatcher::CDeviceWatcher(QObject* pParent) : QObject(pParent) {
    m_fnClock = MonotonicMs;
    // The store is emptied first, so the changes that follow are answers to this search.
    m_fnSearch = [] {
        ClearDevices(GetDeviceStore());
        ::SendMessage();
    };
    m_fnLog = [](const QString& strLine) {
        std::fprintf(stderr, "roamdock: %s\n", strLine.toLocal8Bit().constData());
    };
}

CDeviceWatcher::~CDeviceWatcher() {
    // Pause drops the store's wake and stops the timer before the watcher goes.
    Pause();
}

void CDeviceWatcher::OpenMemory(const std::string& strPath, CDeviceMemory::Clock fnClock) {
    // The log is set before Open so that the memory's messages from opening reach it.
    m_memory.SetLog([this](const std::string& strLine) { Log(QString::fromStdString(strLine)); });
    if (fnClock)
        m_memory.SetClock(std::move(fnClock));
    m_memory.Open(strPath);
}

void CDeviceWatcher::SetNetworkWatch(CNetworkWatch* pWatch) {
    // The previous watch is disconnected so that only one source triggers searches.
    if (m_pNetworkWatch)
        disconnect(m_pNetworkWatch, nullptr, this, nullptr);
    m_pNetworkWatch = pWatch;
    if (pWatch)
        connect(pWatch, &CNetworkWatch::networkChanged, this, &CDeviceWatcher::OnNetworkChanged);
}

void CDeviceWatcher::Start() {
    if (m_bRunning)
        return;
    m_bRunning = true;
    // The reason for silence is logged once over the watcher's life, however often Start runs.
    if (m_pNotifier && !m_bSilenceTold) {
        const QString strWhy = m_pNotifier->SilenceReason();
        if (!strWhy.isEmpty()) {
            m_bSilenceTold = true;
            Log(QStringLiteral("nothing will be notified: %1; devices are still remembered").arg(strWhy));
        }
    }
    DeviceStore& store = GetDeviceStore();
    SetChangeJournal(store, true);
    // The store wakes the watcher from a discovery thread; the work is done on the application's
    // thread, where the watcher is looked for only once the wake arrives.
    SetChangeObserver(store, [pWatcher = QPointer<CDeviceWatcher>(this)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [pWatcher] {
                if (pWatcher)
                    pWatcher->OnStoreChanged();
            },
            Qt::QueuedConnection);
    });
    // What a window left in the store was heard already; only later news counts.
    bool bOverflow = false;
    TakeDeviceChanges(store, bOverflow);
    for (const DeviceRecord& record : CopyDevices(store)) {
        const std::string strKey = DeviceMemoryKey(record);
        if (!strKey.empty())
            m_presence[strKey] = Presence{true, 0, false, RecordText(record.ip)};
    }
    Search();
}

void CDeviceWatcher::Pause() {
    if (!m_bRunning)
        return;
    m_bRunning = false;
    m_timer.stop();
    m_nSearchEndMs.reset();
    m_nSettleDueMs.reset();
    SetChangeObserver(GetDeviceStore(), nullptr);
    // Who is away is learnt again from the next search after Start.
    m_presence.clear();
    m_answered.clear();
    m_heard.clear();
}

void CDeviceWatcher::OnNetworkChanged() {
    if (!m_bRunning)
        return;
    // A burst of the kernel's news makes one search, soon after its first message.
    if (!m_nSettleDueMs)
        m_nSettleDueMs = Now() + WATCH_SETTLE_MS;
    Arm();
}

void CDeviceWatcher::Search() {
    const qint64 nNow = Now();
    m_nSettleDueMs.reset();
    // Recorded before the search is sent, so that the periodic and confirming checks measure from
    // it.
    m_nLastSearchMs = nNow;
    m_nSearchEndMs = nNow + WATCH_ANSWER_WINDOW_MS;
    // A new search starts both sets empty, so every device must answer again and is written once
    // more.
    m_answered.clear();
    m_heard.clear();
    ++m_nSearches;
    m_fnSearch();
    emit searched();
    // Arm points the timer at the end of the answer window, unless something else is due sooner.
    Arm();
}

void CDeviceWatcher::OnStoreChanged() {
    if (!m_bRunning)
        return;
    DeviceStore& store = GetDeviceStore();
    // Devices heard only by multicast whose announced time ran out have gone without a word.
    ExpireDevices(store, std::chrono::steady_clock::now());
    bool bOverflow = false;
    std::vector<DeviceChange> changes = TakeDeviceChanges(store, bOverflow);
    if (bOverflow) {
        // Too much to replay: whatever the store holds now has answered.
        changes.clear();
        for (const DeviceRecord& record : CopyDevices(store))
            changes.push_back(DeviceChange{StoreChange::Added, record});
    }
    ApplyChanges(changes);
    Arm();
}

// The order of the batch is kept: answers before a goodbye are handled before it, so a device that
// answered and then left ends up missing.
void CDeviceWatcher::ApplyChanges(const std::vector<DeviceChange>& changes) {
    std::vector<DeviceRecord> answers;
    for (const DeviceChange& change : changes) {
        switch (change.change) {
        case StoreChange::Added:
        case StoreChange::Updated:
            answers.push_back(change.record);
            break;
        case StoreChange::Removed:
        case StoreChange::Expired:
            // Answers before the goodbye are remembered first, in the order heard.
            Remember(answers);
            answers.clear();
            Goodbye(DeviceMemoryKey(change.record));
            break;
        default:
            break;
        }
    }
    Remember(answers);
}

void CDeviceWatcher::Remember(const std::vector<DeviceRecord>& answers) {
    if (answers.empty())
        return;
    // A device answers a search on several ways; what this search remembered already as it is
    // needs no second write.
    const std::vector<DeviceRecord> fresh = NewlyHeard(answers, m_heard);
    // Memory is written only when it is Ready; otherwise answers still update presence but nothing
    // is told as new or moved.
    std::vector<MemoryChange> memoryChanges;
    if (m_memory.State() == MemoryState::Ready && !fresh.empty())
        memoryChanges = m_memory.Remember(fresh);
    // Holds pointers into memoryChanges, which outlives every use below.
    std::map<std::string, const MemoryChange*> byKey;
    for (const MemoryChange& change : memoryChanges)
        byKey[change.device.strKey] = &change;
    for (const DeviceRecord& record : answers) {
        const std::string strKey = DeviceMemoryKey(record);
        if (strKey.empty())
            continue;
        m_answered.insert(strKey);
        const auto it = m_presence.find(strKey);
        // A device whose departure was concluded is returning, which may be told even when the
        // memory reports nothing changed.
        const bool bWasGone = it != m_presence.end() && it->second.bLeftTold;
        m_presence[strKey] = Presence{true, 0, false, RecordText(record.ip)};
        const auto change = byKey.find(strKey);
        std::optional<RememberedDevice> device;
        if (change != byKey.end())
            device = change->second->device;
        else if (bWasGone && m_memory.State() != MemoryState::Closed)
            device = m_memory.Find(strKey);
        if (!device)
            continue;
        const QString strName = DeviceName(*device);
        const QString strIp = DeviceText(device->strIp);
        const QString strType = DeviceText(device->strType);
        // A device the memory did not report this time counts as merely seen.
        const MemoryEvent event = change != byKey.end() ? change->second->event : MemoryEvent::Seen;
        if (event == MemoryEvent::New) {
            // New devices are told by m_bNotifyNew alone; returns and moves also need the device's
            // own bNotify.
            if (m_bNotifyNew)
                Tell(*device, UiText(UiTextId::WatchNew).arg(strName, strIp), strType, true);
        } else if (bWasGone) {
            // Only a departure that was told needs its return told; a short absence stays quiet.
            if (device->bNotify)
                Tell(*device, UiText(UiTextId::WatchBack).arg(strName, strIp), strType, true);
        } else if (event == MemoryEvent::Moved && device->bNotify) {
            Tell(*device, UiText(UiTextId::WatchMoved).arg(strName, strIp), strType, true);
        }
        // One batch remembers a device once; its repeats in the batch are no news.
        if (change != byKey.end())
            byKey.erase(change);
    }
}

void CDeviceWatcher::Goodbye(const std::string& strKey) {
    const auto it = m_presence.find(strKey);
    // An unknown or already missing device is ignored, so a repeated goodbye does not restart its
    // grace.
    if (strKey.empty() || it == m_presence.end() || !it->second.bPresent)
        return;
    it->second.bPresent = false;
    it->second.nMissingSinceMs = Now();
    // Removed so that it is not among the answered keys EndSearch hands to the memory.
    m_answered.erase(strKey);
}

void CDeviceWatcher::EndSearch() {
    m_nSearchEndMs.reset();
    const qint64 nNow = Now();
    for (auto& [strKey, presence] : m_presence) {
        // Devices heard of by goodbye are already missing; this catches those that simply did not
        // answer.
        if (presence.bPresent && m_answered.count(strKey) == 0) {
            presence.bPresent = false;
            presence.nMissingSinceMs = nNow;
        }
    }
    if (m_memory.State() == MemoryState::Ready)
        m_memory.MarkAway(std::vector<std::string>(m_answered.begin(), m_answered.end()));
}

qint64 CDeviceWatcher::ConfirmDueMs(const Presence& presence) const {
    // Example: a 60 s grace and a 10 s window put the confirming search at 50 s after missing,
    // ending with the grace; a grace under 10 s makes it due at once.
    return presence.nMissingSinceMs + std::max<qint64>(0, GraceMs() - WATCH_ANSWER_WINDOW_MS);
}

void CDeviceWatcher::CheckDepartures() {
    const qint64 nNow = Now();
    for (auto& [strKey, presence] : m_presence) {
        if (presence.bPresent || presence.bLeftTold || nNow < presence.nMissingSinceMs + GraceMs())
            continue;
        // Set even when nothing is told (memory closed, device not followed), so the check is not
        // repeated and the next answer counts as a return.
        presence.bLeftTold = true;
        if (m_memory.State() == MemoryState::Closed)
            continue;
        const std::optional<RememberedDevice> device = m_memory.Find(strKey);
        if (device && device->bNotify)
            Tell(*device, UiText(UiTextId::WatchLeft).arg(DeviceName(*device)),
                 UiText(UiTextId::WatchLeftBody).arg(DeviceText(presence.strIp)), false);
    }
}

std::optional<qint64> CDeviceWatcher::NextDueMs() const {
    if (!m_bRunning)
        return std::nullopt;
    std::optional<qint64> nDue;
    // Keeps the earliest of every candidate time.
    const auto consider = [&nDue](qint64 nMs) { nDue = nDue ? std::min(*nDue, nMs) : nMs; };
    if (m_nSettleDueMs)
        consider(*m_nSettleDueMs);
    // The periodic search is considered only while no search is running.
    if (m_nSearchEndMs)
        consider(*m_nSearchEndMs);
    else if (m_nLastSearchMs)
        consider(*m_nLastSearchMs + EveryMs());
    for (const auto& [strKey, presence] : m_presence) {
        if (presence.bPresent || presence.bLeftTold)
            continue;
        consider(presence.nMissingSinceMs + GraceMs());
        // A confirming search is due unless one started since it became due.
        const qint64 nConfirm = ConfirmDueMs(presence);
        if (!m_nSearchEndMs && (!m_nLastSearchMs || *m_nLastSearchMs < nConfirm))
            consider(nConfirm);
    }
    if (const auto expiry = NextExpiry(GetDeviceStore())) {
        // The store's expiry is on the steady clock; its remaining time, rounded up so the timer
        // never fires early, is moved onto the watcher's clock, and a time already past counts as
        // now.
        const auto nLeft =
            std::chrono::ceil<std::chrono::milliseconds>(*expiry - std::chrono::steady_clock::now()).count();
        consider(Now() + std::max<qint64>(0, static_cast<qint64>(nLeft)));
    }
    return nDue;
}

void CDeviceWatcher::RunDue() {
    if (!m_bRunning)
        return;
    // Answers already heard count for the search that is ending.
    OnStoreChanged();
    const qint64 nNow = Now();
    if (m_nSearchEndMs && nNow >= *m_nSearchEndMs)
        EndSearch();
    CheckDepartures();
    // A search is due when the settle time has passed, or when none is running and the periodic
    // interval has elapsed since the last one.
    bool bSearch = (m_nSettleDueMs && nNow >= *m_nSettleDueMs) ||
                   (!m_nSearchEndMs && m_nLastSearchMs && nNow >= *m_nLastSearchMs + EveryMs());
    for (const auto& [strKey, presence] : m_presence) {
        // A missing device needs a confirming search when its confirm time has passed and no
        // search started at or after that time.
        if (!presence.bPresent && !presence.bLeftTold && !m_nSearchEndMs && nNow >= ConfirmDueMs(presence) &&
            (!m_nLastSearchMs || *m_nLastSearchMs < ConfirmDueMs(presence)))
            bSearch = true;
    }
    if (bSearch)
        Search();
    Arm();
}

void CDeviceWatcher::Arm() {
    const std::optional<qint64> nDue = NextDueMs();
    if (!nDue) {
        m_timer.stop();
        return;
    }
    // Clamped because the timer takes an int; a due time already past fires at once.
    const qint64 nWait = std::clamp<qint64>(*nDue - Now(), 0, std::numeric_limits<int>::max());
    m_timer.start(static_cast<int>(nWait), Qt::CoarseTimer, this);
}

void CDeviceWatcher::timerEvent(QTimerEvent* pEvent) {
    if (pEvent->timerId() != m_timer.timerId())
        return;
    // Stopped because QBasicTimer repeats; RunDue rearms it.
    m_timer.stop();
    RunDue();
}

void CDeviceWatcher::Tell(const RememberedDevice& device, const QString& strSummary, const QString& strBody,
                          bool bArrival) {
    if (!m_pNotifier)
        return;
    DesktopNotification notification;
    notification.strSummary = strSummary;
    notification.strBody = strBody;
    // One notification per device: its next news replaces this one.
    notification.strKey = QString::fromStdString(device.strKey);
    notification.strCategory = bArrival ? QStringLiteral("device.added") : QStringLiteral("device.removed");
    notification.actions = {{QLatin1String(kNotifyActionShow), UiText(UiTextId::NotifyShow)}};
    if (bArrival) {
        notification.actions.append({QLatin1String(kNotifyActionLogIn), UiText(UiTextId::MenuLogIn)});
        notification.actions.append({QLatin1String(kNotifyActionStorage), UiText(UiTextId::MenuMyStorage)});
    }
    // A failed send is logged once, with the same flag Start uses.
    if (!m_pNotifier->Notify(notification) && !m_bSilenceTold) {
        m_bSilenceTold = true;
        Log(QStringLiteral("nothing will be notified: no session bus; devices are still remembered"));
    }
}

void CDeviceWatcher::Log(const QString& strLine) {
    if (m_fnLog)
        m_fnLog(strLine);
}
