/*
 * Draws the task list and its header into offscreen images. paintEvent keeps the damaged rectangle
 * in m_rcPaint while the base class paints, so DrawContent can tell whether the header's copy of
 * the background is fresh and DrawItems can skip rows outside it. DrawItems works out the column
 * edges once from the horizontal scroll position, then DrawRow paints each row's selection fill,
 * separator, cell texts, progress cell and status icon. The free helpers pick a status icon cell,
 * scale a percentage with rounding, and shorten a text to fit its column.
 */
#include "controls/task_list.h"

#include "skin/layout_record.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

/// Cells draw their text in a band this far below the row top and this high.
constexpr int kCellTextTop = 8;
constexpr qreal kCellTextHeight = 16.0;
/// The status icon sits this far right of the row's left edge and below its top.
constexpr int kIconLeft = 10;
constexpr int kIconTop = 6;

} // namespace

// Each known letter maps to a fixed cell whatever the extra text is, so "R" with flag "1" and "J"
// share cell 4. Any other status, empty included, gets cell 3 only when extra text is present.
int StatusIconCell(const QString& strStatus, const QString& strFlag, const QString& strExtra) {
    if (strStatus == QLatin1String("R")) {
        return strFlag == QLatin1String("1") ? 4 : 0;
    }
    if (strStatus == QLatin1String("W")) {
        return 2;
    }
    if (strStatus == QLatin1String("S")) {
        return 1;
    }
    if (strStatus == QLatin1String("C")) {
        return 5;
    }
    if (strStatus == QLatin1String("P")) {
        return 6;
    }
    if (strStatus == QLatin1String("E")) {
        return 3;
    }
    if (strStatus == QLatin1String("J")) {
        return 4;
    }
    if (strStatus == QLatin1String("D")) {
        return 3;
    }
    return strExtra.isEmpty() ? -1 : 3;
}

int MulDivRound(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0) {
        return -1;
    }
    // The product is formed in 64 bits, so 2,000,000 * 2,000 cannot overflow before the division.
    const qint64 nProduct = static_cast<qint64>(nNumber) * nNumerator;
    qint64 nResult = nProduct / nDenominator;
    const qint64 nRemainder = nProduct % nDenominator;
    // Integer division truncates toward zero and the remainder takes the product's sign, so
    // comparing magnitudes rounds half away from zero: 7*1/2 gives 3 rem 1, and 2 >= 2 makes it 4;
    // -7*1/2 gives -3 rem -1, the signs differ, so -4.
    if (2 * std::llabs(nRemainder) >= std::llabs(static_cast<qint64>(nDenominator))) {
        nResult += ((nProduct < 0) != (nDenominator < 0)) ? -1 : 1;
    }
    // A quotient outside int range, such as INT_MAX*2/1, also yields -1.
    if (nResult > std::numeric_limits<int>::max() || nResult < std::numeric_limits<int>::min()) {
        return -1;
    }
    return static_cast<int>(nResult);
}

QString ElideTextAtWord(const QString& strText, const QFontMetricsF& metrics, qreal fWidth) {
    // The cell shows one line: a text with a line break is cut after its first line.
    qsizetype nBreak = 0;
    while (nBreak < strText.size() && strText[nBreak] != QLatin1Char('\n') &&
           strText[nBreak] != QLatin1Char('\r')) {
        ++nBreak;
    }
    const bool bMoreLines = nBreak < strText.size();
    const QString strLine = strText.left(nBreak);
    // A single line that fits comes back unchanged with no ellipsis. A text with more lines always
    // gets one, even when its first line fits, to mark the lines dropped.
    if (!bMoreLines && metrics.horizontalAdvance(strLine) <= fWidth) {
        return strLine;
    }
    const QString strEllipsis(QChar(0x2026));
    auto fits = [&](const QString& strPrefix) {
        return metrics.horizontalAdvance(strPrefix + strEllipsis) <= fWidth;
    };
    auto rightTrimmed = [](QString str) {
        while (!str.isEmpty() && str.back().isSpace()) {
            str.chop(1);
        }
        return str;
    };
    // Longest run of whole words first: the whole first line, then up to each space going back.
    QVector<qsizetype> wordEnds;
    // With more lines, the whole first line is the first candidate: "ab\ncd" becomes "ab…" when
    // that fits.
    if (bMoreLines) {
        wordEnds.push_back(strLine.size());
    }
    // Spaces are taken right to left, so longer prefixes are tried first. A space at index 0 ends
    // the loop, since the prefix before it is empty, and so does lastIndexOf returning -1.
    for (qsizetype nSpace = strLine.lastIndexOf(QLatin1Char(' ')); nSpace > 0;
         nSpace = strLine.lastIndexOf(QLatin1Char(' '), nSpace - 1)) {
        wordEnds.push_back(nSpace);
    }
    for (qsizetype nEnd : wordEnds) {
        // Trailing spaces are trimmed, so "a  b" cut at its second space gives "a…". A prefix of
        // spaces only trims to empty and is skipped.
        const QString strPrefix = rightTrimmed(strLine.left(nEnd));
        if (!strPrefix.isEmpty() && fits(strPrefix)) {
            return strPrefix + strEllipsis;
        }
    }
    // Not even the first word fits: cut within it, as many characters as fit.
    qsizetype nLow = 0;
    qsizetype nHigh = strLine.size();
    while (nLow < nHigh) {
        const qsizetype nMid = (nLow + nHigh + 1) / 2;
        if (fits(strLine.left(nMid))) {
            nLow = nMid;
        } else {
            nHigh = nMid - 1;
        }
    }
    return strLine.left(nLow) + strEllipsis;
}

void CShowTaskHeaderCtrl::DrawHeaderItems(QImage& offscreen) {
    QPainter graphics(&offscreen);
    const QRect rcClient = offscreen.rect();
    QLinearGradient gradient(0, rcClient.top(), 0, rcClient.top() + rcClient.height());
    gradient.setColorAt(0, QColor::fromRgba(kGradientTop));
    gradient.setColorAt(1, QColor::fromRgba(kGradientBottom));
    // The gradient is filled before the model check, so a header without a model still shows its
    // background.
    gradient.setSpread(QGradient::RepeatSpread);
    graphics.fillRect(rcClient, gradient);

    if (model() == nullptr) {
        return;
    }
    graphics.setPen(QColor::fromRgba(m_clrCaption));
    if (m_captionFont) {
        graphics.setFont(*m_captionFont);
    }
    const int nTop = rcClient.top();
    const int nBottom = rcClient.top() + rcClient.height();
    for (int nItem = 0; nItem < count(); ++nItem) {
        // Hidden sections count as zero width and get neither a divider nor a title.
        const int nWidth = isSectionHidden(nItem) ? 0 : sectionSize(nItem);
        if (nWidth == 0) {
            continue;
        }
        // Section positions are in the header's own coordinates; subtracting the list's scroll
        // offset lines the titles up with the scrolled columns.
        const int nLeft = sectionPosition(nItem) - m_nHorzOffset;
        // Each divider sits at its section's right edge, starting one pixel above the top.
        DrawDivider(graphics, QPoint(nLeft + nWidth, nTop - 1));
        // Without a usable font (size 0) the titles are left out, as the text controls do.
        if (m_captionFont) {
            const QString strTitle = model()->headerData(nItem, orientation(), Qt::DisplayRole).toString();
            graphics.drawText(QRectF(nLeft, nTop + 3, nWidth, nBottom - nTop - 3), Qt::AlignCenter, strTitle);
        }
    }
}

void CShowTaskListCtrl::paintEvent(QPaintEvent* pEvent) {
    // The rectangle is cleared afterwards, so drawing outside a paint treats the whole picture as
    // damaged.
    m_rcPaint = pEvent->rect();
    CBasicDrawListCtrl::paintEvent(pEvent);
    m_rcPaint = QRect();
}

void CShowTaskListCtrl::DrawContent(QImage& offscreen) {
    {
        QPainter graphics(&offscreen);
        DrawProperties(parentWidget(), viewport(), graphics);
    }
    DrawItems(offscreen);
    // Only a paint that covers the header's area has fresh pixels there to copy.
    const QRect rcHeader(0, 0, offscreen.width(), m_nHeaderHeight);
    if (m_rcPaint.isNull() || m_rcPaint.contains(rcHeader)) {
        m_pHeader->CaptureBackground(offscreen, m_pHeader, viewport());
    }
}

// Returns one more edge than there are columns; the last is the right edge of the last column.
// Widths 100, hidden, 50 with nHPos 20 give -20, 80, 80, 130.
QVector<int> CShowTaskListCtrl::ColumnLefts(int nHPos) const {
    const int nColumns = columnCount();
    QVector<int> lefts(nColumns + 1);
    int x = -nHPos;
    for (int j = 0; j < nColumns; ++j) {
        lefts[j] = x;
        x += m_pHeader->isSectionHidden(j) ? 0 : m_pHeader->sectionSize(j);
    }
    lefts[nColumns] = x;
    return lefts;
}

int CShowTaskListCtrl::RowInkAbove() const {
    // The separator lies one pixel above the row; a progress bar may be placed higher still.
    return std::max(1, -m_nProgressY);
}

// Lowest pixel a row can reach below its top: the row height, the text band's bottom at 24, the
// icon's bottom, and the progress bar's bottom. With height 30, a 20-pixel icon (26) and a bar at
// y 4, height 10 (14), this is 30.
int CShowTaskListCtrl::RowInkBelow(int nHeight) const {
    int nBelow = std::max(nHeight, kCellTextTop + static_cast<int>(kCellTextHeight));
    if (m_image && !m_image->isNull()) {
        nBelow = std::max(nBelow, kIconTop + m_nImageHeight);
    }
    return std::max(nBelow, m_nProgressY + m_nProgressHeight);
}

void CShowTaskListCtrl::DrawItems(QImage& offscreen) {
    QPainter graphics(&offscreen);
    graphics.setRenderHint(QPainter::Antialiasing, false);
    const QRect rcClient = offscreen.rect();
    const int nVPos = m_pVScrollBar->value();
    const int nHPos = m_pHScrollBar->value();
    // Only the area below the header is filled; the header band keeps what DrawContent's layers
    // put there.
    graphics.fillRect(QRect(rcClient.left(), rcClient.top() + m_nHeaderHeight, rcClient.width(),
                            rcClient.height() - m_nHeaderHeight),
                      QColor::fromRgba(m_clrFill));

    const QRect rcPaint = m_rcPaint.isNull() ? rcClient : m_rcPaint;
    const QVector<int> columnLefts = ColumnLefts(nHPos);
    const int nSel = SingleSelectedRow();
    const int nInkAbove = RowInkAbove();
    const int nCount = topLevelItemCount();
    for (int i = 0; i < nCount; ++i) {
        const int nTop = rcClient.top() + m_nHeaderHeight - nVPos + RowContentTop(i, nSel);
        const int nHeight = RowHeightOf(i, nSel);
        // Rows run top to bottom, so the first row whose ink starts below the paint rectangle ends
        // the loop. Rows above the rectangle are skipped one by one.
        if (nTop - nInkAbove > rcPaint.bottom()) {
            break;
        }
        if (nTop + RowInkBelow(nHeight) - 1 < rcPaint.top()) {
            continue;
        }
        DrawRow(graphics, i, nTop, nHeight, columnLefts);
    }

    // The band is drawn last so it lies over the rows.
    if (m_bBandActive != 0) {
        const QRect rcBand = BandRect(QPoint(m_nPointerX, m_nPointerY));
        graphics.fillRect(rcBand, QColor::fromRgba(m_clrBandFill));
        graphics.setPen(QPen(QColor::fromRgba(m_clrBandOutline), 1.0));
        graphics.setBrush(Qt::NoBrush);
        graphics.drawRect(rcBand);
    }
}

void CShowTaskListCtrl::DrawRow(QPainter& graphics, int nRow, int nTop, int nHeight,
                                const QVector<int>& columnLefts) {
    const QTreeWidgetItem* pItem = topLevelItem(nRow);
    const int nWidth = graphics.device()->width();
    // Selection is read from column 0 through the list's selection model, so the fill spans the
    // full row width.
    if (selectionModel()->isSelected(model()->index(nRow, 0))) {
        graphics.fillRect(QRect(0, nTop, nWidth, nHeight), QColor::fromRgba(m_clrSelectedFill));
    }
    graphics.setPen(QPen(QColor::fromRgba(m_clrSeparator), 1.0));
    // The separator lies one pixel above the row top, which is why RowInkAbove is at least 1.
    graphics.drawLine(0, nTop - 1, nWidth, nTop - 1);

    if (m_captionFont) {
        graphics.setFont(*m_captionFont);
        const QFontMetricsF metrics(*m_captionFont);
        const QColor clrCaption = QColor::fromRgba(m_clrCaption);
        for (int j = 0; j + 1 < columnLefts.size(); ++j) {
            const int nLeft = columnLefts[j];
            const int nColumnWidth = columnLefts[j + 1] - nLeft;
            if (nColumnWidth == 0) {
                continue;
            }
            // A cell far off either side leaves no pixel in the picture.
            const int nInkRight = nLeft + std::max(nColumnWidth, m_nProgressX + m_nProgressWidth);
            if (nInkRight <= 0 || nLeft >= nWidth) {
                continue;
            }
            const QString strText = CellDisplayText(nRow, j);
            if (j == TaskPercentSubItem && strText.endsWith(QLatin1Char('%'))) {
                DrawProgressCell(graphics, strText, QRect(nLeft, nTop, nColumnWidth, nHeight));
                // DrawProgressCell switches to the progress font, so the caption font is restored
                // for the cells after it.
                graphics.setFont(*m_captionFont);
                continue;
            }
            graphics.setPen(clrCaption);
            graphics.drawText(QRectF(nLeft, nTop + kCellTextTop, nColumnWidth, kCellTextHeight),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              ElideTextAtWord(strText, metrics, nColumnWidth));
        }
    }

    // The icon depends on the item's subitems, not on which columns are shown. It is drawn after
    // the cells, so it lies over them, and it scrolls with the content by nHPos.
    const int nCell = StatusIconCell(pItem->text(TaskStatusSubItem), pItem->text(TaskFlagSubItem),
                                     pItem->text(TaskExtraSubItem));
    if (nCell >= 0 && m_image && !m_image->isNull() && m_nCellWidth > 0) {
        const int nHPos = m_pHScrollBar->value();
        graphics.drawImage(QRect(kIconLeft - nHPos, nTop + kIconTop, m_nCellWidth, m_nImageHeight), *m_image,
                           QRect(nCell * m_nCellWidth, 0, m_nCellWidth, m_nImageHeight));
    }
}

void CShowTaskListCtrl::DrawProgressCell(QPainter& graphics, const QString& strText, const QRect& rcCell) {
    const int nCellWidth = rcCell.width();
    // With the bar offset at or past the cell's width, nothing is drawn, not even the text.
    if (m_nProgressX >= nCellWidth) {
        return;
    }
    // The bar is placed relative to the cell as it shows on screen, so it scrolls with its column.
    const int x = rcCell.left() + m_nProgressX;
    const int y = rcCell.top() + m_nProgressY;
    // The bar is clipped to what remains of the cell. The images are cropped, not scaled, at the
    // same size.
    const int nBarWidth = std::min(m_nProgressWidth, nCellWidth - m_nProgressX);
    if (!m_progressBackground.isNull() && nBarWidth > 0 && m_nProgressHeight > 0) {
        graphics.drawImage(QRect(x, y, nBarWidth, m_nProgressHeight), m_progressBackground,
                           QRect(0, 0, nBarWidth, m_nProgressHeight));
        if (!m_progressFill.isNull()) {
            // Never wider than the bar, never negative: "150%" or "-5%" stay inside it.
            const int nFillWidth =
                std::clamp(MulDivRound(ParseIntText(strText), m_nProgressWidth, 100), 0, nBarWidth);
            if (nFillWidth > 0) {
                graphics.drawImage(QRect(x, y, nFillWidth, m_nProgressHeight), m_progressFill,
                                   QRect(0, 0, nFillWidth, m_nProgressHeight));
            }
        }
    }
    // Without a bar rectangle the text is centred in the whole cell rather than on its corner.
    const bool bHasBar = m_nProgressWidth > 0 && m_nProgressHeight > 0;
    // The text is centred on the full bar size, even when the drawn bar is clipped.
    const QRectF rcText = bHasBar ? QRectF(x, y, m_nProgressWidth, m_nProgressHeight) : QRectF(rcCell);
    graphics.setFont(m_progressFont);
    graphics.setPen(QColor::fromRgba(m_clrCaption));
    graphics.drawText(rcText, Qt::AlignCenter | Qt::TextSingleLine, strText);
}
