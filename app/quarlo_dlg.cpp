#include "app/quarlo_dlg.h"

#include "app/device_list_item.h"
#include "app/device_list_model.h"
#include "app/notice_texts.h"
#include "app/search_hint.h"
#include "app/shown_text.h"
#include "app/storage_action.h"
#include "app/ui_texts.h"
#include "app/user_settings.h"
#include "app/window_memory.h"
#include "controls/buttons.h"
#include "controls/click_target.h"
#include "controls/control_factory.h"
#include "controls/list_ctrls.h"
#include "controls/text_ctrls.h"
#include "discovery/engine.h"
#include "discovery/engine_control.h"
#include "platform/data_folder.h"
#include "platform/desktop_notifier.h"
#include "platform/ipv4_address.h"
#include "platform/single_instance.h"
#include "platform/url_opener.h"
#include "skin/layout_record.h"
#include "skin/skin_files.h"
#include "store/device_memory.h"
#include "store/device_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QSet>
#include <QSettings>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

/// Runs `fn` with the window on the GUI thread, if the window still exists then; callable from any
/// thread.
void PostToWindow(const QPointer<CQuarloDlg>& pDlg, std::function<void(CQuarloDlg&)> fn) {
    if (QCoreApplication* pApp = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            pApp,
            [pDlg, fn = std::move(fn)] {
                if (pDlg)
                    fn(*pDlg);
            },
            Qt::QueuedConnection);
}

/// The window the store wakes; only it may stop the waking.
const CQuarloDlg* g_pStoreObserver = nullptr;

constexpr char kShowAwaySetting[] = "showAwayDevices";

} // namespace

CQuarloDlg::CQuarloDlg(QWidget* pParent) : CBasicNoneBorderDlg(pParent) {
    m_nTick = 1;
    m_hIcon = QIcon(QStringLiteral(":/ICON/128"));
    m_pStatusLine = new CStatusLine(this);
    m_fnSearchStatus = GetSearchStatus;
    m_fnAccountOf = AccountOfSearch;
    SetRegionBitmap(PictureFolderPath() + QString::fromLatin1(kRegionBitmapName));
    m_pNotifications = new CDeviceNotifications(this);
    m_pNotifications->SetSpeaker([this](const QString& strText) { m_pStatusLine->Say(strText); });
    m_pMemory = std::make_unique<CWindowMemory>();
    m_bShowAway = UserSettings().value(QLatin1String(kShowAwaySetting), true).toBool();
    m_pModel = new CDeviceListModel(this);
    m_pProxy = new CDeviceSortProxy(this);
    m_pProxy->setSourceModel(m_pModel);
    m_pProxy->SetShowAway(m_bShowAway);
    m_fnUndoClock = [] {
        static const QElapsedTimer clock = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
        return clock.elapsed();
    };
}

CQuarloDlg::~CQuarloDlg() {
    if (g_pStoreObserver == this) {
        SetChangeObserver(GetDeviceStore(), nullptr);
        g_pStoreObserver = nullptr;
    }
}

void CQuarloDlg::setVisible(bool bVisible) {
    // The window's controls exist only once the layout is applied, which happens right before the
    // first show, as a dialog's initialisation does.
    if (bVisible && !m_bInitDone) {
        m_bInitDone = true;
        OnInitDialog();
    }
    CBasicNoneBorderDlg::setVisible(bVisible);
}

bool CQuarloDlg::OnInitDialog() {
    setWindowIcon(m_hIcon);
    LoadLayout(LayoutFileLayoutPath(), IDD_QUARLO_DIALOG, QStringLiteral("Standard"));
    // The skin is drawn for one size: a window manager may neither resize nor maximise it.
    setFixedSize(size());
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    SetUiState(UiIdle);
    // Replaces the layout's title: a second start finds the running copy by this name.
    setWindowTitle(QString::fromUtf8(kProductTitle));
    SetupDeviceList();
    // From now on the store keeps what changed, for the live list after each countdown.
    SetChangeJournal(GetDeviceStore(), true);
    // No polling: the store wakes the window when its journal has something to take.
    SetChangeObserver(GetDeviceStore(), [pDlg = QPointer<CQuarloDlg>(this)] {
        PostToWindow(pDlg, [](CQuarloDlg& dlg) { dlg.OnStoreChanged(); });
    });
    g_pStoreObserver = this;
    FillDeviceList();
    // Remembered devices are listed before any answer; without the file the search goes on alone,
    // and the line says so once the search has started (starting it clears the line).
    m_pMemory->Open(DefaultDeviceMemoryPath(), m_fnMemoryClock);
    OnRefresh();
    TellMemoryProblem();
    emit initialized();
    return true;
}

void CQuarloDlg::ApplyControlRecords() {
    ReleaseFonts();
    ReleaseControls();
    CreateLayoutControls(*this, this);
    OnControlsCreated();
}

void CQuarloDlg::OnControlsCreated() {
    BindControls();
}

int CQuarloDlg::AreControlsReady() {
    return m_pDeviceList && m_pSearchStatus && m_pCloseButton && m_pLogInButton && m_pRefreshButton &&
                   m_pStorageButton
               ? 1
               : 0;
}

void CQuarloDlg::BindControls() {
    m_pDeviceList = qobject_cast<CStandardListCtrl*>(FindListCtrl(IDC_DEVICE_LIST));
    m_pSearchStatus = qobject_cast<CShowTextImageCtrl*>(FindStaticCtrl(IDC_SEARCH_STATUS));
    m_pCloseButton = qobject_cast<CStandardButton*>(FindButtonCtrl(IDC_CLOSE_BUTTON));
    m_pLogInButton = qobject_cast<CStandardButton*>(FindButtonCtrl(IDC_LOGIN_BUTTON));
    m_pRefreshButton = qobject_cast<CStandardButton*>(FindButtonCtrl(IDC_REFRESH_BUTTON));
    m_pStorageButton = qobject_cast<CStandardButton*>(FindButtonCtrl(IDC_STORAGE_BUTTON));
    m_pStatusLine->Attach(FindStaticCtrl(IDC_SEARCH_STATUS));
    // The close button's picture is tiny; the pointer gets a target of the usual size round it.
    if (m_pCloseButton)
        new CClickTarget(m_pCloseButton);

    // Commands are routed by control id, whichever control carries it.
    for (const auto& [nCtrlID, pWnd] : ButtonMap) {
        if (auto* pButton = qobject_cast<CBasicButton*>(pWnd.data()))
            connect(pButton, &CBasicButton::commandClicked, this, &CQuarloDlg::OnCommand);
    }
    for (const auto& [nCtrlID, pWnd] : ListMap) {
        if (auto* pList = qobject_cast<CBasicListCtrl*>(pWnd.data())) {
            connect(pList, &CBasicListCtrl::listClicked, this, &CQuarloDlg::OnListClick);
            connect(pList, &CBasicListCtrl::listDoubleClicked, this, &CQuarloDlg::OnListDoubleClick);
        }
    }
}

void CQuarloDlg::SetUiState(UiState state) {
    const auto enable = [this](CStandardButton* pWnd, bool bEnable) {
        if (!pWnd)
            return;
        // A focused button going grey keeps the focus until the user moves on.
        pWnd->SetAvailable(bEnable);
        // A greyed button that acts on a device says why; screen readers read it as its description.
        if (pWnd == m_pLogInButton || pWnd == m_pStorageButton)
            pWnd->setToolTip(bEnable ? QString() : UiText(UiTextId::TipSelectFirst));
    };
    switch (state) {
    case UiIdle:
        m_pStatusLine->SetVisible(false);
        enable(m_pCloseButton, true);
        enable(m_pLogInButton, false);
        enable(m_pRefreshButton, true);
        enable(m_pStorageButton, false);
        break;
    case UiSearching:
        m_pStatusLine->SetVisible(true);
        enable(m_pLogInButton, false);
        enable(m_pRefreshButton, false);
        enable(m_pStorageButton, false);
        break;
    case UiSearchDone:
        m_pStatusLine->SetVisible(false);
        enable(m_pRefreshButton, true);
        break;
    case UiRowSelected:
        enable(m_pLogInButton, true);
        enable(m_pStorageButton, true);
        break;
    case UiNothingSelected:
        enable(m_pLogInButton, false);
        enable(m_pStorageButton, false);
        break;
    }
}

int CQuarloDlg::GetSelectedRow() const {
    if (!const_cast<CQuarloDlg*>(this)->AreControlsReady() || !m_pDeviceList->selectionModel())
        return -1;
    int nFirst = -1;
    for (const QModelIndex& index : m_pDeviceList->selectionModel()->selectedRows()) {
        if (nFirst == -1 || index.row() < nFirst)
            nFirst = index.row();
    }
    return nFirst;
}

int CQuarloDlg::GetSelectedSourceRow() const {
    const int nRow = GetSelectedRow();
    return nRow == -1 ? -1 : m_pProxy->SourceRow(nRow);
}

std::optional<DeviceListEntry> CQuarloDlg::SelectedDevice() const {
    const int nRow = GetSelectedSourceRow();
    if (nRow == -1)
        return std::nullopt;
    return DeviceListEntry{m_pModel->Record(nRow), m_pModel->Memo(nRow)};
}

QString CQuarloDlg::GetSelectedAddress() const {
    const int nRow = GetSelectedSourceRow();
    return nRow == -1 ? QString() : ShownDeviceText(m_pModel->Record(nRow).ip);
}

void CQuarloDlg::SyncIfSelectionLost(bool bHadSelection) {
    if (bHadSelection && GetSelectedRow() == -1)
        SyncButtonsWithSelection();
}

void CQuarloDlg::SyncButtonsWithSelection() {
    SetUiState(GetSelectedRow() == -1 ? UiNothingSelected : UiRowSelected);
}

void CQuarloDlg::SetupDeviceList() {
    if (!AreControlsReady())
        return;
    CStandardListCtrl& list = *m_pDeviceList;
    list.setModel(m_pProxy);
    // The actions take one device: the current row is the selected one, whatever key moves it.
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    SetupDeviceColumns(list, *m_pModel,
                       [this](const char* pszID) { return GetLayoutString(QString::fromLatin1(pszID)); });
    list.header()->setSortIndicatorShown(m_nSortColumn >= 0);
    connect(list.header(), &QHeaderView::sectionClicked, this, &CQuarloDlg::OnHeaderClicked,
            Qt::UniqueConnection);
}

void CQuarloDlg::SortRows() {
    if (m_nSortColumn < 0 || !m_pDeviceList)
        return;
    m_pDeviceList->header()->setSortIndicator(m_nSortColumn, m_sortOrder);
    // The proxy keeps the order from now on, as rows come, change and go.
    m_pProxy->sort(m_nSortColumn, m_sortOrder);
}

void CQuarloDlg::OnHeaderClicked(int nColumn) {
    const bool bReverse = nColumn == m_nSortColumn && m_sortOrder == Qt::AscendingOrder;
    SortBy(nColumn, bReverse ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void CQuarloDlg::SortBy(int nColumn, Qt::SortOrder order) {
    if (!AreControlsReady() || nColumn < 0 || nColumn >= m_pModel->columnCount())
        return;
    m_nSortColumn = nColumn;
    m_sortOrder = order;
    m_pDeviceList->header()->setSortIndicatorShown(true);
    SortRows();
    m_pDeviceList->header()->viewport()->update();
    // The order changed where nobody may be looking: said in words.
    Say(UiText(UiTextId::SpokenSorted)
            .arg(m_pModel->headerData(nColumn, Qt::Horizontal, Qt::AccessibleTextRole).toString(),
                 UiText(order == Qt::AscendingOrder ? UiTextId::SpokenAscending
                                                    : UiTextId::SpokenDescending)));
}

void CQuarloDlg::Say(const QString& strText) {
    m_pStatusLine->Say(strText);
}

void CQuarloDlg::ApplyStoreChanges() {
    if (!AreControlsReady())
        return;
    // Devices heard by multicast whose announced time ran out leave the list like a goodbye.
    const auto now = std::chrono::steady_clock::now();
    ExpireDevices(GetDeviceStore(), now);
    // The next device to run out of time wakes the window then; no poll in between.
    if (const auto next = NextExpiry(GetDeviceStore()))
        m_expiryTimer.start(
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*next - now).count()), this);
    else
        m_expiryTimer.stop();
    bool bOverflow = false;
    const std::vector<DeviceChange> changes = TakeDeviceChanges(GetDeviceStore(), bOverflow);
    if (bOverflow) {
        // Too much happened to replay: show the store as it is now; rows that stay keep their
        // selection.
        FillDeviceList();
        SyncButtonsWithSelection();
        if (m_pModel->PresentCount() > 0)
            HideSearchEndHint();
        KeepCountCurrent();
        return;
    }
    if (changes.empty()) {
        m_pNotifications->Flush();
        return;
    }
    const bool bHadSelection = GetSelectedRow() != -1;
    // Answers are shown in runs; a departure is applied in its place among them.
    std::vector<DeviceRecord> answers;
    int nMade = 0;
    const auto showAnswers = [&] {
        nMade += ShowDevices(answers);
        answers.clear();
    };
    // The addresses listed, or about to be, as the batch goes: an arrival at one of them is no news.
    QSet<QString> listed = m_pModel->ShownAddresses();
    for (const DeviceChange& change : changes) {
        const QString strIP = ShownDeviceText(change.record.ip);
        switch (change.change) {
        case StoreChange::Added:
        case StoreChange::Updated:
            if (change.change == StoreChange::Added && !listed.contains(strIP))
                NotifyChange(change.record, true);
            listed.insert(strIP);
            answers.push_back(change.record);
            break;
        case StoreChange::Removed:
        case StoreChange::Expired:
            // Added and gone again within one batch: the row is never made.
            answers.erase(std::remove_if(answers.begin(), answers.end(),
                                         [&strIP](const DeviceRecord& device) {
                                             return ShownDeviceText(device.ip) == strIP;
                                         }),
                          answers.end());
            showAnswers();
            m_pModel->RemoveAnswer(strIP);
            listed.remove(strIP);
            NotifyChange(change.record, false);
            break;
        default:
            break;
        }
    }
    showAnswers();
    if (nMade > 0)
        HideSearchEndHint();
    KeepCountCurrent();
    SyncIfSelectionLost(bHadSelection);
    m_pNotifications->Flush();
}

void CQuarloDlg::KeepCountCurrent() {
    if (m_bCountShown)
        m_pStatusLine->SetText(DevicesFoundText(m_pModel->PresentCount()));
}

void CQuarloDlg::NotifyChange(const DeviceRecord& device, bool bAppeared) {
    // Changes before the end of the first search are its own results, no news.
    if (m_bFirstSearchDone)
        m_pNotifications->Add(device, bAppeared);
}

void CQuarloDlg::SetNotifyEnabled(bool bEnabled) {
    if (m_pNotifications->SetEnabled(bEnabled))
        emit notifyEnabledChanged(bEnabled);
}

void CQuarloDlg::SetServices(const WindowServices& services) {
    m_storage = services.storage;
    SetNotifier(services.pNotifier);
}

void CQuarloDlg::SetNotifier(CDesktopNotifier* pNotifier) {
    m_pNotifications->SetNotifier(pNotifier);
    if (pNotifier) {
        pNotifier->SetActionHandler([pDlg = QPointer<CQuarloDlg>(this)](
                                        const QString& strKey, const QString& strAction, const QString&) {
            if (pDlg)
                pDlg->ActOnNotification(strKey, strAction);
        });
    }
}

void CQuarloDlg::ActOnNotification(const QString& strKey, const QString& strAction) {
    if (!AreControlsReady())
        return;
    // The device's row, wherever it moved; a hidden or forgotten device is not acted on.
    const int nRow = m_pModel->RowOfKey(strKey.toStdString());
    const QModelIndex index = nRow < 0 ? QModelIndex() : m_pProxy->mapFromSource(m_pModel->index(nRow, 0));
    if (!index.isValid())
        return;
    m_pDeviceList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
    SyncButtonsWithSelection();
    if (strAction == QLatin1String(kNotifyActionLogIn))
        OnLogIn();
    else if (strAction == QLatin1String(kNotifyActionStorage))
        OnMyStorage();
    else if (strAction == QLatin1String(kNotifyActionShow))
        OnBringToFront();
}

void CQuarloDlg::FillDeviceList() {
    if (!AreControlsReady())
        return;
    const std::vector<DeviceRecord> devices = CopyDevices(GetDeviceStore());
    std::set<std::string> held;
    for (const DeviceRecord& device : devices)
        held.insert(CDeviceListModel::RowKey(device));
    m_pModel->RemoveRowsIf([&held](const std::string& strKey, const DeviceListEntry& entry) {
        return !entry.memo.bAway && held.count(strKey) == 0;
    });
    ShowDevices(devices);
}

void CQuarloDlg::UpdateDeviceList() {
    if (!AreControlsReady())
        return;
    const bool bHadSelection = GetSelectedRow() != -1;
    ShowDevices(CopyDevices(GetDeviceStore()));
    SyncIfSelectionLost(bHadSelection);
}

int CQuarloDlg::ShowDevices(const std::vector<DeviceRecord>& devices) {
    if (devices.empty())
        return 0;
    RememberAnswers(devices);
    std::vector<DeviceListEntry> entries;
    entries.reserve(devices.size());
    for (const DeviceRecord& device : devices)
        entries.push_back({device, MemoFor(device)});
    const int nMade = m_pModel->ShowAnswers(entries);
    SelectKeptDevice();
    return nMade;
}

void CQuarloDlg::SelectKeptDevice() {
    if (m_strKeptKey.empty() || !AreControlsReady())
        return;
    if (GetSelectedRow() != -1) {
        // The user chose meanwhile.
        m_strKeptKey.clear();
        return;
    }
    const int nRow = m_pModel->RowOfKey(m_strKeptKey);
    const QModelIndex index = nRow < 0 ? QModelIndex() : m_pProxy->mapFromSource(m_pModel->index(nRow, 0));
    if (!index.isValid())
        return;
    m_strKeptKey.clear();
    m_pDeviceList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
    SyncButtonsWithSelection();
}

DeviceMemo CQuarloDlg::MemoFor(const DeviceRecord& device) const {
    return m_pMemory->MemoOf(DeviceMemoryKey(device));
}

void CQuarloDlg::RememberAnswers(const std::vector<DeviceRecord>& devices) {
    m_pMemory->Remember(devices);
    TellMemoryProblem();
}

std::vector<DeviceListEntry> CQuarloDlg::AwayEntries(bool bUnlistedOnly) const {
    const std::vector<const RememberedDevice*> devices = m_pMemory->Devices();
    std::vector<DeviceListEntry> entries;
    entries.reserve(devices.size());
    // The most recently seen first.
    for (const RememberedDevice* pDevice : devices) {
        const DeviceRecord record = RememberedRecord(*pDevice);
        if (bUnlistedOnly && m_pModel->RowOfKey(CDeviceListModel::RowKey(record)) != -1)
            continue;
        DeviceMemo memo = m_pMemory->MemoOf(*pDevice);
        memo.bAway = true;
        entries.push_back({record, std::move(memo)});
    }
    return entries;
}

void CQuarloDlg::ListRemembered() {
    if (!AreControlsReady())
        return;
    // Below the devices that answered; the proxy hides them while the user does not want them.
    m_pModel->AppendRemembered(AwayEntries(true));
}

void CQuarloDlg::TellMemoryProblem() {
    const QString strProblem = m_pMemory->TakeProblem();
    if (strProblem.isEmpty())
        return;
    NoticeText notice;
    notice.strLine = UiText(UiTextId::NoticeNoMemoryShort);
    notice.strFull = UiText(UiTextId::NoticeNoMemory).arg(strProblem);
    ShowNotice(notice);
}

void CQuarloDlg::TellLastSeen() {
    const int nRow = GetSelectedSourceRow();
    if (nRow == -1 || !m_pModel->IsAway(nRow))
        return;
    const QString strWhen = SeenTimeText(m_pModel->Memo(nRow).nLastSeen);
    NoticeText notice;
    notice.strLine = UiText(UiTextId::NoticeLastSeenShort).arg(strWhen);
    notice.strFull =
        UiText(UiTextId::NoticeLastSeen).arg(m_pModel->ShownText(nRow, DEVICE_COLUMN_NAME), strWhen);
    ShowNotice(notice);
}

void CQuarloDlg::SetShowAwayEnabled(bool bShow) {
    if (bShow == m_bShowAway)
        return;
    m_bShowAway = bShow;
    QSettings settings = UserSettings();
    settings.setValue(QLatin1String(kShowAwaySetting), bShow);
    settings.sync();
    const bool bHadSelection = GetSelectedRow() != -1;
    // Devices that left the list meanwhile (a goodbye) are listed again as away.
    if (bShow)
        ListRemembered();
    m_pProxy->SetShowAway(bShow);
    SyncIfSelectionLost(bHadSelection);
    emit showAwayEnabledChanged(bShow);
}

bool CQuarloDlg::RenameDevice(const std::string& strKey, const QString& strName) {
    if (!AreControlsReady() || !m_pMemory->Rename(strKey, strName.trimmed())) {
        TellMemoryProblem();
        return false;
    }
    const int nRow = m_pModel->RowOfKey(strKey);
    if (nRow != -1) {
        DeviceMemo memo = m_pMemory->MemoOf(strKey);
        memo.bAway = m_pModel->IsAway(nRow);
        m_pModel->SetMemo(strKey, memo);
    }
    return true;
}

bool CQuarloDlg::ForgetDevice(const std::string& strKey) {
    if (!AreControlsReady())
        return false;
    const int nRow = m_pModel->RowOfKey(strKey);
    const QString strName =
        nRow == -1 ? QString::fromStdString(strKey) : m_pModel->ShownText(nRow, DEVICE_COLUMN_NAME);
    if (!m_pMemory->Forget(strKey)) {
        TellMemoryProblem();
        return false;
    }
    const bool bHadSelection = GetSelectedRow() != -1;
    m_pModel->RemoveKey(strKey);
    SyncIfSelectionLost(bHadSelection);
    m_nForgottenMs = m_fnUndoClock();
    NoticeText notice;
    notice.strLine = UiText(UiTextId::NoticeForgottenShort);
    notice.strFull = UiText(UiTextId::NoticeForgotten).arg(strName);
    ShowNotice(notice);
    return true;
}

bool CQuarloDlg::CanUndoForget() const {
    return m_nForgottenMs && m_pMemory->Forgotten() && m_fnUndoClock() - *m_nForgottenMs < FORGET_UNDO_MS;
}

bool CQuarloDlg::UndoForget() {
    if (!AreControlsReady() || !CanUndoForget())
        return false;
    const std::string strKey = m_pMemory->Forgotten()->strKey;
    if (!m_pMemory->Undo()) {
        TellMemoryProblem();
        return false;
    }
    m_nForgottenMs.reset();
    m_pStatusLine->HideNotice();
    // Back as it was: present when the store still holds it, otherwise away.
    const std::vector<DeviceRecord> devices = CopyDevices(GetDeviceStore());
    const auto it = std::find_if(devices.begin(), devices.end(), [&strKey](const DeviceRecord& device) {
        return DeviceMemoryKey(device) == strKey;
    });
    if (it != devices.end())
        m_pModel->ShowAnswers({{*it, MemoFor(*it)}});
    else
        ListRemembered();
    return true;
}

void CQuarloDlg::OnRefresh() {
    if (!AreControlsReady())
        return;
    m_bFollowStore = false;
    m_bCountShown = false;
    // The account of an earlier search still being read would speak of the wrong search.
    ++m_nAccountRequest;
    m_bReadingAccount = false;
    m_pStatusLine->HideNotice();
    // The selected device stays selected by who it is: its away row keeps the selection, or the
    // row it gets once it answers takes it back.
    const int nSelected = GetSelectedSourceRow();
    if (nSelected != -1)
        m_strKeptKey = m_pModel->Key(nSelected);
    // Remembered devices stay listed, away until they answer this search.
    m_pMemory->StartSearch();
    m_pModel->ResetRows(AwayEntries(false));
    ClearDevices(GetDeviceStore());
    ::SendMessage();
    m_pStatusLine->SetTip(QString());
    // A search always counts its full ten ticks, even when one is started while another runs.
    m_nTick = 1;
    SetSearchStatus(SEARCH_TICKS);
    SetUiState(UiSearching);
    SelectKeptDevice();
    if (m_fnSearchStatus().nInterfaces == 0) {
        // Nothing could be sent: no countdown, the reason at once.
        m_searchTimer.stop();
        EndSearch();
        return;
    }
    m_pStatusLine->Say(GetLayoutString(QStringLiteral("SEARCH_DEVICE_WATI_TIME_WARNING")));
    m_searchTimer.start(m_nTimerPeriod, this);
}

void CQuarloDlg::EndSearch() {
    // Answers since the last tick count too; the devices that gave none are away.
    RememberAnswers(CopyDevices(GetDeviceStore()));
    m_pMemory->EndSearch();
    m_nTick = 1;
    SetUiState(UiSearchDone);
    m_bFirstSearchDone = true;
    // The list follows the store from here on, until the next Refresh. Its first look, right after
    // this tick, replays the countdown's changes: rows shown already stay as they are, goodbyes
    // heard during the countdown remove their rows then.
    m_bFollowStore = true;
    PostToWindow(this, [](CQuarloDlg& dlg) { dlg.OnStoreChanged(); });
    ShowSearchEndHint();
    emit searchFinished();
}

void CQuarloDlg::OnTimer(int nIDEvent) {
    if (nIDEvent != SEARCH_TIMER_ID)
        return;
    if (m_nTick == SEARCH_TICKS) {
        m_searchTimer.stop();
        EndSearch();
        return;
    }
    UpdateDeviceList();
    SetSearchStatus(SEARCH_TICKS - m_nTick);
    ++m_nTick;
}

void CQuarloDlg::ShowSearchEndHint() {
    if (!AreControlsReady())
        return;
    const SearchStatus status = m_fnSearchStatus();
    const std::vector<DeviceRecord> answered = CopyDevices(GetDeviceStore());
    std::vector<std::string> answeredIPs;
    for (const DeviceRecord& device : answered)
        answeredIPs.push_back(RecordText(device.ip));
    // Remembered rows that did not answer were not found by this search. With no interface up
    // nothing is searched; whatever the store heard is not this search's.
    SearchEnd end;
    end.nListed = m_pModel->PresentCount();
    end.bListEmpty = end.nListed == 0 && (status.nInterfaces == 0 || answered.empty());
    const int nRequest = ++m_nAccountRequest;
    m_bReadingAccount = true;
    auto read = [pDlg = QPointer<CQuarloDlg>(this), fnAccountOf = m_fnAccountOf, status, answeredIPs, end,
                 nRequest] {
        SearchAccount account = fnAccountOf(status, answeredIPs);
        PostToWindow(pDlg, [nRequest, status, end, account = std::move(account)](CQuarloDlg& dlg) {
            dlg.OnAccountRead(nRequest, status, end, account);
        });
    };
    try {
        std::thread(read).detach();
    } catch (const std::system_error&) {
        read(); // no thread to be had: read in place, the answer still comes through the queue
    }
}

void CQuarloDlg::OnAccountRead(int nRequest, const SearchStatus& status, SearchEnd end,
                               const SearchAccount& account) {
    if (nRequest != m_nAccountRequest || !AreControlsReady())
        return;
    m_bReadingAccount = false;
    m_lastAccount = account;
    // Answers that came while the account was read count, as they would have a moment later.
    if (end.nListed == 0 && status.nInterfaces > 0 && m_pModel->PresentCount() > 0) {
        end.nListed = m_pModel->PresentCount();
        end.bListEmpty = false;
    }
    // With no interface up there was nothing to search with; the broadcast is no news then.
    const bool bMentionSkip = !status.bBroadcastReady && !m_bBroadcastSkipShown && status.nInterfaces > 0;
    m_bBroadcastSkipShown = m_bBroadcastSkipShown || bMentionSkip;
    // The line says it short enough to fit; the tooltip holds the whole reason and its fix.
    const QString strLine = SearchEndLine(status, account, end.nListed, bMentionSkip);
    const QString strTip = SearchEndHint(status, account, end.bListEmpty, bMentionSkip);
    // Only a count: it stays until the next search, kept current as devices come and go.
    m_bCountShown = end.nListed > 0 && strTip.isEmpty();
    m_pStatusLine->Show(strLine, strTip);
}

void CQuarloDlg::HideSearchEndHint() {
    // The hint spoke of an empty list or a skipped search; rows arriving make it stale.
    if (!m_pStatusLine->IsVisible() || m_bCountShown)
        return;
    m_pStatusLine->SetVisible(false);
    m_pStatusLine->SetTip(QString());
}

void CQuarloDlg::timerEvent(QTimerEvent* pEvent) {
    if (pEvent->timerId() == m_searchTimer.timerId()) {
        OnTimer(SEARCH_TIMER_ID);
        return;
    }
    if (pEvent->timerId() == m_expiryTimer.timerId()) {
        m_expiryTimer.stop();
        OnStoreChanged();
        return;
    }
    CBasicNoneBorderDlg::timerEvent(pEvent);
}

void CQuarloDlg::SetSearchStatus(int nSeconds) {
    // One-pass substitution: a "%2" inside the layout's text stays literal.
    SetStatusText(QStringLiteral("%1 %2s...")
                      .arg(GetLayoutString(QStringLiteral("SEARCH_DEVICE_WATI_TIME_WARNING")),
                           QString::number(nSeconds)));
}

void CQuarloDlg::SetStatusText(const QString& strText) {
    // The line is drawn by control 2106 when the layout has one; a notice may cover it for a while.
    m_pStatusLine->SetText(strText);
}

void CQuarloDlg::OnLogIn() {
    if (!AreControlsReady())
        return;
    const QString strIP = GetSelectedAddress();
    // Only a well-formed address leaves the program; any other device text is shown, never opened.
    if (!IsDottedIPv4(strIP) || !m_storage.pOpener)
        return;
    m_pStatusLine->HideNotice();
    OpenUrlWithNotice(m_storage.pOpener, QStringLiteral("http://") + strIP, NoticeSink());
    TellLastSeen();
}

void CQuarloDlg::OnMyStorage() {
    if (!AreControlsReady() || GetSelectedRow() == -1)
        return;
    m_pStatusLine->HideNotice();
    StorageServices services = m_storage;
    if (!services.fnNotice)
        services.fnNotice = NoticeSink();
    // The steps wait on the mount table and pause between commands: off the GUI thread.
    OpenDeviceStorageAsync(GetSelectedAddress(), services);
    TellLastSeen();
}

NoticeSinkFn CQuarloDlg::NoticeSink() {
    // Reports come from the runner's and the share action's threads; the window is touched on its own.
    return [pDlg = QPointer<CQuarloDlg>(this)](const NoticeText& notice) {
        PostToWindow(pDlg, [notice](CQuarloDlg& dlg) { dlg.ShowNotice(notice); });
    };
}

void CQuarloDlg::OnStoreChanged() {
    // During a countdown the ticks show the list; the journal waits for its end.
    if (m_bFollowStore)
        ApplyStoreChanges();
}

void CQuarloDlg::ShowNotice(const NoticeText& notice) {
    m_pStatusLine->ShowNotice(notice);
}

void CQuarloDlg::OnBringToFront() {
    // A second start asks for the window: a minimised one comes back, in place, and rises.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void CQuarloDlg::DrawBackground(QImage& offscreen) {
    QPainter graphics(&offscreen);
    graphics.setRenderHint(QPainter::Antialiasing);
    DrawProperties(nullptr, this, graphics);
    graphics.end();
    // The transparent controls show the picture just drawn under them.
    CaptureControlBackgrounds(this, offscreen);
}

void CQuarloDlg::keyPressEvent(QKeyEvent* pEvent) {
    // Enter acts, it never closes: a focused button is pressed, otherwise the selected row is
    // opened as a double-click opens it. Escape and the close button end the window.
    if ((pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) &&
        (pEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto* pButton = qobject_cast<CBasicButton*>(focusWidget())) {
            if (pButton->IsAvailable() && pButton->isVisible())
                pButton->click();
        } else if (GetSelectedRow() != -1) {
            OnLogIn();
        }
        pEvent->accept();
        return;
    }
    CBasicNoneBorderDlg::keyPressEvent(pEvent);
}

void CQuarloDlg::OnCommand(int nCtrlID) {
    switch (nCtrlID) {
    case IDC_CLOSE_BUTTON:
        reject();
        break;
    case IDC_LOGIN_BUTTON:
        OnLogIn();
        break;
    case IDC_REFRESH_BUTTON:
        OnRefresh();
        break;
    case IDC_STORAGE_BUTTON:
        OnMyStorage();
        break;
    default:
        break;
    }
}

void CQuarloDlg::OnListClick(int nCtrlID) {
    if (nCtrlID != IDC_DEVICE_LIST)
        return;
    m_pStatusLine->HideNotice();
    // The user's own choice replaces the one kept over a Refresh.
    m_strKeptKey.clear();
    SyncButtonsWithSelection();
}

void CQuarloDlg::OnListDoubleClick(int nCtrlID) {
    if (nCtrlID != IDC_DEVICE_LIST)
        return;
    if (GetSelectedRow() != -1)
        OnLogIn();
}
