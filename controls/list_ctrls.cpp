#include "controls/list_ctrls.h"

#include "controls/base_ctrl.h"
#include "skin/layout_frame.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>

int ScaleHeaderHeight(int nHeight, float fScale) {
    return static_cast<int>(static_cast<double>(fScale) * nHeight);
}

bool IsKeyboardFocusReason(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

CBasicListCtrl::CBasicListCtrl(QWidget* pParent) : QTreeView(pParent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setFrameShape(QFrame::NoFrame);
}

CBasicListCtrl::~CBasicListCtrl() = default;

int CBasicListCtrl::ColumnCount() const {
    return model() ? model()->columnCount() : 0;
}

QRect CBasicListCtrl::RowRect(int nRow) const {
    const int nLast = ColumnCount() - 1;
    if (nLast < 0 || nRow < 0 || nRow >= model()->rowCount())
        return QRect();
    return visualRect(model()->index(nRow, 0)).united(visualRect(model()->index(nRow, nLast)));
}

void CBasicListCtrl::UpdateBorderFrame() {
    if ((m_nPaintMode & PaintBorder) != 0) {
        // A plain one-pixel box keeps the header, rows and scroll bars inside the border.
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        setMidLineWidth(0);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
    update();
}

bool CBasicListCtrl::event(QEvent* pEvent) {
    if (pEvent->type() == QEvent::Polish) {
        UpdateBorderFrame();
    }
    const bool bResult = QTreeView::event(pEvent);
    if (pEvent->type() == QEvent::Paint && (m_nPaintMode & PaintBorder) != 0) {
        // The style drew the frame in its own colour; the skin's border colour goes over it.
        QPainter graphics(this);
        graphics.setPen(QPen(QColor::fromRgba(m_clrBorder), 1.0));
        graphics.setBrush(Qt::NoBrush);
        graphics.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    return bResult;
}

void CBasicListCtrl::focusInEvent(QFocusEvent* pEvent) {
    // The keyboard's way in makes the current row the selected one, as lists users know do: an
    // action taken next acts on the row the user hears. A click selects by itself; a menu closing or
    // the window coming back finds the selection as it was.
    if (IsKeyboardFocusReason(pEvent->reason()))
        SelectCurrentRow();
    QTreeView::focusInEvent(pEvent);
    // Qt names the list itself only after this handler, and its current cell only when that changes:
    // coming back to a row already current would leave the list's name the last word. Queued, the
    // current row is named after the list.
    if (QAccessible::isActive())
        QMetaObject::invokeMethod(this, &CBasicListCtrl::NotifyCurrentCell, Qt::QueuedConnection);
}

void CBasicListCtrl::SelectCurrentRow() {
    QItemSelectionModel* pSelection = selectionModel();
    if (!model() || !pSelection || model()->rowCount(rootIndex()) == 0)
        return;
    QModelIndex current = currentIndex();
    if (!current.isValid())
        current = model()->index(0, 0, rootIndex());
    if (!pSelection->isRowSelected(current.row(), current.parent()))
        pSelection->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QAccessibleInterface* CBasicListCtrl::AccessibleCell(int nRow, int nColumn) {
    // The accessible table counts the rows as laid out, which may still be pending.
    executeDelayedItemsLayout();
    QAccessibleInterface* pList = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* pTable = pList ? pList->tableInterface() : nullptr;
    return pTable ? pTable->cellAt(nRow, nColumn) : nullptr;
}

void CBasicListCtrl::NotifyCurrentCell() {
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid())
        return;
    QAccessibleInterface* pCell = AccessibleCell(current.row(), current.column());
    if (!pCell)
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(QAccessible::queryAccessibleInterface(this)->indexOfChild(pCell));
    QAccessible::updateAccessibility(&event);
}

namespace {

QList<QPersistentModelIndex> TopLevelRows(const QAbstractItemModel* pModel, int nStart, int nEnd) {
    QList<QPersistentModelIndex> rows;
    for (int nRow = nStart; pModel && nRow <= nEnd; ++nRow)
        rows << QPersistentModelIndex(pModel->index(nRow, 0));
    return rows;
}

} // namespace

void CBasicListCtrl::rowsInserted(const QModelIndex& parent, int nStart, int nEnd) {
    QTreeView::rowsInserted(parent, nStart, nEnd);
    if (!QAccessible::isActive() || parent.isValid())
        return;
    // Qt's own notice of new rows does not reach screen readers on every platform bridge; the new
    // cells do, once the view has laid the rows out (the accessible table reads laid-out rows).
    QMetaObject::invokeMethod(
        this,
        [this, rows = TopLevelRows(model(), nStart, nEnd)] {
            NotifyRowCells(rows, QAccessible::ObjectCreated);
        },
        Qt::QueuedConnection);
}

void CBasicListCtrl::rowsAboutToBeRemoved(const QModelIndex& parent, int nStart, int nEnd) {
    if (QAccessible::isActive() && !parent.isValid())
        NotifyRowCells(TopLevelRows(model(), nStart, nEnd), QAccessible::ObjectDestroyed);
    m_bRowsLeaving = true;
    QTreeView::rowsAboutToBeRemoved(parent, nStart, nEnd);
    m_bRowsLeaving = false;
}

void CBasicListCtrl::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (hasFocus()) {
        QTreeView::currentChanged(current, previous);
        return;
    }
    // Qt's tree view announces the new current cell as focused even while the focus is on another
    // control (the program moving the current row): a reader would follow it away from where the
    // user is. Without the focus only the rows are repainted.
    QAbstractItemView::currentChanged(current, previous);
    viewport()->update();
}

QItemSelectionModel::SelectionFlags CBasicListCtrl::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* pEvent) const {
    // A selected row leaving hands the current row on to a neighbour; the user did not choose that
    // one, so it is not selected (a single-selection view would select it).
    if (m_bRowsLeaving)
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, pEvent);
}

void CBasicListCtrl::NotifyRowCells(const QList<QPersistentModelIndex>& rows, QAccessible::Event type) {
    for (const QPersistentModelIndex& row : rows) {
        for (int nColumn = 0; row.isValid() && nColumn < ColumnCount(); ++nColumn) {
            if (QAccessibleInterface* pCell = AccessibleCell(row.row(), nColumn)) {
                QAccessibleEvent event(pCell, type);
                QAccessible::updateAccessibility(&event);
            }
        }
    }
}

void CBasicListCtrl::mousePressEvent(QMouseEvent* pEvent) {
    // A click beside the rows selects nothing, in every selection mode: Qt 6.8 keeps a single
    // selection there, where earlier versions cleared it.
    if (pEvent->button() == Qt::LeftButton && !indexAt(pEvent->position().toPoint()).isValid() &&
        selectionModel())
        selectionModel()->clearSelection();
    QTreeView::mousePressEvent(pEvent);
}

void CBasicListCtrl::mouseReleaseEvent(QMouseEvent* pEvent) {
    QTreeView::mouseReleaseEvent(pEvent);
    if (pEvent->button() == Qt::LeftButton) {
        emit listClicked(GetDlgCtrlID(this));
    }
}

void CBasicListCtrl::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    QTreeView::mouseDoubleClickEvent(pEvent);
    if (pEvent->button() == Qt::LeftButton) {
        emit listDoubleClicked(GetDlgCtrlID(this));
    }
}

CBasicDrawListCtrl::CBasicDrawListCtrl(QWidget* pParent) : CBasicListCtrl(pParent) {
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
}

CBasicDrawListCtrl::~CBasicDrawListCtrl() = default;

void CBasicDrawListCtrl::DrawContent(QImage& offscreen) {
    {
        QPainter graphics(&offscreen);
        graphics.setRenderHint(QPainter::Antialiasing, true);
        graphics.fillRect(offscreen.rect(), QColor::fromRgba(0xFFFFFFFF));
    }
    DrawItems(offscreen);
}

void CBasicDrawListCtrl::DrawItems(QImage& /*offscreen*/) {}

void CBasicDrawListCtrl::OnClientResized(int /*nType*/, int /*cx*/, int /*cy*/) {
    m_rcLastClient = viewport()->rect();
}

void CBasicDrawListCtrl::paintEvent(QPaintEvent* /*pEvent*/) {
    PaintOffscreen(viewport(), [this](QImage& offscreen) { DrawContent(offscreen); });
}

void CBasicDrawListCtrl::resizeEvent(QResizeEvent* pEvent) {
    CBasicListCtrl::resizeEvent(pEvent);
    OnClientResized(SizeRestored, viewport()->width(), viewport()->height());
}

CBasicHeaderCtrl::CBasicHeaderCtrl(Qt::Orientation orientation, QWidget* pParent)
    : QHeaderView(orientation, pParent) {
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
}

CBasicHeaderCtrl::~CBasicHeaderCtrl() = default;

void CBasicHeaderCtrl::DrawContent(QImage& offscreen) {
    {
        QPainter graphics(&offscreen);
        DrawProperties(parentWidget(), this, graphics);
    }
    DrawHeaderItems(offscreen);
}

void CBasicHeaderCtrl::DrawHeaderItems(QImage& /*offscreen*/) {}

QSize CBasicHeaderCtrl::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    if (orientation() == Qt::Horizontal) {
        size.setHeight(ScaleHeaderHeight(size.height(), HeaderHeightScale));
    }
    return size;
}

void CBasicHeaderCtrl::paintEvent(QPaintEvent* /*pEvent*/) {
    PaintOffscreen(viewport(), [this](QImage& offscreen) { DrawContent(offscreen); });
}

void CBasicHeaderCtrl::SetHeaderDividerImage(const QString& strPath) {
    m_divider = QImage(strPath);
    m_nDividerWidth = m_divider.width();
    m_nDividerHeight = m_divider.height();
    viewport()->update();
}

void CBasicHeaderCtrl::DrawDivider(QPainter& graphics, const QPoint& at) const {
    if (!m_divider.isNull()) {
        graphics.drawImage(at, m_divider);
    }
}

CStandardHeaderCtrl::CStandardHeaderCtrl(Qt::Orientation orientation, QWidget* pParent)
    : CBasicHeaderCtrl(orientation, pParent) {}

CStandardHeaderCtrl::~CStandardHeaderCtrl() = default;

void CStandardHeaderCtrl::DrawHeaderItems(QImage& offscreen) {
    QPainter graphics(&offscreen);
    const QRect rcClient = offscreen.rect();

    // The image's right 50 and bottom 5 pixels are never shown; cut them off before stretching so
    // that smoothing cannot pull them in either.
    const int nSourceWidth = m_nImageWidth - 50;
    const int nSourceHeight = m_nImageHeight - 5;
    if (m_image && !m_image->isNull() && nSourceWidth > 0 && nSourceHeight > 0) {
        graphics.save();
        graphics.setRenderHint(QPainter::SmoothPixmapTransform, true);
        graphics.drawImage(QRectF(rcClient), m_image->copy(0, 0, nSourceWidth, nSourceHeight));
        graphics.restore();
    }

    if (model() == nullptr) {
        return;
    }
    graphics.setPen(QColor::fromRgba(m_clrCaption));
    if (m_captionFont) {
        graphics.setFont(*m_captionFont);
    }
    for (int nItem = 0; nItem < count(); ++nItem) {
        const int nLeft = sectionViewportPosition(nItem);
        const int nWidth = isSectionHidden(nItem) ? 0 : sectionSize(nItem);
        if (nWidth == 0) {
            continue;
        }
        const int nRight = nLeft + nWidth;
        const int nTop = rcClient.top();
        const int nBottom = rcClient.bottom() + 1;
        DrawDivider(graphics, QPoint(nRight, nTop + 4));
        // Without a usable font (size 0) the titles are left out, as the text controls do.
        if (m_captionFont) {
            const QString strTitle = model()->headerData(nItem, orientation(), Qt::DisplayRole).toString();
            graphics.drawText(QRectF(nLeft, nTop + 3, nWidth, nBottom - nTop - 3),
                              Qt::AlignCenter | Qt::TextWordWrap, strTitle);
        }
        if (isSortIndicatorShown() && sortIndicatorSection() == nItem) {
            DrawSortArrow(graphics, QRect(nLeft, nTop, nWidth, nBottom - nTop), sortIndicatorOrder());
        }
    }
}

void CStandardHeaderCtrl::DrawSortArrow(QPainter& graphics, const QRect& rcSection,
                                        Qt::SortOrder order) const {
    // A small filled triangle at the section's right end: pointing up for ascending, down for descending.
    const int nSize = 4;
    const int nCenterX = rcSection.right() - 4 - nSize;
    const int nCenterY = rcSection.center().y() + 1;
    if (nCenterX - nSize <= rcSection.left()) {
        return;
    }
    const int nTip = order == Qt::AscendingOrder ? -nSize / 2 : nSize / 2;
    const QPoint points[] = {{nCenterX - nSize, nCenterY - nTip},
                             {nCenterX + nSize, nCenterY - nTip},
                             {nCenterX, nCenterY + nTip}};
    graphics.save();
    graphics.setRenderHint(QPainter::Antialiasing, false);
    graphics.setPen(Qt::NoPen);
    graphics.setBrush(QColor::fromRgba(m_clrCaption));
    graphics.drawPolygon(points, 3);
    graphics.restore();
}

CStandardListCtrl::CStandardListCtrl(QWidget* pParent)
    : CBasicListCtrl(pParent), m_pHeader(new CStandardHeaderCtrl(Qt::Horizontal, this)) {
    setHeader(m_pHeader);
    // Columns keep the widths their owner gives them and stay in place, as in a report list.
    m_pHeader->setStretchLastSection(false);
    m_pHeader->setSectionsMovable(false);
}

CStandardListCtrl::~CStandardListCtrl() = default;

QVariant CStandardListCtrl::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query != Qt::ImCursorRectangle)
        return CBasicListCtrl::inputMethodQuery(query);
    // Qt sends the menu key's request to the focused widget at this rectangle's centre; a
    // one-pixel rectangle makes the centre the point itself. The first selected row is the one the
    // row actions take, so the request names it, whichever row is current.
    QModelIndex first;
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    for (const QModelIndex& index : selected) {
        if (!first.isValid() || index.row() < first.row())
            first = index;
    }
    if (first.isValid())
        return QRect(visualRect(first).bottomLeft(), QSize(1, 1));
    return QRect(-horizontalOffset() - 1, 0, 1, 1);
}

CStandardHeaderCtrl* CStandardListCtrl::GetHeaderCtrl() const {
    return m_pHeader;
}

void CStandardListCtrl::SetHeaderFont(const QString& strFace, int nSize) {
    m_pHeader->SetCaptionFont(strFace, nSize);
    m_pHeader->viewport()->update();
}

void CStandardListCtrl::SetHeaderTextColor(const QString& strColor) {
    // No valid colour reaches above 24 bits, so this value survives only a malformed text.
    constexpr COLORREF kUnparsed = 0xFFFFFFFFu;
    COLORREF color = kUnparsed;
    ParseColorText(strColor, color);
    if (color != kUnparsed) {
        m_pHeader->SetCaptionColor(color);
        m_pHeader->viewport()->update();
    }
}
