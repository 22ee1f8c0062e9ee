/*
 * Holds the device list as rows of cached shown texts over their entries, and sorts and filters
 * them for the view. CDeviceListModel keeps m_rows in its own order, new answers inserted at the
 * top and remembered devices appended at the bottom, with m_rowByKey mapping each row key to its
 * index; every insertion and removal calls Reindex so the map matches m_rows. ShowAnswers merges a
 * batch of answers: it updates known rows, marks away or removes rows another device displaced,
 * and inserts the rest. CDeviceSortProxy orders rows through CompareTexts on the cached texts and
 * address keys, and hides away rows unless told to show them.
 */
#include "app/device_list_model.h"

#include "app/device_list_item.h"
#include "app/quarlo_dlg.h"
#include "app/shown_text.h"
#include "app/ui_texts.h"
#include "platform/ipv4_address.h"
#include "store/device_memory.h"

#include <QHash>

#include <algorithm>
#include <iterator>
#include <set>

AddressSortKey AddressKey(const QString& strAddress) {
    AddressSortKey key;
    if (!IsDottedIPv4(strAddress))
        return key;
    const QStringList octets = strAddress.split(QLatin1Char('.'));
    for (const QString& strOctet : octets)
        key.nValue = (key.nValue << 8) | strOctet.toUInt();
    key.bValid = true;
    return key;
}

namespace {

constexpr int kColumnCount = 3;

// Valid addresses come before invalid ones, two valid ones compare by packed value, and two
// invalid ones by their plain text, case-sensitively; the sign gives the order, as with
// QString::compare.
int CompareAddresses(const QString& strLeft, const AddressSortKey& left, const QString& strRight,
                     const AddressSortKey& right) {
    if (left.bValid != right.bValid)
        return left.bValid ? -1 : 1;
    if (left.bValid)
        return left.nValue < right.nValue ? -1 : (left.nValue > right.nValue ? 1 : 0);
    return strLeft.compare(strRight);
}

/// The sort rules over two rows' shown texts (name, address, type) and their address keys.
int CompareTexts(const QString* pLeft, const AddressSortKey& leftKey, const QString* pRight,
                 const AddressSortKey& rightKey, int nColumn) {
    const auto addresses = [&] {
        return CompareAddresses(pLeft[DEVICE_COLUMN_IP], leftKey, pRight[DEVICE_COLUMN_IP], rightKey);
    };
    if (nColumn == DEVICE_COLUMN_IP)
        return addresses();
    int nResult = 0;
    // A column outside 0 to 2, such as the -1 of an unsorted proxy, leaves nResult at 0, so the
    // rows order by address alone.
    if (nColumn >= 0 && nColumn < kColumnCount) {
        nResult = pLeft[nColumn].compare(pRight[nColumn], Qt::CaseInsensitive);
        // "Alpha" and "alpha" still need an order that does not depend on which came first.
        if (nResult == 0)
            nResult = pLeft[nColumn].compare(pRight[nColumn], Qt::CaseSensitive);
    }
    // Ties on name or type fall back to the address order: two devices both named "Printer" sort
    // by their addresses.
    return nResult != 0 ? nResult : addresses();
}

// UpdateRow relies on this to skip unchanged rows; a change only in a memo field not compared here
// would not repaint the row.
bool SameMemo(const DeviceMemo& left, const DeviceMemo& right) {
    return left.strKey == right.strKey && left.strName == right.strName && left.strWas == right.strWas &&
           left.nFirstSeen == right.nFirstSeen && left.nLastSeen == right.nLastSeen &&
           left.bNew == right.bNew && left.bAway == right.bAway;
}

} // namespace

// The same rules the proxy uses, for rows given as plain text lists; a missing entry reads as an
// empty string through QStringList::value, and the address keys are computed here rather than
// taken from a cache.
int CompareDeviceRows(const QStringList& left, const QStringList& right, int nColumn) {
    QString leftTexts[kColumnCount];
    QString rightTexts[kColumnCount];
    for (int nIndex = 0; nIndex < kColumnCount; ++nIndex) {
        leftTexts[nIndex] = left.value(nIndex);
        rightTexts[nIndex] = right.value(nIndex);
    }
    return CompareTexts(leftTexts, AddressKey(leftTexts[DEVICE_COLUMN_IP]), rightTexts,
                        AddressKey(rightTexts[DEVICE_COLUMN_IP]), nColumn);
}

CDeviceListModel::CDeviceListModel(QObject* pParent) : QAbstractTableModel(pParent) {}

CDeviceListModel::~CDeviceListModel() = default;

// A device the memory can key uses that key; one without is keyed by a NUL and its address, so two
// keyless devices at one address share a row key.
std::string CDeviceListModel::RowKey(const DeviceRecord& device) {
    const std::string strKey = DeviceMemoryKey(device);
    // No text of a record holds a NUL, so an address key never meets a device's own.
    return strKey.empty() ? std::string(1, '\0') + RecordText(device.ip) : strKey;
}

int CDeviceListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows and columns.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CDeviceListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CDeviceListModel::data(const QModelIndex& index, int nRole) const {
    // Rejects invalid indexes and any with a parent, so the row and column used below are in range
    // for m_rows and texts.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const Row& row = m_rows[Index(index.row())];
    const int nColumn = index.column();
    const DeviceMemo& memo = row.entry.memo;
    switch (nRole) {
    case Qt::DisplayRole:
        return row.texts[nColumn];
    case Qt::TextAlignmentRole:
        return static_cast<int>(nColumn == DEVICE_COLUMN_NAME ? Qt::AlignLeft | Qt::AlignVCenter
                                                              : Qt::Alignment(Qt::AlignCenter));
    case kDeviceAwayRole:
        return memo.bAway;
    // Only the name cell reports new, the cell where the delegate draws the mark.
    case kDeviceNewRole:
        return nColumn == DEVICE_COLUMN_NAME && memo.bNew;
    case kDeviceKeyRole:
        // The key the row was made with, which UpdateRow keeps even when RowKey would now give
        // another.
        return QString::fromStdString(row.strKey);
    case Qt::AccessibleTextRole:
        // A screen reader hears what a sighted user sees in the dimmed row.
        if (nColumn == DEVICE_COLUMN_NAME && memo.bAway)
            return UiText(UiTextId::SpokenAway).arg(row.texts[DEVICE_COLUMN_NAME]);
        return QVariant();
    case Qt::AccessibleDescriptionRole:
        // Made per request: formatting 10,000 remembered devices' details at start would be slow.
        return RowDescription(row.entry.record, memo);
    default:
        return QVariant();
    }
}

QVariant CDeviceListModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    // Vertical headers and out-of-range sections are left to the base class.
    if (orientation != Qt::Horizontal || nSection < 0 || nSection >= kColumnCount)
        return QAbstractTableModel::headerData(nSection, orientation, nRole);
    switch (nRole) {
    case Qt::DisplayRole:
        // With fewer titles set than columns, the missing ones read as empty strings.
        return m_titles.value(nSection);
    case Qt::AccessibleTextRole:
        return SpokenTitle(m_titles.value(nSection));
    case Qt::TextAlignmentRole:
        return static_cast<int>(nSection == DEVICE_COLUMN_NAME ? Qt::AlignLeft | Qt::AlignVCenter
                                                               : Qt::Alignment(Qt::AlignCenter));
    default:
        return QVariant();
    }
}

void CDeviceListModel::SetColumnTitles(const QStringList& titles) {
    m_titles = titles;
    // All three sections are signalled, however many titles were given.
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

const QString& CDeviceListModel::ShownText(int nRow, int nColumn) const {
    static const QString strNone;
    // Out-of-range cells get a reference to a static empty string, so the result is a valid
    // reference even for bad arguments.
    if (nRow < 0 || nRow >= rowCount() || nColumn < 0 || nColumn >= kColumnCount)
        return strNone;
    return m_rows[Index(nRow)].texts[nColumn];
}

int CDeviceListModel::RowOfKey(const std::string& strKey) const {
    const auto it = m_rowByKey.find(strKey);
    // -1 when the key has no row.
    return it == m_rowByKey.end() ? -1 : it->second;
}

QSet<QString> CDeviceListModel::ShownAddresses() const {
    QSet<QString> addresses;
    // Away rows' addresses are included; the set collapses duplicates.
    addresses.reserve(rowCount());
    for (const Row& row : m_rows)
        addresses.insert(row.texts[DEVICE_COLUMN_IP]);
    return addresses;
}

// Counts rows not marked away, whether or not the proxy shows them.
int CDeviceListModel::PresentCount() const {
    return static_cast<int>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const Row& row) { return !row.entry.memo.bAway; }));
}

CDeviceListModel::Row CDeviceListModel::MakeRow(DeviceListEntry entry) {
    Row row;
    // The key is taken from the record before the entry is moved into the row.
    row.strKey = RowKey(entry.record);
    row.entry = std::move(entry);
    const DeviceRecord& device = row.entry.record;
    // A name from the memory, when set, takes the place of the host name in the name column.
    row.texts[DEVICE_COLUMN_NAME] = row.entry.memo.strName.isEmpty()
                                        ? ShownDeviceText(device.host)
                                        : NeutraliseControlText(row.entry.memo.strName);
    row.texts[DEVICE_COLUMN_IP] = ShownDeviceText(device.ip);
    row.texts[DEVICE_COLUMN_TYPE] = ShownDeviceText(device.product);
    // Cached so sorting never parses the address again.
    row.addressKey = AddressKey(row.texts[DEVICE_COLUMN_IP]);
    return row;
}

void CDeviceListModel::UpdateRow(int nRow, const DeviceListEntry& entry) {
    Row& row = m_rows[Index(nRow)];
    // When the record texts and memo both match, nothing changes and no signal is sent.
    if (SameRecordTexts(row.entry.record, entry.record) && SameMemo(row.entry.memo, entry.memo))
        return;
    const std::string strKey = row.strKey;
    row = MakeRow(entry);
    // A row keeps the key it was made with: the memory may learn a key for a device listed by address.
    row.strKey = strKey;
    emit dataChanged(index(nRow, 0), index(nRow, kColumnCount - 1));
}

int CDeviceListModel::ShowAnswers(const std::vector<DeviceListEntry>& entries) {
    // The last answer of each device and of each address counts, in the order of those last answers:
    // the store holds one record per address, and a later answer replaced an earlier one.
    std::vector<const DeviceListEntry*> latest;
    {
        std::set<std::string> keys;
        QSet<QString> addresses;
        // Walking backwards keeps the last answer per key and per address: answers A at .1, B at
        // .2, A at .3 keep A at .3 and B at .2, A's answer at .1 is dropped, and after the reverse
        // the order is B, A.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            const std::string strKey = RowKey(it->record);
            const QString strAddress = ShownDeviceText(it->record.ip);
            if (keys.count(strKey) != 0 || addresses.contains(strAddress))
                continue;
            keys.insert(strKey);
            addresses.insert(strAddress);
            latest.push_back(&*it);
        }
        std::reverse(latest.begin(), latest.end());
    }
    // Returns the number of rows added; an empty batch adds none.
    if (latest.empty())
        return 0;
    QHash<QString, int> presentByAddress;
    // Walking from the bottom lets the topmost present row win when two share an address, since
    // insert replaces the earlier value.
    for (int nRow = rowCount() - 1; nRow >= 0; --nRow) {
        if (!m_rows[Index(nRow)].entry.memo.bAway)
            presentByAddress.insert(m_rows[Index(nRow)].texts[DEVICE_COLUMN_IP], nRow);
    }
    std::set<int> updated;
    std::set<int> displaced;
    std::vector<Row> added;
    for (const DeviceListEntry* pEntry : latest) {
        // These indexes stay valid through the loop: UpdateRow changes rows in place, and new rows
        // wait in added.
        const int nRow = RowOfKey(RowKey(pEntry->record));
        const int nOther = presentByAddress.value(ShownDeviceText(pEntry->record.ip), -1);
        // A present row at this address that is not the answering device's own row is displaced.
        if (nOther >= 0 && nOther != nRow)
            displaced.insert(nOther);
        if (nRow >= 0) {
            UpdateRow(nRow, *pEntry);
            updated.insert(nRow);
        } else {
            added.push_back(MakeRow(*pEntry));
        }
    }
    // Another device answers at the address a row showed: a remembered one is away now, any other
    // is gone. A row that answered at its own new address stays.
    std::set<std::string> removed;
    for (const int nRow : displaced) {
        // A displaced row that itself answered in this batch, at its new address, keeps its
        // update.
        if (updated.count(nRow) != 0)
            continue;
        DeviceListEntry entry = m_rows[Index(nRow)].entry;
        // A row without a memory key is removed; keys are collected first because removal shifts
        // the row indexes still to be read.
        if (entry.memo.strKey.empty()) {
            removed.insert(m_rows[Index(nRow)].strKey);
        } else {
            entry.memo.bAway = true;
            UpdateRow(nRow, entry);
        }
    }
    // Removal comes only after all in-place updates, as it renumbers rows.
    if (!removed.empty())
        RemoveRowsIf([&removed](const std::string& strKey, const DeviceListEntry&) {
            return removed.count(strKey) != 0;
        });
    const int nMade = static_cast<int>(added.size());
    // Rows updated or removed do not count: only additions are returned.
    if (nMade == 0)
        return 0;
    // added is in answer order, so inserting it reversed at the top puts the latest answer first:
    // new rows B then A land as A, B.
    beginInsertRows(QModelIndex(), 0, nMade - 1);
    m_rows.insert(m_rows.begin(), std::make_move_iterator(added.rbegin()),
                  std::make_move_iterator(added.rend()));
    // Reindexing before endInsertRows lets views reacting to the signal find m_rowByKey current.
    Reindex();
    endInsertRows();
    return nMade;
}

void CDeviceListModel::RemoveAnswer(const QString& strAddress) {
    // Only present rows shown at that address go; away rows at the same address stay.
    RemoveRowsIf([&strAddress](const std::string&, const DeviceListEntry& entry) {
        return !entry.memo.bAway && ShownDeviceText(entry.record.ip) == strAddress;
    });
}

void CDeviceListModel::AppendRemembered(std::vector<DeviceListEntry> entries) {
    std::vector<Row> added;
    added.reserve(entries.size());
    std::set<std::string> keys;
    for (DeviceListEntry& entry : entries) {
        Row row = MakeRow(std::move(entry));
        // Skips entries whose key already has a row or appeared earlier in this batch; the rest go
        // to the bottom in the order given.
        if (RowOfKey(row.strKey) >= 0 || !keys.insert(row.strKey).second)
            continue;
        added.push_back(std::move(row));
    }
    if (added.empty())
        return;
    const int nFirst = rowCount();
    beginInsertRows(QModelIndex(), nFirst, nFirst + static_cast<int>(added.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    Reindex();
    endInsertRows();
}

bool CDeviceListModel::SetMemo(const std::string& strKey, const DeviceMemo& memo) {
    const int nRow = RowOfKey(strKey);
    if (nRow < 0)
        return false;
    // Keeps the row's record and replaces only its memo; UpdateRow keeps the row's old key.
    UpdateRow(nRow, {m_rows[Index(nRow)].entry.record, memo});
    return true;
}

bool CDeviceListModel::SetAway(const std::string& strKey, bool bAway) {
    const int nRow = RowOfKey(strKey);
    if (nRow < 0)
        return false;
    // The row's entry is copied, changed and passed back, so UpdateRow can skip an unchanged one.
    DeviceListEntry entry = m_rows[Index(nRow)].entry;
    entry.memo.bAway = bAway;
    UpdateRow(nRow, entry);
    return true;
}

bool CDeviceListModel::RemoveKey(const std::string& strKey) {
    const int nRow = RowOfKey(strKey);
    if (nRow < 0)
        return false;
    RemoveRun(nRow, nRow);
    return true;
}

// Rebuilds everything; for a repeated key the first entry wins and later ones are dropped, the
// index being built as rows are added, without Reindex.
void CDeviceListModel::ResetRows(const std::vector<DeviceListEntry>& entries) {
    beginResetModel();
    m_rows.clear();
    m_rowByKey.clear();
    m_rows.reserve(entries.size());
    m_rowByKey.reserve(entries.size());
    for (const DeviceListEntry& entry : entries) {
        Row row = MakeRow(entry);
        if (m_rowByKey.emplace(row.strKey, static_cast<int>(m_rows.size())).second)
            m_rows.push_back(std::move(row));
    }
    endResetModel();
}

void CDeviceListModel::RemoveRun(int nStart, int nEnd) {
    // nStart to nEnd inclusive; the caller passes a run within the rows.
    beginRemoveRows(QModelIndex(), nStart, nEnd);
    m_rows.erase(m_rows.begin() + nStart, m_rows.begin() + nEnd + 1);
    Reindex();
    endRemoveRows();
}

void CDeviceListModel::Reindex() {
    m_rowByKey.clear();
    m_rowByKey.reserve(m_rows.size());
    for (size_t nRow = 0; nRow < m_rows.size(); ++nRow)
        m_rowByKey.emplace(m_rows[nRow].strKey, static_cast<int>(nRow));
}

CDeviceSortProxy::CDeviceSortProxy(QObject* pParent) : QSortFilterProxyModel(pParent) {
    // Unsorted until a column is chosen: the model's own order.
    sort(-1);
}

CDeviceSortProxy::~CDeviceSortProxy() = default;

void CDeviceSortProxy::SetShowAway(bool bShow) {
    // Filters again only when the setting changes.
    if (bShow == m_bShowAway)
        return;
    m_bShowAway = bShow;
    invalidateFilter();
}

int CDeviceSortProxy::SourceRow(int nRow) const {
    const QModelIndex source = mapToSource(index(nRow, 0));
    // -1 for a proxy row out of range.
    return source.isValid() ? source.row() : -1;
}

int CDeviceSortProxy::ProxyRow(int nSourceRow) const {
    if (!sourceModel())
        return -1;
    const QModelIndex proxy = mapFromSource(sourceModel()->index(nSourceRow, 0));
    // -1 without a source model, or for a source row that is filtered out or out of range.
    return proxy.isValid() ? proxy.row() : -1;
}

bool CDeviceSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // Reads the model's cached texts and address keys by source row instead of going through
    // data(); any other source model gets the base comparison.
    const auto* pModel = qobject_cast<const CDeviceListModel*>(sourceModel());
    if (!pModel)
        return QSortFilterProxyModel::lessThan(left, right);
    const CDeviceListModel::Row& leftRow = pModel->m_rows[CDeviceListModel::Index(left.row())];
    const CDeviceListModel::Row& rightRow = pModel->m_rows[CDeviceListModel::Index(right.row())];
    const int nResult =
        CompareTexts(leftRow.texts, leftRow.addressKey, rightRow.texts, rightRow.addressKey, left.column());
    if (nResult != 0)
        return nResult < 0;
    // Equal rows keep the model's order in either direction, however the proxy placed them before
    // (a changed row is put back among its equals, not sorted anew with them); a descending sort
    // asks with the rows swapped.
    return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
}

bool CDeviceSortProxy::filterAcceptsRow(int nSourceRow, const QModelIndex& sourceParent) const {
    const auto* pModel = qobject_cast<const CDeviceListModel*>(sourceModel());
    // Away rows are shown, or the source is not a CDeviceListModel, or the index has a parent:
    // everything passes; otherwise only rows not away.
    if (m_bShowAway || !pModel || sourceParent.isValid())
        return true;
    return !pModel->IsAway(nSourceRow);
}
