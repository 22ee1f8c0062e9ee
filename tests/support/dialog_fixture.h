#pragma once
// The main window as the window and list tests make it: a data folder with the skin and a settings
// folder of the process's own, a window whose countdown the test drives through OnTimer, and
// services that record instead of acting. Nothing here starts the engine, so a search sends
// nothing unless a test program starts one itself.

#include "app/quarlo_dlg.h"
#include "app/quarlo_dlg_assist.h"
#include "app/storage_action.h"
#include "controls/list_ctrls.h"
#include "tests/support/device_records.h"
#include "tests/support/idle_storage.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/recording_url_opener.h"

#include <QItemSelectionModel>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

class QWidget;

/// The countdown's real timer gets a period no test lasts.
constexpr int kNeverFires = 24 * 3600 * 1000;

/// The process's data folder with the skin, written as the application writes it, and its settings
/// folder; made once per process, the English layout unless a test changes it.
class CDialogEnvironment : public ::testing::Environment {
public:
    void SetUp() override;

    bool IsReady() const { return m_bReady; }
    /// `strRelPath` in the process's temporary folder, beside the data and settings folders.
    QString Path(const QString& strRelPath) const { return m_root.filePath(strRelPath); }
    /// Where the window keeps the user's choices.
    QString SettingsPath() const;
    /// Where the window remembers devices between runs.
    static QString MemoryPath();
    /// The layout file the window loads.
    static QString LayoutPath();

private:
    QTemporaryDir m_root;
    bool m_bReady = false;
};

/// Hands `pEnvironment` to Google Test, which owns it, and to the fixtures below.
void RegisterDialogEnvironment(CDialogEnvironment* pEnvironment);
/// Makes a new T the process's environment: once per program, before the tests run.
template <class T> T* AddDialogEnvironment() {
    T* pEnvironment = new T;
    RegisterDialogEnvironment(pEnvironment);
    return pEnvironment;
}

/// The account of a search on a machine with one interface, eth0 10.0.0.5/24 (none when the status
/// counts none), and no firewall or VPN: the window's account source in these tests.
SearchAccount QuietMachineAccount(const SearchStatus& status, const std::vector<std::string>& answeredIPs);

/// As a discovery worker hands a report over.
void Report(const DeviceRecord& device);
/// An answer to the search with these texts.
void Report(const DeviceTexts& texts);

/// Four answers that cover what a row can hold: a plain device, texts that look like markup, a host
/// name instead of an address, an address with trailing text. Accepted in this order, so listed
/// last first.
inline constexpr DeviceTexts kSampleDevices[] = {
    {"DEV21", "10.0.0.21", "alpha", "RD-X", "VANTRO", "1.0.3", "RD-300 Pro"},
    {"<script>x</script>", "10.0.0.22", "<b>bold</b>", "RD-X", "NEXLA", "<i>2.0</i>", "a&amp;b  <br>c"},
    {"DEV23", "evil.example", "gamma", "RD-X", "ORBIT5"},
    {"DEV24", "10.0.0.24/../x", "delta", "RD-X", "VANTRO", "3"},
};

/// The main window, made for each test with the store empty; the test shows it once it has set it
/// up. URLs go to m_opener, notifications to m_notifier, and My Storage finds nothing to release.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Shows the window, which loads the layout and starts the first search, and makes it active.
    void ShowDialog();
    /// The window made again as at the program's next start, with the same memory file and
    /// settings and an empty store; not shown yet.
    void RemakeDialog();
    /// The addresses of the rows of devices that answered, top to bottom.
    QStringList PresentAddresses() const;
    /// My Storage's idle services, opening through m_opener; a test replaces the ones it watches.
    StorageServices Services();

    /// The layout resource `nLayoutID` as the layout file, for a window made afterwards. The English
    /// layout comes back after the test.
    void UseLayout(uint16_t nLayoutID);
    /// `strFrom`, which must be there, replaced by `strTo` in the layout file, as UseLayout.
    void RewriteLayout(const QString& strFrom, const QString& strTo);

    /// The sample devices in the list, as the countdown's first tick shows them.
    void ListDevices();
    /// The rest of the countdown, up to and including its last tick: Refresh is enabled again, and
    /// the status line tells how the search ended.
    void FinishSearch();
    /// Until the status line tells how the search that just ended went (its account is read on a
    /// thread of its own).
    void WaitForSearchEnd();

    CStandardListCtrl* List() const;
    QWidget* Button(int nCtrlID) const;
    QWidget* Status() const;
    QString StatusText() const;
    /// The addresses shown, top to bottom.
    QStringList Addresses() const;
    /// The row showing `strIP`; -1 when none does.
    int FindRow(const QString& strIP) const;
    /// The row showing `strIP`, which the test expects listed: a failure when none does.
    int RowOf(const QString& strIP) const;
    /// The cell in `nColumn` of the row showing `strIP`, which the test expects listed.
    QModelIndex IndexOf(const QString& strIP, int nColumn = 0) const;
    /// The rows the list shows, and a cell's shown text.
    int RowCount() const;
    QString CellText(int nRow, int nColumn) const;
    /// A column's title as the list's header shows it.
    QString HeaderText(int nColumn) const;
    /// The selected rows, top to bottom.
    QList<int> SelectedRows() const;
    /// Adds row `nRow` to the selection.
    void SelectRow(int nRow);
    /// Makes row `nRow` current, selecting as `flags` say (by default it alone).
    void MakeCurrent(int nRow,
                     QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
    QPoint RowCenter(int nRow) const;

    void ClickRow(int nRow);
    void DoubleClickRow(int nRow);
    /// A right click as the window system reports it: press, then the context-menu request.
    void RightClick(const QPoint& ptViewport);

    CRecordingUrlOpener m_opener;
    CRecordingNotifier m_notifier;
    CNoWindows m_windows;
    CNoMounts m_mounts;
    CNoCommands m_runner;
    std::unique_ptr<CQuarloDlg> m_pDlg;
    /// The memory's clock, in seconds since the epoch: the same every run unless a test moves it.
    int64_t m_nMemoryNow = 1800000000;

private:
    bool m_bLayoutChanged = false;
};

/// The window with its assist attached as the application attaches it, shown and active.
class AssistedDialogTest : public DialogTest {
protected:
    void SetUp() override;
    void TearDown() override;
    /// RemakeDialog, then shown with its assist attached.
    void Restart();

    CQuarloDlgAssist* m_pAssist = nullptr;
};
