#include "app/device_list_item.h"

#include "app/quarlo_dlg.h"
#include "app/shown_text.h"
#include "app/ui_texts.h"
#include "controls/list_ctrls.h"
#include "discovery/device_record.h"
#include "platform/ipv4_address.h"
#include "skin/layout_record.h"
#include "skin/property_frame.h"
#include "skin/skin_files.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPainter>

#include <cstring>

QString DeviceDetails(const DeviceRecord& device, std::vector<std::pair<QString, QString>> lines) {
    lines.insert(lines.end(), {
                                  {UiText(UiTextId::TipVendor), ShownDeviceText(device.vendor)},
                                  {UiText(UiTextId::TipFirmware), ShownDeviceText(device.version)},
                                  {UiText(UiTextId::TipDetail), ShownDeviceText(device.extra)},
                                  {UiText(UiTextId::TipId), ShownDeviceText(device.id)},
                              });
    QStringList shown;
    for (const auto& [strLabel, strValue] : lines) {
        if (!strLabel.isEmpty() && !strValue.isEmpty())
            shown << QStringLiteral("%1: %2").arg(strLabel, strValue);
    }
    return shown.join(QLatin1Char('\n'));
}

QStringList MemoLines(const DeviceMemo& memo) {
    QStringList lines;
    if (memo.bAway)
        lines << UiText(UiTextId::TipAway).arg(SeenTimeText(memo.nLastSeen));
    if (!memo.strWas.isEmpty())
        lines << UiText(UiTextId::TipWas).arg(NeutraliseControlText(memo.strWas));
    return lines;
}

QString RowDescription(const DeviceRecord& device, const DeviceMemo& memo,
                       std::vector<std::pair<QString, QString>> lines) {
    lines.insert(lines.begin(), {UiText(UiTextId::TipName), NeutraliseControlText(memo.strName)});
    QStringList text = MemoLines(memo);
    const QString strDetails = DeviceDetails(device, std::move(lines));
    if (!strDetails.isEmpty())
        text << strDetails;
    return text.join(QLatin1Char('\n'));
}

QString SpokenTitle(const QString& strTitle) {
    // The English layout's misspelling; every other title is read as it stands.
    if (strTitle == QLatin1String("Devcie Type"))
        return QStringLiteral("Device Type");
    return strTitle;
}

void CGridLineDelegate::initStyleOption(QStyleOptionViewItem* pOption, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(pOption, index);
    if (!index.data(kDeviceAwayRole).toBool())
        return;
    // The list's own colour for what cannot be used now, selected or not.
    const auto* pView = qobject_cast<const QWidget*>(parent());
    const QPalette palette = pView ? pView->palette() : pOption->palette;
    const QColor clrDimmed = palette.color(QPalette::Disabled, QPalette::Text);
    pOption->palette.setColor(QPalette::Text, clrDimmed);
    pOption->palette.setColor(QPalette::HighlightedText,
                              palette.color(QPalette::Disabled, QPalette::HighlightedText));
    pOption->palette.setColor(QPalette::WindowText, clrDimmed);
}

void CGridLineDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyledItemDelegate::paint(pPainter, option, index);
    pPainter->save();
    if (index.column() == DEVICE_COLUMN_NAME && index.data(kDeviceNewRole).toBool()) {
        // The mark stands at the cell's right end, over whatever the name leaves free.
        QFont font = option.font;
        font.setBold(true);
        pPainter->setFont(font);
        pPainter->setPen(option.palette.color(QPalette::Highlight));
        pPainter->drawText(option.rect.adjusted(0, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter,
                           UiText(UiTextId::MarkNew));
    }
    pPainter->setPen(kGridLineColor);
    pPainter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    pPainter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    // A tree view showing focus on all columns tells no cell about it: the view itself is asked.
    const auto* pView = qobject_cast<const QAbstractItemView*>(parent());
    const bool bFocusRow = pView && (pView->hasFocus() || pView->viewport()->hasFocus()) &&
                           pView->currentIndex().isValid() && pView->currentIndex().row() == index.row() &&
                           pView->currentIndex().parent() == index.parent();
    if (bFocusRow) {
        // Each cell draws its part of one frame round the row.
        // One pixel inside the row: the view draws the style's own focus frame on its edge after.
        const QRect rc = option.rect.adjusted(0, 1, -1, -2);
        const int nLastColumn = index.model() ? index.model()->columnCount(index.parent()) - 1 : 0;
        // The list's border colour, as the skin gives it when the row is painted.
        const auto* pFrame = dynamic_cast<const CBasicPropertyFrame*>(pView);
        pPainter->setPen(
            QPen(QColor::fromRgba(pFrame ? pFrame->m_clrBorder : kGridLineColor), 1.0, Qt::DotLine));
        pPainter->drawLine(rc.topLeft(), rc.topRight());
        pPainter->drawLine(rc.bottomLeft(), rc.bottomRight());
        if (index.column() == 0)
            pPainter->drawLine(rc.topLeft() + QPoint(1, 0), rc.bottomLeft() + QPoint(1, 0));
        if (index.column() == nLastColumn)
            pPainter->drawLine(rc.topRight() - QPoint(1, 0), rc.bottomRight() - QPoint(1, 0));
    }
    pPainter->restore();
}

void SetupDeviceColumns(CStandardListCtrl& list, CDeviceListModel& model,
                        const std::function<QString(const char* pszID)>& fnLayoutString) {
    // Grid lines, sub-item images and full-row selection of the report view.
    if (!dynamic_cast<CGridLineDelegate*>(list.itemDelegate()))
        list.setItemDelegate(new CGridLineDelegate(&list));
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    list.setAllColumnsShowFocus(true);

    const QString strPictures = PictureFolderPath();
    CStandardHeaderCtrl* pHeader = list.GetHeaderCtrl();
    if (pHeader) {
        pHeader->LoadImageStrip(strPictures + QString::fromLatin1(kHeaderBackgroundName), 1, 0, 0);
        pHeader->SetHeaderDividerImage(strPictures + QString::fromLatin1(kHeaderDividerName));
    }
    list.SetHeaderFont(fnLayoutString("SEARCH_DEVICE_LIST_HEADER_FONT_NAME"),
                       ParseIntText(fnLayoutString("SEARCH_DEVICE_LIST_HEADER_FONT_SIZE")));
    list.SetHeaderTextColor(fnLayoutString("SEARCH_DEVICE_LIST_HEADER_FONT_COLOR"));
    if (pHeader)
        pHeader->HeaderHeightScale = 0.9f;

    struct ColumnInfo {
        const char* pszTitleID;
        int nWidth;
    };
    static const ColumnInfo kColumns[] = {
        {"SEARCH_DEVICE_LIST_ITEM_NAME", 96},
        {"SEARCH_DEVICE_LIST_ITEM_IP", 122},
        {"SEARCH_DEVICE_LIST_ITEM_TYPE", 88},
    };
    const int nColumns = static_cast<int>(std::size(kColumns));
    QStringList titles;
    for (const ColumnInfo& column : kColumns)
        titles << fnLayoutString(column.pszTitleID);
    model.SetColumnTitles(titles);
    // Columns keep the widths they are given; the space right of the last one stays empty.
    list.header()->setStretchLastSection(false);
    for (int nColumn = 0; nColumn < nColumns; ++nColumn)
        list.setColumnWidth(nColumn, kColumns[nColumn].nWidth);
    // Sorting is the proxy's, set by OnHeaderClicked: the view's own would sort the proxy itself.
    list.setSortingEnabled(false);
    list.header()->setSectionsClickable(true);
}
