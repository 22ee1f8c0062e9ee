/*
 * Shared fixture for the window tests. CDialogEnvironment runs once per program: it points the
 * data and config folders into a temporary root, has the application prepare its data folder
 * there, and records that it is ready. RegisterDialogEnvironment keeps a pointer to it so that
 * each DialogTest can check it first. DialogTest then builds a fresh CQuarloDlg for each test,
 * wired to fake services and with a search timer that never fires. Tests feed devices to the store
 * through Report and move them into the list by calling OnTimer themselves. The remaining helpers
 * read and click the list through its model and viewport.
 */
#include "tests/support/dialog_fixture.h"

#include "app/device_list_item.h"
#include "app/quarlo_app.h"
#include "discovery/engine.h"
#include "skin/property_frame.h"
#include "skin/skin_files.h"
#include "store/device_memory.h"
#include "store/device_store.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QToolTip>

#include <net/if.h>

#include <algorithm>
#include <iterator>
#include <mutex>

namespace {

// Set by RegisterDialogEnvironment; DialogTest::SetUp fails at once while it is still null.
CDialogEnvironment* g_pEnvironment = nullptr;

/// The layout the data folder starts with, for the English the tests run in.
constexpr uint16_t kEnglishLayout = 150;

} // namespace

void CDialogEnvironment::SetUp() {
    ASSERT_TRUE(m_root.isValid());
    // Set before PrepareDataFolder runs, so the data folder and its layout file are made under the
    // temporary root.
    qputenv("XDG_DATA_HOME", Path(QStringLiteral("data")).toLocal8Bit());
    // The user's own settings stay untouched, and no choice made there reaches a test.
    qputenv("XDG_CONFIG_HOME", Path(QStringLiteral("config")).toLocal8Bit());
    // Fixes the language, which is why TearDown restores the English layout.
    qputenv("LC_ALL", "en_US.UTF-8");
    // The QApplication exists already, so the arguments are not read.
    int argc = 1;
    char szName[] = "roamdock";
    char* argv[] = {szName, nullptr};
    // The application object lives only for this call and is used just to prepare the data folder.
    CQuarloApp app(argc, argv);
    ASSERT_TRUE(app.PrepareDataFolder());
    // Nothing has started the engine: until a test program does, the window's searches stay silent.
    ASSERT_TRUE(g_searchThreads.empty());
    ASSERT_FALSE(g_bRefreshInterfaces);
    // Reached only when every assertion above passed, because a failed ASSERT returns early;
    // DialogTest::SetUp checks this flag through IsReady.
    m_bReady = true;
}

QString CDialogEnvironment::SettingsPath() const {
    // Lies inside the config folder that SetUp points XDG_CONFIG_HOME at, so a test edits its own
    // copy of the settings.
    return Path(QStringLiteral("config/Vantro/Roamdock.conf"));
}

QString CDialogEnvironment::MemoryPath() {
    return QString::fromStdString(DefaultDeviceMemoryPath());
}

QString CDialogEnvironment::LayoutPath() {
    return DataFolderPath() + QString::fromLatin1(kLayoutFileName);
}

void RegisterDialogEnvironment(CDialogEnvironment* pEnvironment) {
    g_pEnvironment = pEnvironment;
    ::testing::AddGlobalTestEnvironment(pEnvironment);
}

void Report(const DeviceRecord& device) {
    // Takes g_findDeviceMutex around the store's report callback, so a test report does not
    // overlap anything else that holds the same mutex.
    std::lock_guard<std::mutex> lock(g_findDeviceMutex);
    OnStoreFindDevice(&device, 0);
}

void Report(const DeviceTexts& texts) {
    // Goes through MakeDeviceRecord, so every byte except the given texts and the type
    // kReportAnswer is zero.
    Report(MakeDeviceRecord(texts, kReportAnswer));
}

void DialogTest::SetUp() {
    ASSERT_NE(g_pEnvironment, nullptr) << "the test program adds a CDialogEnvironment";
    ASSERT_TRUE(g_pEnvironment->IsReady()) << "the data folder could not be made";
    // Each test starts as a first run: nothing remembered, away devices shown.
    for (const char* pszSuffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(CDialogEnvironment::MemoryPath() + QLatin1String(pszSuffix));
    // Removing the key brings back the default for away devices, and sync writes the file before
    // the new window reads it.
    QSettings settings(g_pEnvironment->SettingsPath(), QSettings::IniFormat);
    settings.remove(QStringLiteral("showAwayDevices"));
    settings.sync();
    RemakeDialog();
}

void DialogTest::RemakeDialog() {
    // The old window is destroyed before the store is cleared and a new one is built, so at most
    // one window exists at a time.
    m_pDlg.reset();
    ClearDevices(GetDeviceStore());
    SetChangeJournal(GetDeviceStore(), false);
    m_pDlg = std::make_unique<CQuarloDlg>();
    // With this period the timer never ticks by itself; tests advance the search by calling
    // OnTimer, as ListDevices and FinishSearch do.
    m_pDlg->SetSearchTimerPeriod(kNeverFires);
    m_pDlg->SetStorageServices(Services());
    m_pDlg->SetNotifier(&m_notifier);
    // The device memory reads time from m_nMemoryNow, so a test sets the clock by changing that
    // field.
    m_pDlg->SetMemoryClock([this] { return m_nMemoryNow; });
    // The test machine's own firewalls and routes must not decide what the window says.
    m_pDlg->SetAccountSource(QuietMachineAccount);
}

QStringList DialogTest::PresentAddresses() const {
    QStringList list;
    for (int nRow = 0; nRow < RowCount(); ++nRow) {
        // Rows marked away by kDeviceAwayRole are left out; Addresses lists every row.
        if (!List()->model()->index(nRow, DEVICE_COLUMN_IP).data(kDeviceAwayRole).toBool())
            list << CellText(nRow, DEVICE_COLUMN_IP);
    }
    return list;
}

void DialogTest::TearDown() {
    QToolTip::hideText();
    m_pDlg.reset();
    ClearDevices(GetDeviceStore());
    SetChangeJournal(GetDeviceStore(), false);
    // The English layout is restored only after UseLayout or RewriteLayout has replaced it.
    if (m_bLayoutChanged)
        ExtractResourceToFile(kEnglishLayout, QStringLiteral("XML"), CDialogEnvironment::LayoutPath());
}

void DialogTest::ShowDialog() {
    m_pDlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pDlg.get()));
    m_pDlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pDlg.get()));
    ASSERT_TRUE(m_pDlg->AreControlsReady());
}

StorageServices DialogTest::Services() {
    StorageServices services;
    services.pWindows = &m_windows;
    services.pMounts = &m_mounts;
    services.pRunner = &m_runner;
    services.pOpener = &m_opener;
    // A no-op, so storage code that sleeps returns at once.
    services.fnSleep = [](int) {};
    return services;
}

void DialogTest::UseLayout(uint16_t nLayoutID) {
    m_bLayoutChanged = true;
    ASSERT_TRUE(ExtractResourceToFile(nLayoutID, QStringLiteral("XML"), CDialogEnvironment::LayoutPath()));
}

void DialogTest::RewriteLayout(const QString& strFrom, const QString& strTo) {
    QFile file(CDialogEnvironment::LayoutPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString strText = QString::fromUtf8(file.readAll());
    file.close();
    // A pattern that is not found fails the test instead of leaving the layout unchanged without
    // notice.
    ASSERT_TRUE(strText.contains(strFrom)) << strFrom.toStdString();
    strText.replace(strFrom, strTo);
    // Set before the write, so TearDown restores the layout even if the write below fails.
    m_bLayoutChanged = true;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(strText.toUtf8());
}

void DialogTest::ListDevices() {
    for (const DeviceTexts& device : kSampleDevices)
        Report(device);
    // One tick moves every reported device into the list, so the row count must then equal the
    // number of samples.
    m_pDlg->OnTimer(SEARCH_TIMER_ID);
    ASSERT_EQ(RowCount(), static_cast<int>(std::size(kSampleDevices)));
}

void DialogTest::FinishSearch() {
    // Ticks until the search timer stops, then waits up to 10 s for the window to finish reading
    // the search's account.
    while (m_pDlg->IsSearchTimerActive())
        m_pDlg->OnTimer(SEARCH_TIMER_ID);
    WaitForSearchEnd();
}

void DialogTest::WaitForSearchEnd() {
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_pDlg->IsReadingAccount(); }, 10000))
        << "the search's account was never read";
}

SearchAccount QuietMachineAccount(const SearchStatus& status, const std::vector<std::string>& answeredIPs) {
    LocalInterface local;
    local.strName = "eth0";
    local.nIndex = 2;
    local.strIP = "10.0.0.5";
    local.nAddress = 0x0A000005u;
    local.nNetmask = 0xFFFFFF00u;
    local.nFlags = IFF_UP | IFF_BROADCAST | IFF_MULTICAST;
    MachineFacts facts;
    // No firewall verdict is found, so only the given status and answers shape the account.
    facts.nft = NftVerdict::NotFound;
    // The fake interface is passed only when the status counts at least one, so the account agrees
    // with that count.
    return BuildSearchAccount(
        status, status.nInterfaces > 0 ? std::vector<LocalInterface>{local} : std::vector<LocalInterface>{},
        answeredIPs, facts);
}

CStandardListCtrl* DialogTest::List() const {
    return qobject_cast<CStandardListCtrl*>(m_pDlg->FindListCtrl(IDC_DEVICE_LIST));
}

QWidget* DialogTest::Button(int nCtrlID) const {
    return m_pDlg->FindButtonCtrl(nCtrlID);
}

QWidget* DialogTest::Status() const {
    return m_pDlg->FindStaticCtrl(IDC_SEARCH_STATUS);
}

QString DialogTest::StatusText() const {
    auto* pFrame = dynamic_cast<CBasicPropertyFrame*>(Status());
    // Returns an empty string when the status control is not a property frame or has no caption.
    return pFrame && pFrame->m_strCaption ? *pFrame->m_strCaption : QString();
}

QStringList DialogTest::Addresses() const {
    QStringList list;
    for (int nRow = 0; nRow < RowCount(); ++nRow)
        list << CellText(nRow, DEVICE_COLUMN_IP);
    return list;
}

int DialogTest::FindRow(const QString& strIP) const {
    // Returns -1 when no row shows the address; RowOf reports that case as a failure but still
    // returns -1, which makes IndexOf invalid.
    return static_cast<int>(Addresses().indexOf(strIP));
}

int DialogTest::RowOf(const QString& strIP) const {
    const int nRow = FindRow(strIP);
    if (nRow < 0)
        ADD_FAILURE() << "no row for " << strIP.toStdString();
    return nRow;
}

int DialogTest::RowCount() const {
    // A list the layout left unset shows no model at all.
    return List()->model() ? List()->model()->rowCount() : 0;
}

QString DialogTest::HeaderText(int nColumn) const {
    return List()->model() ? List()->model()->headerData(nColumn, Qt::Horizontal).toString() : QString();
}

QList<int> DialogTest::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : List()->selectionModel()->selectedRows())
        rows << index.row();
    // Sorted so that tests can compare the rows regardless of the order in which they were
    // selected.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QString DialogTest::CellText(int nRow, int nColumn) const {
    return List()->model()->index(nRow, nColumn).data().toString();
}

QModelIndex DialogTest::IndexOf(const QString& strIP, int nColumn) const {
    return List()->model()->index(RowOf(strIP), nColumn);
}

void DialogTest::SelectRow(int nRow) {
    List()->selectionModel()->select(List()->model()->index(nRow, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void DialogTest::MakeCurrent(int nRow, QItemSelectionModel::SelectionFlags flags) {
    List()->selectionModel()->setCurrentIndex(List()->model()->index(nRow, 0), flags);
}

QPoint DialogTest::RowCenter(int nRow) const {
    return List()->RowRect(nRow).center();
}

void DialogTest::ClickRow(int nRow) {
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, RowCenter(nRow));
}

void DialogTest::DoubleClickRow(int nRow) {
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, RowCenter(nRow));
}

void DialogTest::RightClick(const QPoint& ptViewport) {
    QWidget* pViewport = List()->viewport();
    QTest::mousePress(pViewport, Qt::RightButton, Qt::NoModifier, ptViewport);
    // The context-menu event is sent by hand between press and release, in the order a real right
    // click produces them.
    QContextMenuEvent event(QContextMenuEvent::Mouse, ptViewport, pViewport->mapToGlobal(ptViewport));
    QApplication::sendEvent(pViewport, &event);
    QTest::mouseRelease(pViewport, Qt::RightButton, Qt::NoModifier, ptViewport);
}

void AssistedDialogTest::SetUp() {
    // Cleared first, so the Restart below keeps the window that DialogTest::SetUp just built.
    m_pAssist = nullptr;
    ASSERT_NO_FATAL_FAILURE(DialogTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(Restart());
}

void AssistedDialogTest::Restart() {
    // On a later call, the assist is dropped and a new window is built, which the connection below
    // then attaches to.
    if (m_pAssist) {
        m_pAssist = nullptr;
        RemakeDialog();
    }
    // Attached as the application does, once the controls exist.
    QObject::connect(m_pDlg.get(), &CQuarloDlg::initialized, m_pDlg.get(),
                     [this] { m_pAssist = AttachDlgAssist(*m_pDlg); });
    ASSERT_NO_FATAL_FAILURE(ShowDialog());
    // Fails when initialized was not emitted while the window was shown, because the assist is
    // attached only in that handler.
    ASSERT_NE(m_pAssist, nullptr);
}

void AssistedDialogTest::TearDown() {
    // The assist lives as long as the window, which a test may have destroyed already.
    if (m_pDlg && m_pAssist) {
        // Open menus are hidden while the window still exists, before DialogTest::TearDown
        // destroys it.
        for (QMenu* pMenu : {m_pAssist->RowMenu(), m_pAssist->ListMenu()}) {
            if (pMenu)
                pMenu->hide();
        }
    }
    DialogTest::TearDown();
}
