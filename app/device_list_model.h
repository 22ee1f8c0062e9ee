#pragma once
// The device list's data: one row per device, keyed by who the device is, holding the store's record
// and what the memory adds. Views draw it through CDeviceSortProxy; nothing reads a shown text back.

#include "app/window_memory.h"
#include "discovery/device_record.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

/// A row's data beyond its texts: true on every cell of an away row, on the name cell of a new one;
/// the row's key (a text) on every cell.
constexpr int kDeviceAwayRole = Qt::UserRole + 1;
constexpr int kDeviceNewRole = Qt::UserRole + 2;
constexpr int kDeviceKeyRole = Qt::UserRole + 3;

/// The sort key of an address text: dotted IPv4 addresses by value first, anything else after
/// them in text order.
struct AddressSortKey {
    bool bValid = false;
    uint32_t nValue = 0;
};
AddressSortKey AddressKey(const QString& strAddress);

/// <0, 0 or >0 as row `left` sorts before, with or after row `right` by column `nColumn`
/// (0 name, 1 address, 2 type); each row holds its three column texts. The list's sort rules.
int CompareDeviceRows(const QStringList& left, const QStringList& right, int nColumn);

/// A device as a row shows it: the record and what the memory adds.
struct DeviceListEntry {
    DeviceRecord record{};
    DeviceMemo memo;
};

class CDeviceListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CDeviceListModel(QObject* pParent = nullptr);
    ~CDeviceListModel() override;

    /// Who a row shows: the memory's key, else (a device that cannot be remembered) its address.
    static std::string RowKey(const DeviceRecord& device);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    /// The shown texts (the user's name in place of the host name), their alignment, the away and
    /// New marks, the spoken name of an away row and the row's description for screen readers.
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;
    /// The column titles as the layout gives them; screen readers hear SpokenTitle.
    void SetColumnTitles(const QStringList& titles);

    const DeviceRecord& Record(int nRow) const { return m_rows[Index(nRow)].entry.record; }
    const DeviceMemo& Memo(int nRow) const { return m_rows[Index(nRow)].entry.memo; }
    const std::string& Key(int nRow) const { return m_rows[Index(nRow)].strKey; }
    bool IsAway(int nRow) const { return Memo(nRow).bAway; }
    /// The shown text of a cell, as drawn.
    const QString& ShownText(int nRow, int nColumn) const;
    /// -1 when no row shows that device.
    int RowOfKey(const std::string& strKey) const;
    /// The addresses the rows show.
    QSet<QString> ShownAddresses() const;
    /// How many rows show a device that answered.
    int PresentCount() const;

    /// Devices that answered, in the order they were accepted: each one's row is updated in place,
    /// or made on top, so the last accepted ends up first. A present row of another device at the
    /// same address gives way (away when remembered, else removed): an address holds one device.
    /// Returns how many rows were made.
    int ShowAnswers(const std::vector<DeviceListEntry>& entries);
    /// The device at `strAddress` left (goodbye or expiry): its row is removed, whatever the memory
    /// holds; a device that moved on from that address keeps its row.
    void RemoveAnswer(const QString& strAddress);
    /// Rows of remembered devices no row shows yet, below the others in the order given.
    void AppendRemembered(std::vector<DeviceListEntry> entries);
    /// Puts what the memory says now into the device's row (its away state included).
    bool SetMemo(const std::string& strKey, const DeviceMemo& memo);
    bool SetAway(const std::string& strKey, bool bAway);
    /// Removes the device's row; false when none shows it.
    bool RemoveKey(const std::string& strKey);
    /// Removes every row `fnRemove(key, entry)` picks, in runs of adjacent rows.
    template <class Fn> void RemoveRowsIf(Fn fnRemove) {
        const auto picked = [&](int nRow) {
            const Row& row = m_rows[Index(nRow)];
            return fnRemove(row.strKey, row.entry);
        };
        for (int nEnd = rowCount() - 1; nEnd >= 0; --nEnd) {
            if (!picked(nEnd))
                continue;
            int nStart = nEnd;
            while (nStart > 0 && picked(nStart - 1))
                --nStart;
            RemoveRun(nStart, nEnd);
            nEnd = nStart;
        }
    }
    /// Every row at once (a new search): one reset, not a signal per row.
    void ResetRows(const std::vector<DeviceListEntry>& entries);

private:
    struct Row {
        std::string strKey;
        DeviceListEntry entry;
        /// The shown texts and the address's sort key, kept so that sorting reads no record.
        QString texts[3];
        AddressSortKey addressKey;
    };
    static size_t Index(int nRow) { return static_cast<size_t>(nRow); }
    static Row MakeRow(DeviceListEntry entry);
    /// Replaces row `nRow`'s entry; dataChanged for it when anything it shows changed.
    void UpdateRow(int nRow, const DeviceListEntry& entry);
    void RemoveRun(int nStart, int nEnd);
    void Reindex();
    friend class CDeviceSortProxy;

    std::vector<Row> m_rows;
    std::unordered_map<std::string, int> m_rowByKey;
    QStringList m_titles;
};

/// The list's order and filter: sorted by the column the header shows (addresses as numbers, texts
/// without regard to letter case, ties by address, then the model's order), or the model's own order
/// when unsorted (sort column -1); away rows hidden unless they are to be shown.
class CDeviceSortProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CDeviceSortProxy(QObject* pParent = nullptr);
    ~CDeviceSortProxy() override;

    void SetShowAway(bool bShow);
    bool IsShowAway() const { return m_bShowAway; }
    /// The model row under a row of this proxy; -1 for an invalid one.
    int SourceRow(int nRow) const;
    /// The row of this proxy that shows model row `nSourceRow`; -1 when it is hidden.
    int ProxyRow(int nSourceRow) const;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int nSourceRow, const QModelIndex& sourceParent) const override;

private:
    bool m_bShowAway = true;
};
