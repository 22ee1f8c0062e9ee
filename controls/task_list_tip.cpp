/*
 * Shows a pop-up tip with the full text of a cell whose text does not fit its column. TrackCellTip
 * follows the pointer over cells and restarts a delay timer. When that timer fires with the
 * pointer unmoved, OnTimer shows the tip and starts a hide timer and a leave timer, and
 * HideCellTip ends the cycle. TipTimer maps the three QBasicTimer members to their ids, so
 * timerEvent can route each firing to OnTimer, which can also be called directly.
 */
#include "controls/task_list.h"

#include "controls/base_ctrl.h"

#include <QFontMetricsF>
#include <QTimerEvent>

namespace {

/// The tip opens this far below the pointer, its text this far inside its box.
constexpr int kTipBelowPointer = 21;
constexpr int kTipTextOffset = 3;

} // namespace

void CShowTaskListCtrl::TrackCellTip(const QPoint& pt) {
    const int nRow = HitTestRow(pt.y());
    const int nColumn = HitTestColumn(pt.x());
    if (nRow >= 0 && nColumn >= 0) {
        // Moving to another cell hides any tip and clears the once-per-cell flag, so the new cell
        // may get its own tip.
        if (nRow != m_nHoverRow || nColumn != m_nHoverColumn) {
            m_nHoverRow = nRow;
            m_nHoverColumn = nColumn;
            m_bTipShownForCell = 0;
            HideCellTip();
        }
        // While a tip shows, each move restarts the 5-second hide period. Otherwise each move
        // re-anchors and restarts the 500 ms delay, so the tip waits for the pointer to rest.
        if (m_bTipVisible != 0) {
            m_tipHideTimer.start(kTipHideMs, this);
        } else {
            m_nTipAnchorX = pt.x();
            m_nTipAnchorY = pt.y();
            m_tipDelayTimer.start(kTipDelayMs, this);
        }
    } else if (m_bTipVisible != 0) {
        m_bTipShownForCell = 0;
        HideCellTip();
    }
}

QString CShowTaskListCtrl::CellDisplayText(int nRow, int nColumn) const {
    const QTreeWidgetItem* pItem = topLevelItem(nRow);
    if (pItem == nullptr) {
        return QString();
    }
    // For a "J" row the percent column shows subitem 5 with "%" added: "42" becomes "42%".
    if (nColumn == TaskPercentSubItem && pItem->text(TaskStatusSubItem) == QLatin1String("J")) {
        return pItem->text(TaskProgressSubItem) + QLatin1Char('%');
    }
    return pItem->text(nColumn);
}

bool CShowTaskListCtrl::CellTextOverflows(int nRow, int nColumn) const {
    if (!m_captionFont || nColumn < 0 || nColumn >= columnCount()) {
        return false;
    }
    const QString strText = CellDisplayText(nRow, nColumn);
    if (strText.isEmpty()) {
        return false;
    }
    const int nWidth = m_pHeader->isSectionHidden(nColumn) ? 0 : m_pHeader->sectionSize(nColumn);
    const QFontMetricsF metrics(*m_captionFont);
    // Measuring with word wrap at the column width shows whether the text would need a second
    // line.
    const QRectF rcText = metrics.boundingRect(QRectF(0, 0, nWidth, 0), Qt::TextWordWrap, strText);
    // A single word wider than the column cannot wrap in Qt, yet it is cut off just the same.
    return rcText.height() >= 2 * metrics.height() || rcText.width() > nWidth;
}

void CShowTaskListCtrl::ShowCellTip(int x, int y) {
    const int nRow = HitTestRow(y);
    const int nColumn = HitTestColumn(x);
    if (nRow < 0 || nColumn < 0 || !CellTextOverflows(nRow, nColumn)) {
        return;
    }
    m_pTip->SetCaption(CellDisplayText(nRow, nColumn), kTipTextOffset, kTipTextOffset);
    const QSize size = m_pTip->MeasureTextExtent();
    // The tip opens 21 pixels below the anchor point, sized to its measured text.
    m_pTip->setGeometry(x, y + kTipBelowPointer, size.width(), size.height());
    m_pTip->show();
    m_pTip->raise();
    m_pTip->update();
}

void CShowTaskListCtrl::HideCellTip() {
    m_bTipVisible = 0;
    // The delay timer is left running, so a pending delay can still fire after a hide.
    m_tipLeaveTimer.stop();
    m_tipHideTimer.stop();
    m_pTip->hide();
    InvalidateRows();
}

QBasicTimer* CShowTaskListCtrl::TipTimer(int nIDEvent) {
    switch (nIDEvent) {
    case TipDelayTimer:
        return &m_tipDelayTimer;
    case TipHideTimer:
        return &m_tipHideTimer;
    case TipLeaveTimer:
        return &m_tipLeaveTimer;
    default:
        return nullptr;
    }
}

bool CShowTaskListCtrl::IsTipTimerActive(int nIDEvent) const {
    switch (nIDEvent) {
    case TipDelayTimer:
        return m_tipDelayTimer.isActive();
    case TipHideTimer:
        return m_tipHideTimer.isActive();
    case TipLeaveTimer:
        return m_tipLeaveTimer.isActive();
    default:
        return false;
    }
}

void CShowTaskListCtrl::OnTimer(int nIDEvent) {
    switch (nIDEvent) {
    case TipDelayTimer: {
        // QBasicTimer repeats until stopped, so the delay must be stopped here to fire once.
        m_tipDelayTimer.stop();
        // The pointer must not have moved (or left, which clears both) since the delay began.
        const bool bAnchored = m_nTipAnchorX != -1 || m_nTipAnchorY != -1;
        // The once-per-cell flag allows no second tip for the same cell until the pointer moves to
        // another.
        if (bAnchored && m_nPointerX == m_nTipAnchorX && m_nPointerY == m_nTipAnchorY &&
            m_bTipShownForCell == 0) {
            m_bTipVisible = 1;
            m_bTipShownForCell = 1;
            ShowCellTip(m_nTipAnchorX, m_nTipAnchorY);
            m_tipHideTimer.start(kTipHideMs, this);
            // The leave timer repeats every 100 ms until HideCellTip stops it.
            m_tipLeaveTimer.start(kTipLeaveMs, this);
        }
        break;
    }
    case TipHideTimer:
        HideCellTip();
        break;
    case TipLeaveTimer: {
        // A pointer at (-1, -1) has left the list.
        const bool bOutside = m_nPointerX == -1 && m_nPointerY == -1;
        if (bOutside || HitTestRow(m_nPointerY) < 0) {
            HideCellTip();
        }
        break;
    }
    default:
        break;
    }
}

void CShowTaskListCtrl::timerEvent(QTimerEvent* pEvent) {
    for (int nIDEvent : {TipDelayTimer, TipHideTimer, TipLeaveTimer}) {
        // A stopped QBasicTimer has id -1, which matches no event, so only running tip timers are
        // caught. Other events go to the base class.
        if (pEvent->timerId() == TipTimer(nIDEvent)->timerId()) {
            OnTimer(nIDEvent);
            return;
        }
    }
    CBasicDrawListCtrl::timerEvent(pEvent);
}
