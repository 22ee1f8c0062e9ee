#pragma once
// How the device list describes and draws a row: the details a row does not show, what the memory
// adds, the grid lines and marks of the skinned view, and the columns as the layout sets them.

#include "app/device_list_model.h"
#include "app/window_memory.h"
#include "discovery/device_record.h"

#include <QStringList>
#include <QStyledItemDelegate>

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

/// Sets the device list, which shows `model`, up as the layout describes it: grid lines, full-row
/// selection, the header's pictures, font and colour, and the three columns' titles and widths.
/// `fnLayoutString` gives the layout's string of an id.
void SetupDeviceColumns(CStandardListCtrl& list, CDeviceListModel& model,
                        const std::function<QString(const char* pszID)>& fnLayoutString);
