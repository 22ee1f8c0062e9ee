#include "app/quarlo_app.h"

#include "app/file_replace.h"
#include "app/quarlo_dlg.h"
#include "app/quarlo_dlg_assist.h"
#include "app/ui_texts.h"
#include "app/watch_menu.h"
#include "app/window_keeper.h"
#include "discovery/engine.h"
#include "discovery/engine_control.h"
#include "platform/a11y_bridge.h"
#include "platform/a11y_status.h"
#include "platform/data_folder.h"
#include "platform/desktop_notifier.h"
#include "platform/language.h"
#include "platform/netlink_watch.h"
#include "platform/single_instance.h"
#include "platform/status_notifier.h"
#include "platform/system_services.h"
#include "resources/resources.h"
#include "store/device_store.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>

namespace {

MessageBoxHook& MessageBoxHookSlot() {
    static MessageBoxHook s_pfnHook;
    return s_pfnHook;
}

/// The eight images, in the order they are written after the layout file.
struct SkinImage {
    const char* pszType;
    uint16_t nResourceID;
    const char* pszFileName;
};
constexpr SkinImage kSkinImages[] = {
    {"BMP", 158, kRegionBitmapName},     {"PNG", 146, "/SearchDevice_BlackGround.png"},
    {"PNG", 139, "/Brush.png"},          {"PNG", 144, "/logo.png"},
    {"PNG", 147, kHeaderBackgroundName}, {"PNG", 148, kHeaderDividerName},
    {"PNG", 141, "/close.png"},          {"PNG", 140, "/ButtonMax.png"},
};

/// How long --quit waits for the running copy to end.
constexpr int kQuitWaitMs = 10000;

/// Only the last level is created: the data root itself must exist.
bool EnsureFolder(const QString& strPath) {
    if (QFileInfo(strPath).isDir())
        return true;
    return QDir().mkdir(strPath);
}

} // namespace

void SetMessageBoxHook(MessageBoxHook pfnHook) {
    MessageBoxHookSlot() = std::move(pfnHook);
}

void ShowMessageBox(const QString& strText) {
    if (MessageBoxHookSlot()) {
        MessageBoxHookSlot()(strText);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kProductTitle), strText, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString GetConfigFailureMessage(int nLanguageCode) {
    switch (nLanguageCode) {
    case 2:
        return QStringLiteral("创建配置文件失败!");
    case 3:
        return QStringLiteral("創建配置文件失敗!");
    case 4:
        return QStringLiteral("設定ファイルの作成に失敗しました!");
    case 5:
        return QStringLiteral("Erstellung Konfigurationsdatei fehlgeschlagen!");
    case 6:
        return QStringLiteral("La création du fichier de configuration a échoué!");
    case 9:
        return QStringLiteral("Falha ao criar ficheiro config!");
    case 10:
        return QStringLiteral("Error al crear el archivo de configuración!");
    case 11:
        return QStringLiteral("Impossibile creare il file di configurazione!");
    default:
        return QStringLiteral("Failed to create the configuration file!");
    }
}

uint16_t GetLayoutResourceID(int nLanguageCode) {
    switch (nLanguageCode) {
    case 2:
        return 149;
    case 3:
        return 151;
    default:
        return 150;
    }
}

bool ExtractResourceToFile(uint16_t nResourceID, const QString& strType, const QString& strPath) {
    if (strPath.isEmpty())
        return false;
    QFile resource(QStringLiteral(":/%1/%2").arg(strType, QString::number(nResourceID)));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    return ReplaceFileWith(strPath, resource.readAll(),
                           QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                               QFileDevice::ReadOther);
}

QString QtTranslationLocale(int nLanguageCode) {
    // In the order of the language codes 2 to 13.
    static const char* const kLocales[] = {"zh_CN", "zh_TW", "ja", "de", "fr", "ru",
                                           "ko",    "pt",    "es", "it", "nl", "pl"};
    if (nLanguageCode < 2 || nLanguageCode > 13)
        return QString();
    return QString::fromLatin1(kLocales[nLanguageCode - 2]);
}

bool LoadQtTranslations(int nLanguageCode) {
    const QString strLocale = QtTranslationLocale(nLanguageCode);
    if (strLocale.isEmpty() || !QCoreApplication::instance())
        return false;
    auto* pTranslator = new QTranslator(QCoreApplication::instance());
    if (!pTranslator->load(QLocale(strLocale), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(pTranslator)) {
        delete pTranslator;
        return false;
    }
    return true;
}

CQuarloApp::CQuarloApp(int& argc, char** argv, bool bFollowAccessibilityBus) {
    if (!QCoreApplication::instance()) {
        const bool bFollow = bFollowAccessibilityBus && CAccessibilityBridge::ConnectAlways();
        m_pApplication = std::make_unique<QApplication>(argc, argv);
        // Without a session bus there is no status to follow; Qt keeps its own choice.
        if (bFollow && QDBusConnection::sessionBus().isConnected()) {
            m_pAccessibilityStatus = std::make_unique<CDBusAccessibilityStatus>();
            m_pAccessibilityBridge = std::make_unique<CAccessibilityBridge>(*m_pAccessibilityStatus);
        }
    }
    InitRoamdockResources();
}

CQuarloApp::~CQuarloApp() = default;

bool CQuarloApp::InitInstance() {
    QGuiApplication::setDesktopFileName(QStringLiteral("roamdock"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ICON/128")));
    LoadQtTranslations(GetLanguageCode());

    m_hInstanceMutex = CreateInstanceGuard();
    // A second background start only makes sure the running copy goes on watching.
    if (m_startMode == StartMode::Background)
        m_hInstanceMutex->SetStartMessage(WM_WATCH_IN_BACKGROUND);
    const CInstanceGuard::EStart start = m_hInstanceMutex->TryStart();
    // A start that neither runs nor reached a running copy says so, on the terminal and on screen.
    if (start == CInstanceGuard::StartFailed || start == CInstanceGuard::StartUnreachable) {
        const QString strText = start == CInstanceGuard::StartFailed
                                    ? UiText(UiTextId::InstanceLockFailed).arg(m_hInstanceMutex->Problem())
                                    : UiText(UiTextId::InstanceUnreachable);
        std::fprintf(stderr, "roamdock: %s\n", strText.toLocal8Bit().constData());
        ShowMessageBox(strText);
        m_nExitCode = 1;
        return false;
    }
    // Another copy runs and has been sent the message: end without a window or a message.
    if (start == CInstanceGuard::StartSignalled)
        return false;

    m_pKeeper = std::make_unique<CWindowKeeper>([this] { return PrepareDataFolderOrTell(); },
                                                [this](CQuarloDlg& dlg) { SetUpWindow(dlg); });
    m_pKeeper->SetNotifier(&SystemDesktopNotifier());
    m_pKeeper->SetTrayCheck([] { return StatusNotifierHostAvailable(); });
    m_pKeeper->Listen(*m_hInstanceMutex);

    if (m_startMode == StartMode::Background) {
        // No window, no skin: a later start or a notification makes them.
        m_pKeeper->SetWatching(true);
        StartDeviceStore(GetDeviceStore());
        RunWatching();
        return false;
    }

    if (!PrepareDataFolderOrTell()) {
        m_nExitCode = 1;
        return false;
    }

    // Discovery runs before the window exists; the store keeps what arrives until the list reads it.
    StartDeviceStore(GetDeviceStore());

    {
        CQuarloDlg dlg;
        SetUpWindow(dlg);
        // A later start brings this window to the front; --quit closes it.
        m_pKeeper->Adopt(&dlg);
        RunMainDialog(dlg);
    }
    // Closed while watching: the program stays, without the window.
    if (m_bMayWatch && m_pKeeper->IsWatching() && !m_pKeeper->IsQuitting())
        RunWatching();
    return false;
}

void CQuarloApp::SetUpWindow(CQuarloDlg& dlg) {
    dlg.SetServices(SystemWindowServices());
    // Row menu, shortcuts, device tooltip, keyboard and screen-reader support, once the controls exist.
    QObject::connect(&dlg, &CQuarloDlg::initialized, &dlg, [this, &dlg] {
        if (CQuarloDlgAssist* pAssist = AttachDlgAssist(dlg))
            AttachWatchMenu(dlg, *pAssist, *m_pKeeper);
    });
}

void CQuarloApp::RunWatching() {
    // Searches follow new addresses and links as the kernel announces them.
    if (!m_pNetworkWatch) {
        m_pNetworkWatch = std::make_unique<CNetlinkWatch>();
        if (m_pNetworkWatch->Start())
            m_pKeeper->SetNetworkWatch(m_pNetworkWatch.get());
    }
    m_pKeeper->Run();
}

int QuitRunningCopy() {
    std::unique_ptr<CInstanceGuard> pGuard = CreateInstanceGuard();
    if (!pGuard->Problem().isEmpty()) {
        std::fprintf(stderr, "roamdock: %s\n", pGuard->Problem().toLocal8Bit().constData());
        return 1;
    }
    // Nothing running is what --quit asks for.
    if (!pGuard->SendToRunningCopy(WM_QUIT_ROAMDOCK))
        return 0;
    if (pGuard->WaitUntilGone(kQuitWaitMs))
        return 0;
    std::fprintf(stderr, "roamdock: the running copy did not end\n");
    return 1;
}

WindowServices SystemWindowServices() {
    WindowServices services;
    services.storage = DefaultStorageServices();
    services.pNotifier = &SystemDesktopNotifier();
    return services;
}

void CQuarloApp::RunMainDialog(CQuarloDlg& dlg) {
    dlg.exec();
}

int CQuarloApp::ExitInstance() {
    // The watcher lets the store go before the engine stops.
    m_pKeeper.reset();
    // Nothing to stop when discovery never started: the engine has no workers then.
    ExitSearchDevice();
    if (m_hInstanceMutex)
        m_hInstanceMutex->Release();
    m_hInstanceMutex.reset();
    return m_nExitCode;
}

bool CQuarloApp::PrepareDataFolderOrTell() {
    if (PrepareDataFolder())
        return true;
    ShowMessageBox(GetConfigFailureMessage(GetLanguageCode()));
    return false;
}

bool CQuarloApp::PrepareDataFolder() {
    const QString strRoot = SharedDataRoot();
    // Without a data root there is nowhere of our own to write; never fall back to the file system root.
    if (strRoot.isEmpty())
        return false;
    // The user's data directory may not exist yet on a fresh account; it is created as the XDG
    // base directory rules ask (mode 0700), and only the two folders below it are ours.
    if (!QFileInfo(strRoot).isDir()) {
        if (!QDir().mkpath(strRoot))
            return false;
        QFile::setPermissions(strRoot,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString strDataFolder = DataFolderPath();
    const QString strPictureFolder = PictureFolderPath();
    if (!EnsureFolder(strDataFolder))
        return false;
    if (!EnsureFolder(strPictureFolder))
        return false;

    if (!ExtractResourceToFile(GetLayoutResourceID(GetLanguageCode()), QStringLiteral("XML"),
                               strDataFolder + QString::fromLatin1(kLayoutFileName)))
        return false;
    for (const SkinImage& image : kSkinImages) {
        if (!ExtractResourceToFile(image.nResourceID, QString::fromLatin1(image.pszType),
                                   strPictureFolder + QString::fromLatin1(image.pszFileName)))
            return false;
    }
    return true;
}
