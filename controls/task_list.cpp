#include "controls/task_list.h"

#include "controls/base_ctrl.h"
#include "skin/layout_frame.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>

CShowTaskHeaderCtrl::CShowTaskHeaderCtrl(Qt::Orientation orientation, QWidget* pParent)
    : CBasicHeaderCtrl(orientation, pParent) {}

CShowTaskHeaderCtrl::~CShowTaskHeaderCtrl() = default;

CShowTaskListCtrl::CShowTaskListCtrl(QWidget* pParent)
    : CBasicDrawListCtrl(pParent), m_pRows(new QTreeWidget(this)) {
    m_pRows->hide();
    m_progressFont = QFont(QStringLiteral("Arial"));
    m_progressFont.setPixelSize(11);
    m_progressFont.setWeight(QFont::Normal);
    m_progressFont.setStyle(QFont::StyleNormal);

    // The list's own bars are never shown; its two bars below scroll the drawn rows instead.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);

    m_pVScrollBar = new QScrollBar(Qt::Vertical, viewport());
    SetDlgCtrlID(m_pVScrollBar, IDC_TASK_VSCROLL);
    m_pVScrollBar->setSingleStep(1);
    m_pVScrollBar->setGeometry(
        QRect(viewport()->width() - m_nVScrollBarWidth, 0, m_nVScrollBarWidth, viewport()->height()));
    m_pVScrollBar->hide();
    m_pHScrollBar = new QScrollBar(Qt::Horizontal, viewport());
    SetDlgCtrlID(m_pHScrollBar, IDC_TASK_HSCROLL);
    m_pHScrollBar->setSingleStep(1);
    m_pHScrollBar->setGeometry(
        QRect(0, viewport()->height() - m_nHScrollBarHeight, viewport()->width(), m_nHScrollBarHeight));
    m_pHScrollBar->hide();
    connect(m_pVScrollBar, &QScrollBar::valueChanged, this, [this](int) { InvalidateRows(); });
    connect(m_pHScrollBar, &QScrollBar::valueChanged, this, [this](int) { ScrollHorizontally(0); });

    m_pTip = new CShowTextCtrl(viewport());
    m_pTip->m_nPaintMode = PaintFill | PaintBorder;
    m_pTip->m_clrFill = m_clrTipBackground;
    m_pTip->m_clrCaption = m_clrTipText;
    m_pTip->setObjectName(QStringLiteral("ShowTextCtrl"));
    SetDlgCtrlID(m_pTip, IDC_TASK_TIP);
    m_pTip->setGeometry(0, 0, 10, 10);
    // The pointer keeps talking to the list while it passes over the tip.
    m_pTip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pTip->hide();

    // Set once the bars and the tip exist: a new selection model re-lays them out.
    setModel(m_pRows->model());
    // The items' own selection (QTreeWidgetItem::isSelected) is the list's.
    setSelectionModel(m_pRows->selectionModel());

    m_pHeader = new CShowTaskHeaderCtrl(Qt::Horizontal, this);
    setHeader(m_pHeader);
    m_pHeader->setStretchLastSection(false);
    m_pHeader->setSectionsMovable(false);
    updateGeometries();

    // Content changes keep the bars' ranges right; Qt's own repaints use its row geometry, not ours.
    QAbstractItemModel* pModel = model();
    connect(pModel, &QAbstractItemModel::rowsInserted, this, [this] { OnContentChanged(); });
    connect(pModel, &QAbstractItemModel::rowsRemoved, this, [this] { OnContentChanged(); });
    connect(pModel, &QAbstractItemModel::columnsInserted, this, [this] { OnContentChanged(); });
    connect(pModel, &QAbstractItemModel::columnsRemoved, this, [this] { OnContentChanged(); });
    connect(pModel, &QAbstractItemModel::modelReset, this, [this] { OnContentChanged(); });
    connect(pModel, &QAbstractItemModel::layoutChanged, this, [this] { OnContentChanged(); });
    connect(pModel, &QAbstractItemModel::dataChanged, this, [this] { InvalidateRows(); });
    connect(m_pHeader, &QHeaderView::sectionResized, this, [this] { OnContentChanged(); });
    connect(m_pHeader, &QHeaderView::sectionCountChanged, this, [this] { OnContentChanged(); });
}

CShowTaskListCtrl::~CShowTaskListCtrl() {
    // The model is cleared while the children are already gone: none of its signals may reach us.
    disconnect(model(), nullptr, this, nullptr);
    disconnect(m_pHeader, nullptr, this, nullptr);
    disconnect(m_pVScrollBar, nullptr, this, nullptr);
    disconnect(m_pHScrollBar, nullptr, this, nullptr);
}

void CShowTaskListCtrl::updateGeometries() {
    // The rows area is the whole client area with the header laid over its top, as the row
    // geometry counts rows from the client top plus the header height; the tree's own header
    // placement, which would shrink the viewport instead, is left out.
    QAbstractItemView::updateGeometries();
    if (m_pHeader == nullptr) {
        return;
    }
    if (viewportMargins() != QMargins()) {
        setViewportMargins(0, 0, 0, 0);
    }
    const QRect rcViewport = viewport()->geometry();
    m_pHeader->setGeometry(rcViewport.left(), rcViewport.top(), rcViewport.width(), m_nHeaderHeight);
    QMetaObject::invokeMethod(m_pHeader, "updateGeometries");
}

void CShowTaskListCtrl::scrollContentsBy(int /*dx*/, int /*dy*/) {
    // Scrolling is done by the list's own bars; the tree's would move the drawn picture and the
    // child bars with it.
}

void CShowTaskListCtrl::scrollTo(const QModelIndex& index, ScrollHint /*hint*/) {
    // Keyboard moves bring the current row into view with the list's own vertical bar.
    if (!index.isValid() || index.parent().isValid() || m_pVScrollBar->isHidden()) {
        return;
    }
    const int nSel = SingleSelectedRow();
    const int nTop = RowContentTop(index.row(), nSel);
    const int nBottom = nTop + RowHeightOf(index.row(), nSel);
    const int nPos = m_pVScrollBar->value();
    const int nPage = m_pVScrollBar->pageStep();
    if (nTop < nPos) {
        ScrollVertically(nTop - nPos);
    } else if (nBottom > nPos + nPage) {
        ScrollVertically(std::min(nTop, nBottom - nPage) - nPos);
    }
}

void CShowTaskListCtrl::selectionChanged(const QItemSelection& /*selected*/,
                                         const QItemSelection& /*deselected*/) {
    // A single selection may change the rows' total height.
    UpdateScrollBars(true);
    InvalidateRows();
}

bool CShowTaskListCtrl::viewportEvent(QEvent* pEvent) {
    if (pEvent->type() == QEvent::Leave) {
        OnMouseLeave();
    }
    return CBasicDrawListCtrl::viewportEvent(pEvent);
}

void CShowTaskListCtrl::OnClientResized(int /*nType*/, int /*cx*/, int /*cy*/) {
    UpdateScrollBars();
    InvalidateRows();
    m_rcLastClient = viewport()->rect();
}

void CShowTaskListCtrl::OnContentChanged() {
    UpdateScrollBars(true);
    InvalidateRows();
}

int CShowTaskListCtrl::SingleSelectedRow() const {
    if (selectionModel() == nullptr) {
        return -1;
    }
    int nRow = -1;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (range.parent().isValid()) {
            continue;
        }
        if (range.top() != range.bottom() || (nRow >= 0 && nRow != range.top())) {
            return -1;
        }
        nRow = range.top();
    }
    return nRow;
}

int CShowTaskListCtrl::RowContentTop(int nRow, int nSingleSel) const {
    if (nSingleSel < 0 || nRow <= nSingleSel) {
        return nRow * m_nRowHeight;
    }
    return m_nSelectedRowHeight + (nRow - 1) * m_nRowHeight;
}

int CShowTaskListCtrl::RowHeightOf(int nRow, int nSingleSel) const {
    return nRow == nSingleSel ? m_nSelectedRowHeight : m_nRowHeight;
}

int CShowTaskListCtrl::HitTestRow(int y) const {
    const int yContent = y + m_pVScrollBar->value() - m_nHeaderHeight;
    const int nSel = SingleSelectedRow();
    int nRow;
    if (nSel >= 0) {
        if (yContent >= m_nSelectedRowHeight + m_nRowHeight * nSel) {
            nRow = (m_nRowHeight + yContent - m_nSelectedRowHeight) / m_nRowHeight;
        } else if (yContent < m_nRowHeight * nSel) {
            nRow = yContent / m_nRowHeight;
        } else {
            nRow = nSel;
        }
    } else {
        nRow = yContent / m_nRowHeight;
    }
    // A point far above the rows would otherwise give a negative row that passes for a real one.
    if (nRow < 0 || nRow >= topLevelItemCount()) {
        return -1;
    }
    return nRow;
}

int CShowTaskListCtrl::HitTestColumn(int x) const {
    const QVector<int> lefts = ColumnLefts(m_pHScrollBar->value());
    for (int j = 0; j + 1 < lefts.size(); ++j) {
        if (x >= lefts[j] && x < lefts[j + 1]) {
            return j;
        }
    }
    return -1;
}

void CShowTaskListCtrl::InvalidateRows() {
    QRect rcRows = viewport()->rect();
    rcRows.setTop(rcRows.top() + m_nHeaderHeight);
    if (!m_pVScrollBar->isHidden()) {
        rcRows.setRight(rcRows.right() - m_nVScrollBarWidth);
    }
    if (!m_pHScrollBar->isHidden()) {
        rcRows.setBottom(rcRows.bottom() - m_nHScrollBarHeight);
    }
    viewport()->update(rcRows);
}

void CShowTaskListCtrl::UpdateScrollBars(bool bKeepPositions) {
    const int nCount = topLevelItemCount();
    const int nClientWidth = viewport()->width();
    const int nClientHeight = viewport()->height();
    if (nCount == 0) {
        // Nothing stays scrolled once there is nothing to scroll.
        m_pVScrollBar->setRange(0, 0);
        m_pHScrollBar->setRange(0, 0);
        m_pVScrollBar->hide();
        m_pHScrollBar->hide();
        return;
    }

    const int nSel = SingleSelectedRow();
    const int nTotal = nSel >= 0 ? (nCount - 1) * m_nRowHeight + m_nSelectedRowHeight : nCount * m_nRowHeight;
    int nNeedV = 3;
    if (nClientHeight - m_nHeaderHeight < nTotal) {
        nNeedV = 1;
    } else if (nClientHeight - m_nHScrollBarHeight - m_nHeaderHeight < nTotal) {
        nNeedV = 2;
    }
    const QVector<int> lefts = ColumnLefts(0);
    const int nSum = lefts.back();
    int nNeedH = 2;
    if (nClientWidth < nSum) {
        nNeedH = 1;
    } else if (nClientWidth - m_nVScrollBarWidth >= nSum) {
        nNeedH = 3;
    }
    // Rows: need V; columns: need H.
    static constexpr bool kShowV[3][3] = {{true, true, true}, {true, false, false}, {false, false, false}};
    static constexpr bool kShowH[3][3] = {{true, true, false}, {true, false, false}, {true, false, false}};
    const bool bShowV = kShowV[nNeedV - 1][nNeedH - 1];
    const bool bShowH = kShowH[nNeedV - 1][nNeedH - 1];

    const int nVPage = nClientHeight - m_nHScrollBarHeight - m_nHeaderHeight;
    const int nHPage = nClientWidth - m_nVScrollBarWidth;
    // The bars stop where the last page begins, so their value is always a valid top-left.
    m_pVScrollBar->setPageStep(std::max(nVPage, 1));
    m_pVScrollBar->setRange(0, std::max(nTotal - nVPage, 0));
    m_pHScrollBar->setPageStep(std::max(nHPage, 1));
    m_pHScrollBar->setRange(0, std::max(nSum - nHPage, 0));
    if (!bKeepPositions || !bShowV) {
        m_pVScrollBar->setValue(0);
    }
    if (!bKeepPositions || !bShowH) {
        m_pHScrollBar->setValue(0);
    }
    m_pVScrollBar->setVisible(bShowV);
    m_pHScrollBar->setVisible(bShowH);

    m_pVScrollBar->setGeometry(nClientWidth - m_nVScrollBarWidth, m_nHeaderHeight, m_nVScrollBarWidth,
                               nClientHeight - m_nHeaderHeight - (bShowH ? m_nHScrollBarHeight : 0));
    m_pHScrollBar->setGeometry(0, nClientHeight - m_nHScrollBarHeight,
                               nClientWidth - (bShowV ? m_nVScrollBarWidth : 0), m_nHScrollBarHeight);
}

void CShowTaskListCtrl::ScrollVertically(int nDelta) {
    const int nPos =
        std::clamp(m_pVScrollBar->value() + nDelta, m_pVScrollBar->minimum(), m_pVScrollBar->maximum());
    m_pVScrollBar->setValue(nPos);
    InvalidateRows();
}

void CShowTaskListCtrl::ScrollHorizontally(int nDelta) {
    const int nPos =
        std::clamp(m_pHScrollBar->value() + nDelta, m_pHScrollBar->minimum(), m_pHScrollBar->maximum());
    m_pHScrollBar->setValue(nPos);
    const int nValue = m_pHScrollBar->value();
    m_pHeader->m_nHorzOffset = nValue;
    // The header's own offset follows too, so that its resize handles stay on the drawn dividers.
    m_pHeader->setOffset(nValue);
    m_pHeader->viewport()->update();
    InvalidateRows();
}

void CShowTaskListCtrl::SelectRows(int nFirst, int nLast, bool bClearOthers) {
    const QItemSelection selection(model()->index(nFirst, 0),
                                   model()->index(nLast, std::max(columnCount() - 1, 0)));
    selectionModel()->select(
        selection, (bClearOthers ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                       QItemSelectionModel::Rows);
}

void CShowTaskListCtrl::SelectSingle(int nRow) {
    if (nRow < 0) {
        selectionModel()->clearSelection();
        return;
    }
    SelectRows(nRow, nRow, true);
    m_nAnchorRow = nRow;
    // Keyboard moves continue from the clicked row; the click itself does not scroll.
    const QSignalBlocker blocker(selectionModel());
    selectionModel()->setCurrentIndex(model()->index(nRow, 0), QItemSelectionModel::NoUpdate);
}

void CShowTaskListCtrl::ToggleSelection(int nRow) {
    selectionModel()->select(model()->index(nRow, 0),
                             QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    m_nAnchorRow = nRow;
}

void CShowTaskListCtrl::SelectRange(int nRow) {
    // An anchor left behind by removed rows counts as none.
    if (m_nAnchorRow < 0 || m_nAnchorRow >= topLevelItemCount()) {
        m_nAnchorRow = nRow;
    }
    SelectRows(std::min(nRow, m_nAnchorRow), std::max(nRow, m_nAnchorRow), true);
}

QRect CShowTaskListCtrl::BandRect(const QPoint& pt) const {
    const int x = std::clamp(pt.x(), 0, viewport()->width());
    const int y = std::clamp(pt.y(), m_nHeaderHeight, std::max(viewport()->height(), m_nHeaderHeight));
    return QRect(std::min(x, m_nBandStartX), std::min(y, m_nBandStartY), std::abs(x - m_nBandStartX),
                 std::abs(y - m_nBandStartY));
}

void CShowTaskListCtrl::OnLeftButtonDown(const QPoint& pt, Qt::KeyboardModifiers modifiers) {
    m_nPointerX = pt.x();
    m_nPointerY = pt.y();
    const int nRow = HitTestRow(pt.y());
    if (nRow < 0) {
        selectionModel()->clearSelection();
        InvalidateRows();
        m_bBandActive = 1;
        m_nBandStartX = pt.x();
        m_nBandStartY = pt.y();
        return;
    }
    m_bBandActive = 0;
    if (modifiers & Qt::ShiftModifier) {
        SelectRange(nRow);
    } else if (modifiers & Qt::ControlModifier) {
        ToggleSelection(nRow);
    } else {
        SelectSingle(nRow);
    }
    InvalidateRows();
}

void CShowTaskListCtrl::FinishBand(const QPoint& pt) {
    m_bBandActive = 0;
    const QRect rcBand = BandRect(pt);
    // First row whose bottom edge lies below the band's top, counted from the rows' top on screen.
    const int yContent = rcBand.top() - (m_nHeaderHeight - m_pVScrollBar->value());
    const int nFirst = std::max((yContent + 1) / m_nRowHeight, 0);
    const int nCount = topLevelItemCount();
    if (nFirst < nCount) {
        SelectRows(nFirst, nCount - 1, false);
    }
    InvalidateRows();
}

void CShowTaskListCtrl::OnRightButtonDown(const QPoint& pt, Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) {
        return;
    }
    const int nRow = HitTestRow(pt.y());
    if (nRow < 0) {
        selectionModel()->clearSelection();
        InvalidateRows();
    } else if (!selectionModel()->isSelected(model()->index(nRow, 0))) {
        SelectSingle(nRow);
        InvalidateRows();
    }
}

void CShowTaskListCtrl::mousePressEvent(QMouseEvent* pEvent) {
    const QPoint pt = pEvent->position().toPoint();
    if (pEvent->button() == Qt::LeftButton) {
        OnLeftButtonDown(pt, pEvent->modifiers());
    } else if (pEvent->button() == Qt::RightButton) {
        OnRightButtonDown(pt, pEvent->modifiers());
    }
    pEvent->accept();
}

void CShowTaskListCtrl::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    // The second press of a double click selects like any press.
    mousePressEvent(pEvent);
    if (pEvent->button() == Qt::LeftButton) {
        emit listDoubleClicked(GetDlgCtrlID(this));
    }
}

void CShowTaskListCtrl::mouseReleaseEvent(QMouseEvent* pEvent) {
    // The press grabbed the pointer implicitly; the release ends that grab.
    if (pEvent->button() == Qt::LeftButton) {
        if (m_bBandActive != 0) {
            FinishBand(pEvent->position().toPoint());
        }
        emit listClicked(GetDlgCtrlID(this));
    } else if (pEvent->button() == Qt::RightButton) {
        emit taskListRightButtonUp(GetDlgCtrlID(this));
    }
    pEvent->accept();
}

void CShowTaskListCtrl::mouseMoveEvent(QMouseEvent* pEvent) {
    const QPoint pt = pEvent->position().toPoint();
    m_nPointerX = pt.x();
    m_nPointerY = pt.y();
    if (m_bMouseTracking == 0) {
        m_bMouseTracking = 1;
    }
    TrackCellTip(pt);
    InvalidateRows();
    pEvent->accept();
}

void CShowTaskListCtrl::OnMouseLeave() {
    m_nPointerX = -1;
    m_nPointerY = -1;
    m_nTipAnchorX = -1;
    m_nTipAnchorY = -1;
    m_bMouseTracking = 0;
    InvalidateRows();
}

void CShowTaskListCtrl::wheelEvent(QWheelEvent* pEvent) {
    const int nDelta = pEvent->angleDelta().y();
    if (!m_pVScrollBar->isHidden()) {
        ScrollVertically(-nDelta);
    } else if (!m_pHScrollBar->isHidden()) {
        ScrollHorizontally(-nDelta);
    }
    HideCellTip();
    pEvent->accept();
}
