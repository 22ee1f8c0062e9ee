#include "app/quarlo_dlg_assist.h"

#include "app/device_list_item.h"
#include "app/device_list_model.h"
#include "app/file_replace.h"
#include "app/quarlo_dlg.h"
#include "app/search_hint.h"
#include "app/shown_text.h"
#include "app/ui_texts.h"
#include "app/why_nothing_dlg.h"
#include "app/window_memory.h"
#include "controls/buttons.h"
#include "controls/list_ctrls.h"
#include "platform/ipv4_address.h"
#include "platform/single_instance.h"
#include "skin/property_frame.h"
#include "store/device_export.h"
#include "store/device_memory.h"
#include "store/device_store.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTextDocument>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

/// The caption above the device list.
constexpr int IDC_DEVICE_LIST_CAPTION = 2104;

/// Sets a checkable item without acting on it. Qt's bridge tells screen readers only that an item
/// is checked, never that an unchecked one could be: while one listens, the text says the state.
void SetToggle(QAction* pAction, const QString& strText, bool bChecked) {
    const QSignalBlocker block(pAction);
    pAction->setChecked(bChecked);
    pAction->setText(QAccessible::isActive()
                         ? UiText(bChecked ? UiTextId::ToggleOn : UiTextId::ToggleOff).arg(strText)
                         : strText);
}

/// The caption a skinned control shows, or the empty text.
QString CaptionOf(QWidget* pWnd) {
    const auto* pFrame = dynamic_cast<const CBasicPropertyFrame*>(pWnd);
    return pFrame && pFrame->m_strCaption ? pFrame->m_strCaption->trimmed() : QString();
}

} // namespace

CQuarloDlgAssist::CQuarloDlgAssist(CQuarloDlg& dlg)
    : QObject(&dlg), m_dlg(dlg),
      m_pList(qobject_cast<CStandardListCtrl*>(dlg.FindListCtrl(IDC_DEVICE_LIST))) {
    m_pRowMenu = new QMenu(&m_dlg);
    m_pLogInAction = m_pRowMenu->addAction(QString());
    m_pStorageAction = m_pRowMenu->addAction(QString());
    m_pCopyAction = m_pRowMenu->addAction(QString());
    connect(m_pLogInAction, &QAction::triggered, &m_dlg, &CQuarloDlg::OnLogIn);
    connect(m_pStorageAction, &QAction::triggered, &m_dlg, &CQuarloDlg::OnMyStorage);
    connect(m_pCopyAction, &QAction::triggered, this, &CQuarloDlgAssist::CopySelectedAddress);
    m_pRenameAction = m_pRowMenu->addAction(QString());
    m_pForgetAction = m_pRowMenu->addAction(QString());
    m_pRenameAction->setShortcut(QKeySequence(Qt::Key_F2));
    m_pForgetAction->setShortcut(QKeySequence(QKeySequence::Delete));
    connect(m_pRenameAction, &QAction::triggered, this, &CQuarloDlgAssist::RenameSelected);
    connect(m_pForgetAction, &QAction::triggered, this, &CQuarloDlgAssist::ForgetSelected);

    m_pCopyAllAction = new QAction(this);
    m_pSaveListAction = new QAction(this);
    m_pNotifyAction = new QAction(this);
    m_pNotifyAction->setCheckable(true);
    m_pShowAwayAction = new QAction(this);
    m_pShowAwayAction->setCheckable(true);
    connect(m_pShowAwayAction, &QAction::toggled, &m_dlg, &CQuarloDlg::SetShowAwayEnabled);
    connect(&m_dlg, &CQuarloDlg::showAwayEnabledChanged, m_pShowAwayAction, &QAction::setChecked);
    connect(m_pCopyAllAction, &QAction::triggered, this, &CQuarloDlgAssist::CopyAllRows);
    connect(m_pSaveListAction, &QAction::triggered, this, &CQuarloDlgAssist::SaveList);
    connect(m_pNotifyAction, &QAction::toggled, &m_dlg, &CQuarloDlg::SetNotifyEnabled);
    connect(&m_dlg, &CQuarloDlg::notifyEnabledChanged, m_pNotifyAction, &QAction::setChecked);
    // Sorting without the mouse: one item per column, the current one checked; none in arrival order.
    m_pSortGroup = new QActionGroup(this);
    m_pSortGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const int nColumn : {DEVICE_COLUMN_NAME, DEVICE_COLUMN_IP, DEVICE_COLUMN_TYPE}) {
        QAction* pSort = m_pSortGroup->addAction(QString());
        pSort->setCheckable(true);
        connect(pSort, &QAction::triggered, this,
                [this, nColumn] { m_dlg.SortBy(nColumn, m_dlg.GetSortOrder()); });
    }
    m_pWhyNothingAction = new QAction(this);
    connect(m_pWhyNothingAction, &QAction::triggered, this, &CQuarloDlgAssist::ShowWhyNothing);
    m_pDescendingAction = new QAction(this);
    m_pDescendingAction->setCheckable(true);
    connect(m_pDescendingAction, &QAction::triggered, this, [this](bool bDescending) {
        const int nColumn = m_dlg.GetSortColumn() >= 0 ? m_dlg.GetSortColumn() : DEVICE_COLUMN_NAME;
        m_dlg.SortBy(nColumn, bDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    m_pRowMenu->addSeparator();
    AddListActions(m_pRowMenu);
    m_pListMenu = new QMenu(&m_dlg);
    AddListActions(m_pListMenu);
    m_chooseFile = [this](const QString& strFilter, QString& strSelectedFilter) {
        return QFileDialog::getSaveFileName(&m_dlg, UiText(UiTextId::SaveListTitle), SuggestedSavePath(),
                                            strFilter, &strSelectedFilter);
    };
    m_askName = [this](const QString& strHost, const QString& strCurrent) -> std::optional<QString> {
        bool bOk = false;
        const QString strName = QInputDialog::getText(&m_dlg, UiText(UiTextId::RenameTitle),
                                                      UiText(UiTextId::RenameLabel).arg(strHost),
                                                      QLineEdit::Normal, strCurrent, &bOk);
        return bOk ? std::optional<QString>(strName) : std::nullopt;
    };
    UpdateListActions();
    UpdateRowActions();

    // Window-wide, so they work wherever the focus is.
    auto* pCopy = new QShortcut(QKeySequence::Copy, &m_dlg);
    connect(pCopy, &QShortcut::activated, this, &CQuarloDlgAssist::CopySelectedAddress);
    auto* pRefresh = new QShortcut(QKeySequence(Qt::Key_F5), &m_dlg);
    connect(pRefresh, &QShortcut::activated, this, &CQuarloDlgAssist::RefreshIfEnabled);
    // The other key for a context menu, where the keyboard has no menu key.
    auto* pMenuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), &m_dlg);
    connect(pMenuKey, &QShortcut::activated, this, &CQuarloDlgAssist::RequestKeyboardMenu);
    auto* pUndo = new QShortcut(QKeySequence::Undo, &m_dlg);
    connect(pUndo, &QShortcut::activated, &m_dlg, &CQuarloDlg::UndoForget);
    // The status line that offers the Undo takes a click for it too.
    if (QWidget* pStatus = m_dlg.FindStaticCtrl(IDC_SEARCH_STATUS)) {
        m_pStatusObject = pStatus;
        pStatus->installEventFilter(this);
    }

    if (m_pList) {
        m_pListObject = m_pList.data();
        m_pViewportObject = m_pList->viewport();
        m_pList->installEventFilter(this);
        m_pList->viewport()->installEventFilter(this);
        if (QItemSelectionModel* pSelection = m_pList->selectionModel())
            connect(pSelection, &QItemSelectionModel::selectionChanged, this,
                    &CQuarloDlgAssist::OnSelectionChanged);
        // F2 and Delete act on the list's selection while the list has the focus.
        for (QAction* pAction : {m_pRenameAction, m_pForgetAction}) {
            pAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            m_pList->addAction(pAction);
        }
        m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_pList, &QWidget::customContextMenuRequested, this, &CQuarloDlgAssist::OnListMenuRequested);
        // The column titles belong to the whole list.
        QHeaderView* pHeader = m_pList->header();
        pHeader->setContextMenuPolicy(Qt::CustomContextMenu);
        pHeader->viewport()->installEventFilter(this);
        m_pHeaderViewportObject = pHeader->viewport();
        connect(pHeader, &QWidget::customContextMenuRequested, this, [this, pHeader](const QPoint& ptHeader) {
            ShowListMenu(MenuPoint(pHeader->viewport(), ptHeader));
        });
    }
    SetupFocus();
    SetupAccessibleNames();
}

CQuarloDlgAssist::~CQuarloDlgAssist() = default;

bool CQuarloDlgAssist::CopySelectedAddress() {
    const QString strIP = m_dlg.GetSelectedAddress();
    if (!IsDottedIPv4(strIP))
        return false;
    QGuiApplication::clipboard()->setText(strIP);
    m_dlg.Say(UiText(UiTextId::SpokenCopiedAddress).arg(strIP));
    return true;
}

void CQuarloDlgAssist::RefreshIfEnabled() {
    const auto* pRefresh = qobject_cast<const CBasicButton*>(m_dlg.FindButtonCtrl(IDC_REFRESH_BUTTON));
    if (pRefresh && pRefresh->IsAvailable())
        m_dlg.OnRefresh();
}

QString CQuarloDlgAssist::ActionText(int nCtrlID, const QString& strFallback) const {
    QString strText = CaptionOf(m_dlg.FindButtonCtrl(nCtrlID));
    if (strText.isEmpty())
        strText = strFallback;
    // A layout's "&" is a character, not a menu mnemonic.
    return strText.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString CQuarloDlgAssist::RowDetails(int nRow) const {
    if (!m_pList || nRow < 0 || nRow >= m_dlg.ListProxy().rowCount())
        return QString();
    const CDeviceListModel& model = m_dlg.ListModel();
    const int nSource = m_dlg.ListProxy().SourceRow(nRow);
    const DeviceMemo& memo = model.Memo(nSource);
    const QString strIP = ShownDeviceText(model.Record(nSource).ip);
    // An away device is described as the memory keeps it; the others as the store holds them now.
    std::optional<DeviceRecord> device;
    if (memo.bAway)
        device = model.Record(nSource);
    for (const DeviceRecord& stored : device ? std::vector<DeviceRecord>() : CopyDevices(GetDeviceStore())) {
        if (ShownDeviceText(stored.ip) == strIP) {
            device = stored;
            break;
        }
    }
    if (!device)
        return QString();
    // The name and type in full, as the columns may cut them, under the columns' own titles.
    const auto title = [&model](int nColumn) { return model.headerData(nColumn, Qt::Horizontal).toString(); };
    return RowDescription(*device, memo,
                          {{title(DEVICE_COLUMN_NAME), ShownDeviceText(device->host)},
                           {title(DEVICE_COLUMN_TYPE), ShownDeviceText(device->product)}});
}

void CQuarloDlgAssist::UpdateRowActions() {
    m_pRenameAction->setText(UiText(UiTextId::MenuRename));
    m_pForgetAction->setText(UiText(UiTextId::MenuForget));
    // Only a device the memory keeps, while it can be written.
    const std::optional<DeviceListEntry> device = m_dlg.SelectedDevice();
    const bool bRemembered =
        device && m_dlg.Memory().IsWritable() && m_dlg.Memory().Find(device->memo.strKey) != nullptr;
    m_pRenameAction->setEnabled(bRemembered);
    m_pForgetAction->setEnabled(bRemembered);
}

void CQuarloDlgAssist::RenameSelected() {
    const std::optional<DeviceListEntry> device = m_dlg.SelectedDevice();
    if (!device || !m_askName)
        return;
    const std::string strKey = device->memo.strKey;
    const std::optional<QString> name = m_askName(ShownDeviceText(device->record.host), device->memo.strName);
    if (name)
        m_dlg.RenameDevice(strKey, *name);
}

void CQuarloDlgAssist::ForgetSelected() {
    if (const std::optional<DeviceListEntry> device = m_dlg.SelectedDevice())
        m_dlg.ForgetDevice(device->memo.strKey);
}

QAction* CQuarloDlgAssist::SortAction(int nColumn) const {
    const QList<QAction*> actions = m_pSortGroup->actions();
    return nColumn >= 0 && nColumn < actions.size() ? actions.at(nColumn) : nullptr;
}

void CQuarloDlgAssist::AddListActions(QMenu* pMenu) {
    pMenu->addAction(m_pCopyAllAction);
    pMenu->addAction(m_pSaveListAction);
    pMenu->addSeparator();
    pMenu->addActions(m_pSortGroup->actions());
    pMenu->addAction(m_pDescendingAction);
    pMenu->addSeparator();
    pMenu->addAction(m_pNotifyAction);
    pMenu->addAction(m_pShowAwayAction);
    pMenu->addSeparator();
    pMenu->addAction(m_pWhyNothingAction);
}

void CQuarloDlgAssist::UpdateListActions() {
    m_pCopyAllAction->setText(UiText(UiTextId::MenuCopyAll));
    m_pSaveListAction->setText(UiText(UiTextId::MenuSaveList));
    SetToggle(m_pNotifyAction, UiText(UiTextId::MenuNotify), m_dlg.IsNotifyEnabled());
    SetToggle(m_pShowAwayAction, UiText(UiTextId::MenuShowAway), m_dlg.IsShowAwayEnabled());
    m_pWhyNothingAction->setText(UiText(UiTextId::MenuWhyNothing));
    m_pWhyNothingAction->setEnabled(m_dlg.LastAccount().has_value());
    const UiTextId kSortTexts[] = {UiTextId::SortByName, UiTextId::SortByAddress, UiTextId::SortByType};
    for (int nColumn = 0; nColumn < static_cast<int>(std::size(kSortTexts)); ++nColumn) {
        QAction* pSort = SortAction(nColumn);
        pSort->setText(UiText(kSortTexts[nColumn]));
        pSort->setChecked(nColumn == m_dlg.GetSortColumn());
    }
    SetToggle(m_pDescendingAction, UiText(UiTextId::SortDescending),
              m_dlg.GetSortColumn() >= 0 && m_dlg.GetSortOrder() == Qt::DescendingOrder);
}

void CQuarloDlgAssist::ShowWhyNothing() {
    if (!m_dlg.LastAccount())
        return;
    // One at a time: asking again brings the open one, with the latest account, to the front.
    delete m_pWhyNothingDlg;
    m_pWhyNothingDlg = new CWhyNothingDlg(AccountText(*m_dlg.LastAccount()), &m_dlg);
    m_pWhyNothingDlg->setAttribute(Qt::WA_DeleteOnClose);
    m_pWhyNothingDlg->show();
    m_pWhyNothingDlg->activateWindow();
}

void CQuarloDlgAssist::ShowListMenu(const QPoint& ptGlobal) {
    UpdateListActions();
    PopupMenu(m_pListMenu, ptGlobal);
}

void CQuarloDlgAssist::PopupMenu(QMenu* pMenu, const QPoint& ptGlobal) {
    pMenu->popup(ptGlobal);
    if (m_bMenuFromMouse)
        return;
    // From the keyboard the menu takes the keys at once, and a screen reader says its first item.
    const QList<QAction*> actions = pMenu->actions();
    const auto it = std::find_if(actions.begin(), actions.end(), [](const QAction* pAction) {
        return !pAction->isSeparator() && pAction->isEnabled() && pAction->isVisible();
    });
    if (it != actions.end())
        pMenu->setActiveAction(*it);
}

void CQuarloDlgAssist::RequestKeyboardMenu() {
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    if (QWindow* pWindow = m_dlg.windowHandle())
        QGuiApplication::sendEvent(pWindow, &event);
}

std::vector<std::vector<std::string>> CQuarloDlgAssist::ExportTable(bool bDetails) const {
    std::vector<std::vector<std::string>> table;
    if (!m_pList)
        return table;
    // The window's columns under the window's names and in its order, then what the tooltip and
    // the memory add.
    const CDeviceListModel& model = m_dlg.ListModel();
    const CDeviceSortProxy& proxy = m_dlg.ListProxy();
    const int nColumns = model.columnCount();
    std::vector<std::string> header;
    for (int nColumn = 0; nColumn < nColumns; ++nColumn)
        header.push_back(model.headerData(nColumn, Qt::Horizontal).toString().toStdString());
    if (bDetails) {
        for (const UiTextId nLabel :
             {UiTextId::TipVendor, UiTextId::TipFirmware, UiTextId::TipDetail, UiTextId::TipId})
            header.push_back(UiText(nLabel).toStdString());
    }
    for (const UiTextId nLabel : {UiTextId::ExportName, UiTextId::ExportFirstSeen, UiTextId::ExportLastSeen})
        header.push_back(UiText(nLabel).toStdString());
    table.push_back(std::move(header));
    const auto seen = [](int64_t nSeconds) { return nSeconds > 0 ? FormatUtcTime(nSeconds) : std::string(); };
    // The rows in the list's order, as the model holds them.
    for (int nRow = 0; nRow < proxy.rowCount(); ++nRow) {
        const int nSource = proxy.SourceRow(nRow);
        const DeviceRecord& record = model.Record(nSource);
        const DeviceMemo& memo = model.Memo(nSource);
        // The user's name has a column of its own; the first stays the device's host name.
        std::vector<std::string> cells = {ShownDeviceText(record.host).toStdString(),
                                          ShownDeviceText(record.ip).toStdString(),
                                          ShownDeviceText(record.product).toStdString()};
        if (bDetails) {
            // A row whose device left the store meanwhile keeps its shown texts and no more; an away
            // row has what the memory keeps.
            DeviceRecord device{};
            if (memo.bAway)
                device = record;
            else
                FindDeviceByAddress(GetDeviceStore(), ShownDeviceText(record.ip).toStdString(), device);
            for (const auto* pField : {&device.vendor, &device.version, &device.extra, &device.id})
                cells.push_back(ExportText(*pField));
        }
        cells.push_back(memo.strName.toStdString());
        cells.push_back(seen(memo.nFirstSeen));
        cells.push_back(seen(memo.nLastSeen));
        table.push_back(std::move(cells));
    }
    return table;
}

QString CQuarloDlgAssist::AllRowsText() const {
    if (!m_pList)
        return QString();
    return QString::fromStdString(FormatTabSeparated(ExportTable(false)));
}

void CQuarloDlgAssist::CopyAllRows() {
    QGuiApplication::clipboard()->setText(AllRowsText());
    const int nRows = m_dlg.ListProxy().rowCount();
    m_dlg.Say(nRows == 1 ? UiText(UiTextId::SpokenCopiedOne)
                         : UiText(UiTextId::SpokenCopiedMany).arg(QString::number(nRows)));
}

QString CQuarloDlgAssist::SuggestedSavePath() {
    QString strFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (strFolder.isEmpty() || !QFileInfo(strFolder).isDir())
        strFolder = QDir::homePath();
    return QDir(strFolder).filePath(
        QStringLiteral("roamdock-devices-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate)));
}

bool CQuarloDlgAssist::SaveListTo(const QString& strPath, QString* pstrError) const {
    if (!m_pList || strPath.isEmpty())
        return false;
    std::vector<std::vector<std::string>> rows = ExportTable(true);
    const std::vector<std::string> header = std::move(rows.front());
    rows.erase(rows.begin());
    const bool bJson = QFileInfo(strPath).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0;
    const std::string strText = bJson ? FormatTableJson(header, rows) : FormatTableCsv(header, rows);
    // Written beside the target and renamed over it: a symlink in its place is replaced, not followed.
    return ReplaceFileWith(strPath, QByteArray::fromStdString(strText),
                           QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                               QFileDevice::ReadOther,
                           pstrError);
}

void CQuarloDlgAssist::SaveList() {
    const QString strFilter = UiText(UiTextId::SaveListFilter);
    QString strSelected = strFilter.section(QStringLiteral(";;"), 0, 0);
    QString strPath = m_chooseFile ? m_chooseFile(strFilter, strSelected) : QString();
    if (strPath.isEmpty())
        return;
    // A name without a known ending takes the chosen filter's.
    const QString strSuffix = QFileInfo(strPath).suffix().toLower();
    if (strSuffix != QLatin1String("csv") && strSuffix != QLatin1String("json"))
        strPath += strSelected.contains(QLatin1String("json"), Qt::CaseInsensitive) ? QStringLiteral(".json")
                                                                                    : QStringLiteral(".csv");
    QString strError;
    if (SaveListTo(strPath, &strError)) {
        const int nRows = m_dlg.ListProxy().rowCount();
        const QString strName = QFileInfo(strPath).fileName();
        m_dlg.Say(nRows == 1 ? UiText(UiTextId::SpokenSavedOne).arg(strName)
                             : UiText(UiTextId::SpokenSavedMany).arg(QString::number(nRows), strName));
    } else {
        auto* pBox =
            new QMessageBox(QMessageBox::Warning, QString::fromUtf8(kProductTitle),
                            UiText(UiTextId::SaveListFailed).arg(strPath, strError), QMessageBox::Ok, &m_dlg);
        pBox->setTextFormat(Qt::PlainText);
        pBox->setAttribute(Qt::WA_DeleteOnClose);
        pBox->open();
    }
}

void CQuarloDlgAssist::ShowRowMenu(const QPoint& ptGlobal) {
    m_pLogInAction->setText(ActionText(IDC_LOGIN_BUTTON, UiText(UiTextId::MenuLogIn)));
    m_pStorageAction->setText(ActionText(IDC_STORAGE_BUTTON, UiText(UiTextId::MenuMyStorage)));
    m_pCopyAction->setText(UiText(UiTextId::MenuCopyAddress));
    UpdateListActions();
    // Enabled exactly when the actions would act on the row.
    const bool bValid = IsDottedIPv4(m_dlg.GetSelectedAddress());
    m_pLogInAction->setEnabled(bValid);
    m_pStorageAction->setEnabled(bValid);
    m_pCopyAction->setEnabled(bValid);
    UpdateRowActions();
    PopupMenu(m_pRowMenu, ptGlobal);
}

QPoint CQuarloDlgAssist::MenuPoint(const QWidget* pWnd, const QPoint& ptLocal) const {
    // A mouse's menu opens where the pointer is, as the display server reported it; mapping the
    // local point would trust the window's position, which right after start may be unknown yet.
    return m_bMenuFromMouse ? m_ptMenuPointer : pWnd->mapToGlobal(ptLocal);
}

void CQuarloDlgAssist::OnListMenuRequested(const QPoint& ptViewport) {
    // A right click names the row under the pointer; the menu key names the selected row (the
    // list reports it as its cursor), so both land here in the viewport's coordinates.
    const QPoint ptGlobal = MenuPoint(m_pList->viewport(), ptViewport);
    const QModelIndex index = m_pList->indexAt(ptViewport);
    if (!index.isValid()) {
        ShowListMenu(ptGlobal);
        return;
    }
    // The menu acts on that row: it alone becomes the selection unless it already is the row the
    // actions take, and the buttons follow as after a click.
    if (index.row() != m_dlg.GetSelectedRow())
        m_pList->selectionModel()->setCurrentIndex(
            index.siblingAtColumn(0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_dlg.SyncButtonsWithSelection();
    ShowRowMenu(ptGlobal);
}

void CQuarloDlgAssist::ShowRowToolTip(QHelpEvent* pEvent) {
    const QModelIndex index = m_pList->indexAt(pEvent->pos());
    const QString strDetails = index.isValid() ? RowDetails(index.row()) : QString();
    if (strDetails.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    // Device text is data: escaped into a paragraph, so nothing in it is read as markup.
    QToolTip::showText(pEvent->globalPos(), Qt::convertFromPlainText(strDetails, Qt::WhiteSpacePre),
                       m_pList->viewport(), m_pList->RowRect(index.row()));
}

void CQuarloDlgAssist::OnSelectionChanged() {
    UpdateRowActions();
    // A closed window is past its users' input; its list may still change while it is torn down.
    if (m_bKeySelecting && m_dlg.isVisible())
        m_dlg.SyncButtonsWithSelection();
}

bool CQuarloDlgAssist::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::ContextMenu && pWatched != nullptr &&
        (pWatched == m_pViewportObject || pWatched == m_pListObject || pWatched == m_pHeaderViewportObject)) {
        const auto* pMenuEvent = static_cast<QContextMenuEvent*>(pEvent);
        m_bMenuFromMouse = pMenuEvent->reason() == QContextMenuEvent::Mouse;
        m_ptMenuPointer = pMenuEvent->globalPos();
    }
    if (pWatched != nullptr && pWatched == m_pStatusObject && pEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton && m_dlg.CanUndoForget()) {
        m_dlg.UndoForget();
        return true;
    }
    // Compared by address only: the list also sends events while it is being destroyed.
    if (pWatched != nullptr && (pWatched == m_pListObject || pWatched == m_pViewportObject)) {
        switch (pEvent->type()) {
        case QEvent::ToolTip:
            if (pWatched == m_pViewportObject) {
                ShowRowToolTip(static_cast<QHelpEvent*>(pEvent));
                return true;
            }
            break;
        case QEvent::KeyPress:
            m_bKeySelecting = true;
            break;
        case QEvent::FocusIn:
            // The keyboard's way in selects the current row, and the buttons follow it.
            if (pWatched == m_pListObject && m_pList &&
                IsKeyboardFocusReason(static_cast<QFocusEvent*>(pEvent)->reason())) {
                m_pList->SelectCurrentRow();
                m_dlg.SyncButtonsWithSelection();
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            // The dialog follows left clicks itself; a right click may change the selection too.
            m_bKeySelecting = static_cast<QMouseEvent*>(pEvent)->button() == Qt::RightButton;
            break;
        case QEvent::KeyRelease:
        case QEvent::FocusOut:
            m_bKeySelecting = false;
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(pWatched, pEvent);
}

void CQuarloDlgAssist::SetupFocus() {
    // The list first, then the buttons in the order they stand, then the close button.
    QWidget* const chain[] = {
        m_pList.data(), m_dlg.FindButtonCtrl(IDC_LOGIN_BUTTON), m_dlg.FindButtonCtrl(IDC_REFRESH_BUTTON),
        m_dlg.FindButtonCtrl(IDC_STORAGE_BUTTON), m_dlg.FindButtonCtrl(IDC_CLOSE_BUTTON)};
    QWidget* pPrevious = nullptr;
    for (QWidget* pWnd : chain) {
        if (!pWnd)
            continue;
        if (pPrevious)
            QWidget::setTabOrder(pPrevious, pWnd);
        pPrevious = pWnd;
    }
    if (m_pList)
        m_pList->setFocus(Qt::OtherFocusReason);
}

void CQuarloDlgAssist::SetupAccessibleNames() {
    // Buttons and texts name themselves after their captions; the list takes its own caption, or
    // the caption above it, and the close button, which shows only a picture, a word.
    if (m_pList) {
        QString strName = CaptionOf(m_pList);
        if (strName.isEmpty())
            strName = CaptionOf(m_dlg.FindStaticCtrl(IDC_DEVICE_LIST_CAPTION));
        m_pList->setAccessibleName(strName);
    }
    QWidget* pClose = m_dlg.FindButtonCtrl(IDC_CLOSE_BUTTON);
    if (pClose && CaptionOf(pClose).isEmpty())
        pClose->setAccessibleName(UiText(UiTextId::CloseButtonName));
}

CQuarloDlgAssist* AttachDlgAssist(CQuarloDlg& dlg) {
    if (!dlg.AreControlsReady())
        return nullptr;
    return new CQuarloDlgAssist(dlg);
}
