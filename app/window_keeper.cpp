#include "app/window_keeper.h"

#include "app/device_notices.h"
#include "app/device_watcher.h"
#include "app/quarlo_dlg.h"
#include "app/user_settings.h"
#include "app/watch_tray.h"
#include "platform/desktop_notifier.h"
#include "platform/single_instance.h"
#include "store/device_memory.h"

#include <QGuiApplication>

CWindowKeeper::CWindowKeeper(std::function<bool()> fnPrepare, std::function<void(CQuarloDlg&)> fnSetUp,
                             QObject* pParent)
    : QObject(pParent), m_fnPrepare(std::move(fnPrepare)), m_fnSetUp(std::move(fnSetUp)),
      m_pWatcher(std::make_unique<CDeviceWatcher>()) {
    m_bWatching = ReadWatchSettings().bWatch;
}

CWindowKeeper::~CWindowKeeper() {
    if (m_bOwnWindow)
        delete m_pWindow;
}

void CWindowKeeper::Listen(CInstanceGuard& guard) {
    connect(&guard, &CInstanceGuard::bringToFront, this, &CWindowKeeper::ShowWindow);
    connect(&guard, &CInstanceGuard::quitRequested, this, &CWindowKeeper::Quit);
    connect(&guard, &CInstanceGuard::watchRequested, this, [this] { m_bWatching = true; });
}

void CWindowKeeper::SetNotifier(CDesktopNotifier* pNotifier) {
    m_pNotifier = pNotifier;
    m_pWatcher->SetNotifier(pNotifier);
}

void CWindowKeeper::SetNetworkWatch(CNetworkWatch* pWatch) {
    m_pWatcher->SetNetworkWatch(pWatch);
}

void CWindowKeeper::Adopt(CQuarloDlg* pDlg) {
    m_pWindow = pDlg;
    m_bOwnWindow = false;
    // The first start's window was drawn from files it wrote itself.
    m_bPrepared = true;
}

void CWindowKeeper::ShowWindow() {
    if (m_bQuit)
        return;
    if (m_pWindow) {
        // A window closed a moment ago and not yet gone comes back as it was.
        if (!m_pWindow->isVisible())
            m_pWindow->show();
        m_pWindow->OnBringToFront();
        return;
    }
    // The skin is written and loaded only for a window, never for the watcher alone.
    if (!m_bPrepared) {
        if (!m_fnPrepare())
            return;
        m_bPrepared = true;
    }
    m_pWatcher->Pause();
    auto* pDlg = new CQuarloDlg();
    m_pWindow = pDlg;
    m_bOwnWindow = true;
    m_fnSetUp(*pDlg);
    connect(pDlg, &QDialog::finished, this, &CWindowKeeper::OnWindowClosed);
    emit windowCreated(pDlg);
    pDlg->show();
    pDlg->OnBringToFront();
}

void CWindowKeeper::Quit() {
    m_bQuit = true;
    if (m_pWindow && m_pWindow->isVisible())
        m_pWindow->reject(); // an own window's close ends the loop; the first start's ends its exec
    else
        m_loop.quit();
}

void CWindowKeeper::Run() {
    if (m_bQuit)
        return;
    if (!m_pWindow)
        StartWatcher();
    // Closing the window while watching is not the end of the program.
    const bool bQuitOnClose = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_loop.exec();
    QGuiApplication::setQuitOnLastWindowClosed(bQuitOnClose);
    m_pWatcher->Pause();
}

void CWindowKeeper::OnWindowClosed() {
    if (!m_bOwnWindow)
        return;
    if (m_bQuit || !m_bWatching) {
        m_loop.quit();
        return;
    }
    // The window goes once its close has returned; the watcher takes the store after it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_pWindow && m_pWindow->isVisible())
                return; // shown again meanwhile
            delete m_pWindow;
            m_bOwnWindow = false;
            StartWatcher();
        },
        Qt::QueuedConnection);
}

void CWindowKeeper::StartWatcher() {
    if (!m_bMemoryOpened) {
        m_bMemoryOpened = true;
        m_pWatcher->OpenMemory(DefaultDeviceMemoryPath());
    }
    m_pWatcher->SetSettings(ReadWatchSettings());
    m_pWatcher->SetNotifyNew(UserSettings().value(QLatin1String(kNotifyNewDevicesSetting), false).toBool());
    if (m_pNotifier) {
        m_pNotifier->SetActionHandler([pKeeper = QPointer<CWindowKeeper>(this)](
                                          const QString& strKey, const QString& strAction, const QString&) {
            if (pKeeper)
                pKeeper->ActOnNotification(strKey, strAction);
        });
    }
    m_pWatcher->Start();
    // The tray icon is extra: only where a panel shows it, made once and kept for the run.
    if (!m_pTray && m_fnTrayAvailable && m_fnTrayAvailable()) {
        m_pTray = new CWatchTray(*this);
        m_pTray->Show();
    }
}

void CWindowKeeper::ActOnNotification(const QString& strKey, const QString& strAction) {
    ShowWindow();
    if (m_pWindow)
        m_pWindow->ActOnNotification(strKey, strAction);
}
