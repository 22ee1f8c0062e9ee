#pragma once
// What users of device finders expect from the main window beyond its buttons: a context menu on
// a row, Ctrl+C and F5, a tooltip with the device's details, keyboard selection, a tab order and
// names for screen readers. It attaches to a dialog whose layout is applied and only calls the
// dialog's public operations, so the dialog's own behaviour stays as it is.

#include "app/why_nothing_dlg.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class CQuarloDlg;
class CStandardListCtrl;
class QAction;
class QActionGroup;
class QHelpEvent;
class QMenu;
class QPoint;
class QWidget;

class CQuarloDlgAssist : public QObject {
    Q_OBJECT
public:
    /// The dialog becomes the parent, so the assist lives as long as the window.
    explicit CQuarloDlgAssist(CQuarloDlg& dlg);
    ~CQuarloDlgAssist() override;

    /// The row menu; its actions in order: Log In, My Storage, Copy IP Address, Rename… (F2), Forget
    /// Device (Delete), then the list menu's. The list menu (a click on the empty list): Copy All,
    /// Save List…, the sort items (by each column, the current one checked, then Sort Descending),
    /// Notify Me, Show Away Devices, then Why Is Nothing Found?. A menu asked for by keyboard (the menu key
    /// or Shift+F10) opens with its first item active.
    QMenu* RowMenu() const { return m_pRowMenu; }
    QMenu* ListMenu() const { return m_pListMenu; }
    QAction* LogInAction() const { return m_pLogInAction; }
    QAction* StorageAction() const { return m_pStorageAction; }
    QAction* CopyAction() const { return m_pCopyAction; }
    QAction* RenameAction() const { return m_pRenameAction; }
    QAction* ForgetAction() const { return m_pForgetAction; }
    QAction* ShowAwayAction() const { return m_pShowAwayAction; }
    QAction* CopyAllAction() const { return m_pCopyAllAction; }
    QAction* SaveListAction() const { return m_pSaveListAction; }
    QAction* NotifyAction() const { return m_pNotifyAction; }
    /// "Why Is Nothing Found?": enabled once a search has ended.
    QAction* WhyNothingAction() const { return m_pWhyNothingAction; }
    /// Opens the account of the last search in its own small dialog, which stays until closed.
    void ShowWhyNothing();
    /// That dialog while it is open.
    CWhyNothingDlg* WhyNothingDialog() const { return m_pWhyNothingDlg; }
    /// Sorts by the column of the same index.
    QAction* SortAction(int nColumn) const;
    QAction* DescendingAction() const { return m_pDescendingAction; }

    /// The list as shown, for a spreadsheet: the column titles, then every row in its current
    /// order, tab-separated; the host name column holds the host name, and the user's name, first
    /// seen and last seen (UTC) follow.
    QString AllRowsText() const;
    /// Puts AllRowsText on the clipboard.
    void CopyAllRows();
    /// Writes the shown devices, in their current order, to `strPath`: JSON when the name ends in
    /// ".json" (any case), CSV otherwise. Replaces the file in one step; false when it cannot, with
    /// the system's reason in `pstrError` when given.
    bool SaveListTo(const QString& strPath, QString* pstrError = nullptr) const;
    /// Where the file chooser starts: "roamdock-devices-<today>.csv" in the user's documents folder,
    /// or in the home folder when there is none.
    static QString SuggestedSavePath();
    /// Asks for a name for the selected remembered device (the asker; an input dialog unless a test
    /// sets another) and renames it.
    void RenameSelected();
    /// The new name, or nothing when the user cancelled; `strHost` is the device's host name,
    /// `strCurrent` the name it has now.
    using NameAsker =
        std::function<std::optional<QString>(const QString& strHost, const QString& strCurrent)>;
    void SetNameAsker(NameAsker asker) { m_askName = std::move(asker); }
    /// Forgets the selected remembered device.
    void ForgetSelected();
    /// Asks for a file name (the chooser; a file dialog unless a test sets another) and saves.
    void SaveList();
    /// Returns the chosen path, or an empty text when the user cancelled; `strFilter` is the
    /// filter list and receives the chosen filter.
    using FileChooser = std::function<QString(const QString& strFilter, QString& strSelectedFilter)>;
    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    /// Puts the selected row's address on the clipboard; false (clipboard untouched) when no row is
    /// selected or its address is not a dotted IPv4 address.
    bool CopySelectedAddress();
    /// Refresh, only while the Refresh button is enabled.
    void RefreshIfEnabled();
    /// Full host name, device type, vendor, firmware version, product detail and identity of the
    /// device shown in `nRow`, from the store's copy matched by the address column (an away row's
    /// from the memory); plain text, one "Label: value" per line, the first two under the columns'
    /// titles, after what the memory adds (away since, earlier address, new, the user's name).
    /// Empty when the store no longer holds that address.
    QString RowDetails(int nRow) const;
    /// The menu text for a button's action: the button's caption in the layout's language, or
    /// `strFallback` when the layout has none.
    QString ActionText(int nCtrlID, const QString& strFallback) const;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    /// The table the exports write: the header, then each row's cells, with `bDetails` the
    /// tooltip's vendor, firmware, detail and identity after the columns.
    std::vector<std::vector<std::string>> ExportTable(bool bDetails) const;
    /// Where a menu asked for at `ptLocal` of `pWnd` opens, on the screen.
    QPoint MenuPoint(const QWidget* pWnd, const QPoint& ptLocal) const;
    void ShowRowMenu(const QPoint& ptGlobal);
    void ShowListMenu(const QPoint& ptGlobal);
    /// Opens `pMenu` at `ptGlobal`; from the keyboard, its first enabled item is made active.
    void PopupMenu(QMenu* pMenu, const QPoint& ptGlobal);
    void UpdateListActions();
    /// Rename and Forget act only on a device the memory keeps, while it can be written.
    void UpdateRowActions();
    void AddListActions(QMenu* pMenu);
    /// A keyboard request for the focused control's menu, as the menu key makes.
    void RequestKeyboardMenu();
    void OnListMenuRequested(const QPoint& ptViewport);
    void ShowRowToolTip(QHelpEvent* pEvent);
    void OnSelectionChanged();
    void SetupFocus();
    void SetupAccessibleNames();

    CQuarloDlg& m_dlg;
    QPointer<CStandardListCtrl> m_pList;
    /// The filtered list and its viewport, only ever compared with, never used through.
    const QObject* m_pListObject = nullptr;
    const QObject* m_pViewportObject = nullptr;
    const QObject* m_pHeaderViewportObject = nullptr;
    /// The last menu request: from the mouse, and where the pointer was on the screen.
    bool m_bMenuFromMouse = false;
    QPoint m_ptMenuPointer;
    QMenu* m_pRowMenu = nullptr;
    QAction* m_pLogInAction = nullptr;
    QAction* m_pStorageAction = nullptr;
    QAction* m_pCopyAction = nullptr;
    QAction* m_pRenameAction = nullptr;
    QAction* m_pForgetAction = nullptr;
    QAction* m_pShowAwayAction = nullptr;
    QMenu* m_pListMenu = nullptr;
    QAction* m_pCopyAllAction = nullptr;
    QAction* m_pSaveListAction = nullptr;
    QAction* m_pNotifyAction = nullptr;
    QActionGroup* m_pSortGroup = nullptr;
    QAction* m_pDescendingAction = nullptr;
    QAction* m_pWhyNothingAction = nullptr;
    QPointer<CWhyNothingDlg> m_pWhyNothingDlg;
    FileChooser m_chooseFile;
    NameAsker m_askName;
    /// The status line's control: a click on it takes back a Forget while it offers that.
    const QObject* m_pStatusObject = nullptr;
    /// Set while a key or a right click in the list is being handled, so a selection it makes
    /// updates the buttons as a left click would.
    bool m_bKeySelecting = false;
};

/// Attaches the assist to a dialog whose controls are ready; nullptr (nothing attached) otherwise.
CQuarloDlgAssist* AttachDlgAssist(CQuarloDlg& dlg);
