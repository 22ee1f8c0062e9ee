#pragma once
// A row of the device list and the order rows sort in: addresses as numbers, texts without
// regard to letter case, ties broken by the address so the order never depends on arrival.

#include "app/device_list_model.h"
#include "app/window_memory.h"
#include "discovery/device_record.h"

#include <QHash>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeWidgetItem>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class CStandardListCtrl;

/// What a device's row does not show: vendor, firmware version, product detail and identity, one
/// "Label: value" per line after the `lines` given first; a line with an empty label or value is
/// left out.
QString DeviceDetails(const DeviceRecord& device, std::vector<std::pair<QString, QString>> lines = {});

/// What the memory adds to a row's description, one line each: away since when, the earlier
/// address. (A new device says so in its name cell's mark and spoken name.)
QStringList MemoLines(const DeviceMemo& memo);
/// MemoLines, then DeviceDetails with the user's name (when given) before the `lines` given.
QString RowDescription(const DeviceRecord& device, const DeviceMemo& memo,
                       std::vector<std::pair<QString, QString>> lines = {});

/// A title of the layout as it is meant, for screen readers: the shown text stays the layout's.
QString SpokenTitle(const QString& strTitle);

class CDeviceListItem : public QTreeWidgetItem {
public:
    /// The row of a device: host name, address, product, aligned as the list's columns; every cell
    /// describes the device's other details to screen readers (DeviceDetails).
    explicit CDeviceListItem(const DeviceRecord& device, const DeviceMemo& memo = {});
    /// Puts the device's texts and what the memory adds in an existing row; the user's name, when
    /// there is one, stands in place of the host name.
    void SetDevice(const DeviceRecord& device, const DeviceMemo& memo = {});
    QStringList Texts() const;
    /// Every cell's accessible description is the row's description (RowDescription).
    QVariant data(int nColumn, int nRole) const override;
    const DeviceRecord& Record() const { return m_record; }
    const DeviceMemo& Memo() const { return m_memo; }
    bool IsAway() const { return m_memo.bAway; }
    /// Sorts by the column the list's header shows as sorted.
    bool operator<(const QTreeWidgetItem& other) const override;

private:
    DeviceRecord m_record{};
    DeviceMemo m_memo;
    /// The address column's key, kept so that sorting does not parse addresses per comparison.
    AddressSortKey m_addressKey;
};

/// The list's device rows by the address they show, so each change finds its row at once.
QHash<QString, CDeviceListItem*> DeviceRowsByAddress(const QTreeWidget& list);
/// The list's rows of the remembered device `strKey`.
std::vector<CDeviceListItem*> DeviceRowsByKey(const QTreeWidget& list, const std::string& strKey);

/// How many rows show a device that answered (not away).
int PresentRowCount(const QTreeWidget& list);
/// Deletes the away rows of devices that another row shows present (they moved); true when one of
/// them was selected.
bool DropAnsweredAwayRows(QTreeWidget& list);

/// Selects the rows that show `strAddress` (none when it is empty).
void SelectRowsByAddress(QTreeWidget& list, const QString& strAddress);

/// The last record of each address, in the order of those last records: later changes of one
/// address replace earlier ones.
std::vector<const DeviceRecord*> LatestPerAddress(const std::vector<const DeviceRecord*>& devices);

/// The report view's grid lines, a light line under every row and right of every cell, and the
/// keyboard's mark: a dotted frame round the current row, in the skin's border colour, while the
/// list has the focus. Away rows are drawn in the list's own disabled text colour, and a new
/// device's name cell carries a "New" mark in its highlight colour.
class CGridLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    void initStyleOption(QStyleOptionViewItem* pOption, const QModelIndex& index) const override;
};

/// Sets the device list up as the layout describes it: grid lines, full-row selection, the header's
/// pictures, font and colour, and the three columns' titles, alignment and widths. `fnLayoutString`
/// gives the layout's string of an id.
void SetupDeviceColumns(CStandardListCtrl& list,
                        const std::function<QString(const char* pszID)>& fnLayoutString);
