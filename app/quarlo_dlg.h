#pragma once
// The program's only window: the skinned dialog that lists the devices found on the network and
// offers Log In, Refresh, My Storage and close.

#include "app/device_notices.h"
#include "app/status_line.h"
#include "app/storage_action.h"
#include "controls/dialogs.h"
#include "discovery/engine_control.h"
#include "discovery/search_account.h"

#include <QBasicTimer>
#include <QIcon>
#include <QPointer>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct DeviceRecord;
struct DeviceMemo;
struct DeviceListEntry;
class CDeviceListModel;
class CDeviceSortProxy;
class CWindowMemory;
class CStandardListCtrl;
class CShowTextImageCtrl;
class CStandardButton;
class CUrlOpener;
class CDesktopNotifier;
class QKeyEvent;
class QTimerEvent;

/// Dialog template id, also the dialog id looked up in the layout file.
constexpr int IDD_QUARLO_DIALOG = 201;
/// The search countdown: timer id 1, one tick a second, ten ticks a search.
constexpr int SEARCH_TIMER_ID = 1;
constexpr int SEARCH_TIMER_PERIOD = 1000;
constexpr int SEARCH_TICKS = 10;

// Controls of the layout "Standard".
constexpr int IDC_CLOSE_BUTTON = 2103;
constexpr int IDC_DEVICE_LIST = 2105;
constexpr int IDC_SEARCH_STATUS = 2106;
constexpr int IDC_LOGIN_BUTTON = 2107;
constexpr int IDC_REFRESH_BUTTON = 2108;
constexpr int IDC_STORAGE_BUTTON = 2109;

// Columns of the device list; column 1 (the address) is the key rows are matched by.
constexpr int DEVICE_COLUMN_NAME = 0;
constexpr int DEVICE_COLUMN_IP = 1;
constexpr int DEVICE_COLUMN_TYPE = 2;
/// The device list's grid lines, as light as the platform's.
constexpr QRgb kGridLineColor = 0xFFF0F0F0;
/// A forgotten device can be brought back for as long as the status line offers it.
constexpr qint64 FORGET_UNDO_MS = STATUS_NOTICE_MS;

/// Everything outside the program the window works through; the application builds the system's
/// set once, tests hand in fakes. A service left empty is not used.
struct WindowServices {
    /// My Storage's services; their URL opener also takes Log In's address.
    StorageServices storage;
    CDesktopNotifier* pNotifier = nullptr;
};

class CQuarloDlg : public CBasicNoneBorderDlg {
    Q_OBJECT
public:
    /// The states SetUiState applies; each names which controls it shows, hides, enables or disables.
    enum UiState {
        UiIdle = 0,           ///< after the layout is applied
        UiSearching = 1,      ///< Refresh started a search
        UiSearchDone = 2,     ///< the last countdown tick
        UiRowSelected = 3,    ///< a click in the list with a row selected
        UiNothingSelected = 4 ///< a click in the list with no row selected
    };

    explicit CQuarloDlg(QWidget* pParent = nullptr);
    ~CQuarloDlg() override;

    /// Loads the layout, sets the list up and starts the first search. Runs once, just before the
    /// window is first shown.
    virtual bool OnInitDialog();

    void BindControls();
    void SetUiState(UiState state);
    /// Index of the first selected row as the list shows it, or -1 (also when the controls are not
    /// ready).
    int GetSelectedRow() const;
    /// The model row of the first selected row, or -1.
    int GetSelectedSourceRow() const;
    /// The selected device's address as the model holds it; empty when no row is selected.
    QString GetSelectedAddress() const;
    /// Log In and My Storage follow the selection, as after a click in the list.
    void SyncButtonsWithSelection();
    void SetSearchStatus(int nSeconds);
    void SetStatusText(const QString& strText);
    void SetupDeviceList();
    /// The store's devices as it holds them now: rows of devices it no longer holds go, remembered
    /// rows still away stay.
    void FillDeviceList();
    /// A countdown tick: the store's devices, new ones on top (or in sorted place).
    void UpdateDeviceList();

    /// Applies the store's changes since the last call: new devices on top (or in sorted place),
    /// changed rows updated, rows of departed devices removed; other rows and the selection stay.
    /// Nothing is touched when nothing changed. Notifies after the first search when enabled.
    void ApplyStoreChanges();
    /// The list's rows, one per device, in the order they came; the list shows them through
    /// ListProxy. Exists from construction.
    CDeviceListModel& ListModel() const { return *m_pModel; }
    /// The list's order and filter over ListModel.
    CDeviceSortProxy& ListProxy() const { return *m_pProxy; }
    /// A header click: sorts by that column, a second click on it reverses the order.
    void OnHeaderClicked(int nColumn);
    /// Sorts by `nColumn` in `order` from now on, as the header then shows.
    void SortBy(int nColumn, Qt::SortOrder order);
    /// -1 while the list is in arrival order (newest first), else the sorted column.
    int GetSortColumn() const { return m_nSortColumn; }
    Qt::SortOrder GetSortOrder() const { return m_sortOrder; }

    /// Whether arrivals and departures after the first search raise a desktop notification; kept in
    /// the user's settings file.
    bool IsNotifyEnabled() const { return m_pNotifications->IsEnabled(); }
    void SetNotifyEnabled(bool bEnabled);
    /// All the services at once, as the application hands them in.
    void SetServices(const WindowServices& services);
    /// Where notifications go.
    /// Where the notifications go; what the user does with one comes back to ActOnNotification.
    void SetNotifier(CDesktopNotifier* pNotifier);
    /// A notification's action on the device with memory key `strKey`: its row is selected (when it
    /// is listed), then
    /// "log-in" and "my-storage" do what the buttons do, and "default" brings the window to the front.
    void ActOnNotification(const QString& strKey, const QString& strAction);
    /// The monotonic milliseconds notifications are paced by; tests supply their own clock.
    void SetNotifyClock(std::function<qint64()> clock) { m_pNotifications->SetClock(std::move(clock)); }

    /// Devices remembered between runs are listed as away until they answer; the user's choice,
    /// kept in the settings file. On by default.
    bool IsShowAwayEnabled() const { return m_bShowAway; }
    void SetShowAwayEnabled(bool bShow);
    /// The clock, in seconds since the epoch, the memory keeps first and last seen by; tests supply
    /// their own. Set before the window is first shown.
    void SetMemoryClock(std::function<int64_t()> fnClock) { m_fnMemoryClock = std::move(fnClock); }
    /// The monotonic milliseconds the Undo of Forget is timed by; tests supply their own clock.
    void SetUndoClock(std::function<qint64()> fnClock) { m_fnUndoClock = std::move(fnClock); }
    /// The remembered devices; empty until the window is first shown.
    const CWindowMemory& Memory() const { return *m_pMemory; }
    CWindowMemory& Memory() { return *m_pMemory; }
    /// The selected row's device as the model holds it, or nothing.
    std::optional<DeviceListEntry> SelectedDevice() const;
    /// The user's name for a remembered device (empty: its host name again), shown in its rows and
    /// kept in the memory; false when the device is not remembered or the memory cannot be written.
    bool RenameDevice(const std::string& strKey, const QString& strName);
    /// Removes a remembered device from the list and the memory; the status line offers Undo for
    /// FORGET_UNDO_MS. False when it is not remembered or the memory cannot be written.
    bool ForgetDevice(const std::string& strKey);
    bool CanUndoForget() const;
    /// Brings the device forgotten last back, while the offer stands.
    bool UndoForget();

    void OnLogIn();
    void OnRefresh();
    /// Tells the user in the status line's place that something Log In or My Storage started did
    /// not work, until the next action or a few seconds later.
    void ShowNotice(const NoticeText& notice);
    /// Has screen readers say what an action did, when nothing on screen shows it.
    void Say(const QString& strText);
    /// The notice's line shown now; empty when none is.
    QString ShownNotice() const { return m_pStatusLine->NoticeLine(); }
    /// Where the search's state is read after it was sent; tests hand in their own.
    void SetSearchStatusSource(std::function<SearchStatus()> fnSource) {
        m_fnSearchStatus = std::move(fnSource);
    }
    /// Reads the account of a search that just ended, this machine's firewalls and routes included.
    /// It runs on a worker thread, since reading a firewall's rules runs a program.
    using AccountSource =
        std::function<SearchAccount(const SearchStatus& status, const std::vector<std::string>& answeredIPs)>;
    /// Tests hand in their own source; the window's own reads this machine.
    void SetAccountSource(AccountSource fnSource) { m_fnAccountOf = std::move(fnSource); }
    /// The account of the search that just ended is being read; the line tells the end once it is.
    bool IsReadingAccount() const { return m_bReadingAccount; }
    /// The account of the last search that ended; none before the first.
    const std::optional<SearchAccount>& LastAccount() const { return m_lastAccount; }
    void OnMyStorage();
    void OnBringToFront();
    /// One tick of the search countdown; ids other than SEARCH_TIMER_ID are ignored.
    void OnTimer(int nIDEvent);

    /// Where Log In and My Storage hand their URLs.
    void SetUrlOpener(CUrlOpener* pOpener) { m_storage.pOpener = pOpener; }
    /// The services My Storage works through, its URL opener included.
    void SetStorageServices(const StorageServices& services) { m_storage = services; }
    /// The countdown period in milliseconds; tests make it long and drive OnTimer themselves.
    void SetSearchTimerPeriod(int nMilliseconds) { m_nTimerPeriod = nMilliseconds; }
    bool IsSearchTimerActive() const { return m_searchTimer.isActive(); }
    /// After a countdown the list follows the store: each change the store reports wakes the window.
    bool IsFollowingStore() const { return m_bFollowStore; }
    int GetTick() const { return m_nTick; }

    // CBasicLayoutFrame
    void ApplyControlRecords() override;
    void OnControlsCreated() override;
    int AreControlsReady() override;

    void setVisible(bool bVisible) override;

signals:
    /// The last tick of a search has run: the list is final until the next Refresh.
    void searchFinished();
    /// The notification choice changed (from the menu or SetNotifyEnabled).
    void notifyEnabledChanged(bool bEnabled);
    /// The choice to list away devices changed.
    void showAwayEnabledChanged(bool bShow);
    /// The layout is applied and the first search started; the controls are ready from now on.
    void initialized();

protected:
    // CBasicDialog
    void DrawBackground(QImage& offscreen) override;

    void timerEvent(QTimerEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void OnCommand(int nCtrlID);
    void OnListClick(int nCtrlID);
    void OnListDoubleClick(int nCtrlID);
    /// The one way rows are made from answers: remembered, then shown (updated in place or made on
    /// top). Returns how many rows it made.
    int ShowDevices(const std::vector<DeviceRecord>& devices);
    /// Rows of the remembered devices, away; with `bUnlistedOnly` only those no row shows yet.
    std::vector<DeviceListEntry> AwayEntries(bool bUnlistedOnly) const;
    /// Selects the row of the device kept over a Refresh once the list shows one, unless the user
    /// selected another meanwhile.
    void SelectKeptDevice();
    /// Log In and My Storage follow the selection when the change just made took it away.
    void SyncIfSelectionLost(bool bHadSelection);
    void SortRows();
    void NotifyChange(const DeviceRecord& device, bool bAppeared);
    /// After the last tick: reads the search's account, then says how many devices are listed, or
    /// the main reason when none is, and once that the broadcast search could not run.
    void ShowSearchEndHint();
    /// What the list held when the countdown ended.
    struct SearchEnd {
        int nListed = 0;         ///< devices that answered listed
        bool bListEmpty = false; ///< nothing listed, and nothing this search heard stored
    };
    /// The account of request `nRequest` is read; a Refresh since has made it stale.
    void OnAccountRead(int nRequest, const SearchStatus& status, SearchEnd end, const SearchAccount& account);
    /// The search is over: Refresh is enabled and the list follows the store.
    void EndSearch();
    /// Once rows arrive after the countdown, that reason is stale.
    void HideSearchEndHint();
    /// The count of devices the line shows after a search follows the list.
    void KeepCountCurrent();
    /// Hands a notice from any thread to this window's ShowNotice, if the window still exists then.
    NoticeSinkFn NoticeSink();
    /// The store's wake, on this window's thread.
    void OnStoreChanged();
    /// What a row of `device` shows beyond its record: the memory's name, marks and times.
    DeviceMemo MemoFor(const DeviceRecord& device) const;
    /// Hands the answers to the memory in one batch, then says once if it cannot keep them.
    void RememberAnswers(const std::vector<DeviceRecord>& devices);
    /// Lists the remembered devices that no row shows yet, as away, below the others (shown when the
    /// user wants them).
    void ListRemembered();
    /// Tells the user, once, that the devices cannot be remembered.
    void TellMemoryProblem();
    /// For an away device: when it was last seen, in the status line.
    void TellLastSeen();

    QIcon m_hIcon;
    QPointer<CStandardListCtrl> m_pDeviceList;
    CDeviceListModel* m_pModel = nullptr;
    CDeviceSortProxy* m_pProxy = nullptr;
    QPointer<CShowTextImageCtrl> m_pSearchStatus;
    QPointer<CStandardButton> m_pCloseButton;
    QPointer<CStandardButton> m_pLogInButton;
    QPointer<CStandardButton> m_pRefreshButton;
    QPointer<CStandardButton> m_pStorageButton;
    int m_nTick = 1;

    QBasicTimer m_searchTimer;
    /// Runs until the next device heard only by multicast runs out of time.
    QBasicTimer m_expiryTimer;
    bool m_bFollowStore = false;
    int m_nSortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    /// Set at the end of the first countdown: changes before it are the search's own results.
    bool m_bFirstSearchDone = false;
    CDeviceNotifications* m_pNotifications = nullptr;
    int m_nTimerPeriod = SEARCH_TIMER_PERIOD;
    StorageServices m_storage;
    bool m_bInitDone = false;
    /// The window said once that the broadcast search could not run.
    bool m_bBroadcastSkipShown = false;
    CStatusLine* m_pStatusLine = nullptr;
    std::function<SearchStatus()> m_fnSearchStatus;
    AccountSource m_fnAccountOf;
    /// Counts the searches whose account was asked for; only the latest one's is shown.
    int m_nAccountRequest = 0;
    bool m_bReadingAccount = false;
    std::optional<SearchAccount> m_lastAccount;
    std::unique_ptr<CWindowMemory> m_pMemory;
    std::function<int64_t()> m_fnMemoryClock;
    std::function<qint64()> m_fnUndoClock;
    bool m_bShowAway = true;
    /// The status line shows how many devices the search found.
    bool m_bCountShown = false;
    /// The device selected when Refresh was pressed, until its row is selected again.
    std::string m_strKeptKey;
    /// When the last device was forgotten, on the undo clock.
    std::optional<qint64> m_nForgottenMs;
};
