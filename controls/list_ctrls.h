#pragma once
// Report lists with the skin's one-pixel border and a column header drawn entirely by the skin.
// Rows, selection and scrolling stay Qt's; the rows come from the model the owner sets.

#include "skin/property_frame.h"

#include <QAccessible>
#include <QHeaderView>
#include <QImage>
#include <QPersistentModelIndex>
#include <QTreeView>

/// Header height after scaling: the float scale widened to double, the product truncated
/// (0.9f is 0.89999998, so 20 becomes 17).
int ScaleHeaderHeight(int nHeight, float fScale);

/// Whether focus that came for `reason` came by the keyboard (Tab, Shift+Tab or a shortcut).
bool IsKeyboardFocusReason(Qt::FocusReason reason);

class QPainter;

class CBasicListCtrl : public QTreeView, public CBasicPropertyFrame {
    Q_OBJECT
public:
    explicit CBasicListCtrl(QWidget* pParent = nullptr);
    ~CBasicListCtrl() override;

    /// Reserves and draws the one-pixel border while the paint mode has PaintBorder; call after
    /// changing the paint mode (it is also applied when the list is first polished).
    void UpdateBorderFrame();
    /// The model's columns; 0 without a model.
    int ColumnCount() const;
    /// Row `nRow` across all its columns, in the viewport's coordinates; empty when there is none.
    QRect RowRect(int nRow) const;
    /// Selects the current row alone, or the first row when none is current; nothing without rows.
    void SelectCurrentRow();

private:
    /// The accessible cell at `nRow`, `nColumn` of the laid-out rows; nullptr when there is none.
    QAccessibleInterface* AccessibleCell(int nRow, int nColumn);
    /// Tells screen readers that the focus is on the current cell, while the list has the focus.
    void NotifyCurrentCell();
    /// Sends `type` for every cell of the rows of `rows` that still exist.
    void NotifyRowCells(const QList<QPersistentModelIndex>& rows, QAccessible::Event type);

    /// Set while rows are being removed.
    bool m_bRowsLeaving = false;

signals:
    /// Every left click in the list, on a row or on empty space, after the selection changed.
    void listClicked(int nCtrlID);
    void listDoubleClicked(int nCtrlID);

protected:
    bool event(QEvent* pEvent) override;
    /// Coming back to the list names its current row to screen readers, not just the list; coming
    /// by the keyboard selects that row.
    void focusInEvent(QFocusEvent* pEvent) override;
    /// Rows that come and go are told to screen readers cell by cell, as children of the table.
    void rowsInserted(const QModelIndex& parent, int nStart, int nEnd) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int nStart, int nEnd) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* pEvent = nullptr) const override;
    /// Screen readers hear of the new current cell as the focus only while the list has the focus.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
};

/// A list that draws its rows area itself: white, then DrawItems. The client area is the viewport,
/// below the header.
class CBasicDrawListCtrl : public CBasicListCtrl {
    Q_OBJECT
public:
    explicit CBasicDrawListCtrl(QWidget* pParent = nullptr);
    ~CBasicDrawListCtrl() override;

    virtual void DrawContent(QImage& offscreen);
    virtual void DrawItems(QImage& offscreen);
    /// Keeps the new client rectangle.
    virtual void OnClientResized(int nType, int cx, int cy);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
};

class CBasicHeaderCtrl : public QHeaderView, public CBasicPropertyFrame {
    Q_OBJECT
public:
    explicit CBasicHeaderCtrl(Qt::Orientation orientation = Qt::Horizontal, QWidget* pParent = nullptr);
    ~CBasicHeaderCtrl() override;

    /// Frame layers, then DrawHeaderItems.
    virtual void DrawContent(QImage& offscreen);
    virtual void DrawHeaderItems(QImage& offscreen);

    /// Qt's height scaled by HeaderHeightScale; the list's rows start below it.
    QSize sizeHint() const override;

    /// Read at every layout; set it before the columns are added, or call updateGeometry() after.
    float HeaderHeightScale = 1.0f;

    /// The image drawn between columns. A file that cannot be loaded leaves no divider.
    void SetHeaderDividerImage(const QString& strPath);

    QImage m_divider; ///< none: nothing draws a divider unless it is given one
    int m_nDividerWidth = 0;
    int m_nDividerHeight = 0;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    /// The divider with its top left at `at`; nothing without one.
    void DrawDivider(QPainter& graphics, const QPoint& at) const;
};

class CStandardHeaderCtrl : public CBasicHeaderCtrl {
    Q_OBJECT
public:
    explicit CStandardHeaderCtrl(Qt::Orientation orientation = Qt::Horizontal, QWidget* pParent = nullptr);
    ~CStandardHeaderCtrl() override;

    /// Background stretched from the image's (0, 0, w - 50, h - 5), then for each column the divider
    /// at (right, top + 4) and the title centred in (left, top + 3, width, height - 3).
    void DrawHeaderItems(QImage& offscreen) override;
    /// The sort arrow drawn over a sorted section (the list's header shows the sort indicator).
    void DrawSortArrow(QPainter& graphics, const QRect& rcSection, Qt::SortOrder order) const;
};

/// The device list: a report list with a CStandardHeaderCtrl.
class CStandardListCtrl : public CBasicListCtrl {
    Q_OBJECT
public:
    explicit CStandardListCtrl(QWidget* pParent = nullptr);
    ~CStandardListCtrl() override;

    CStandardHeaderCtrl* GetHeaderCtrl() const;
    void SetHeaderFont(const QString& strFace, int nSize);
    /// "r,g,b" as in the layout file; a malformed text leaves the colour as it was.
    void SetHeaderTextColor(const QString& strColor);

    /// For Qt::ImCursorRectangle, the place the menu key's context menu opens, in viewport
    /// coordinates as item views give it: the first selected row's lower left corner, or, with no
    /// row selected, just left of the first column, where no row is.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    CStandardHeaderCtrl* m_pHeader;
};
