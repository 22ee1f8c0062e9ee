#pragma once
// The program's two faces in one process: the window, made when it is first asked for, and the
// watcher, which runs while no window is shown. While watching is on, closing the window only ends
// the window; Quit ends both.

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class CDesktopNotifier;
class CDeviceWatcher;
class CInstanceGuard;
class CNetworkWatch;
class CQuarloDlg;
class CWatchTray;

class CWindowKeeper : public QObject {
    Q_OBJECT
public:
    /// `fnPrepare` writes what the window draws with, before the first one is made (false: it
    /// cannot be shown); `fnSetUp` hands a new window its services and menus.
    CWindowKeeper(std::function<bool()> fnPrepare, std::function<void(CQuarloDlg&)> fnSetUp,
                  QObject* pParent = nullptr);
    ~CWindowKeeper() override;

    /// Later starts: a plain one shows the window, --quit ends the run, --background keeps watching.
    void Listen(CInstanceGuard& guard);
    /// The notifier the watcher tells and whose actions bring the window back.
    void SetNotifier(CDesktopNotifier* pNotifier);
    /// Where the watcher hears of new addresses and links; none: it searches on its timer only.
    void SetNetworkWatch(CNetworkWatch* pWatch);

    /// Says whether a tray icon would be shown; none (the default): no tray icon.
    void SetTrayCheck(std::function<bool()> fnAvailable) { m_fnTrayAvailable = std::move(fnAvailable); }
    /// The tray icon, once the watcher has run where a panel shows one.
    CWatchTray* Tray() const { return m_pTray; }

    /// Whether closing the window leaves the watcher running.
    bool IsWatching() const { return m_bWatching; }
    void SetWatching(bool bWatching) { m_bWatching = bWatching; }
    bool IsQuitting() const { return m_bQuit; }

    /// A window shown by someone else (the first start's), so that Quit and a later start reach it.
    void Adopt(CQuarloDlg* pDlg);
    /// Shows the window, made now if there is none (the watcher pauses), or brings it to the front.
    void ShowWindow();
    /// Ends the window and the watcher: Run returns.
    void Quit();
    /// The window while one exists.
    CQuarloDlg* Window() const { return m_pWindow; }
    CDeviceWatcher& Watcher() const { return *m_pWatcher; }

    /// What the user chose in a notification about the device with memory key `strKey`: the
    /// window is shown (made if need be) and acts as its own notifications' actions do.
    void ActOnNotification(const QString& strKey, const QString& strAction);

    /// Runs until Quit, or until the window closes while watching is off; the watcher runs whenever
    /// no window does.
    void Run();

signals:
    /// A window was made; it is shown next.
    void windowCreated(CQuarloDlg* pDlg);

private:
    void OnWindowClosed();
    void StartWatcher();

    std::function<bool()> m_fnPrepare;
    std::function<void(CQuarloDlg&)> m_fnSetUp;
    std::unique_ptr<CDeviceWatcher> m_pWatcher;
    CDesktopNotifier* m_pNotifier = nullptr;
    QPointer<CQuarloDlg> m_pWindow;
    /// The window is one this keeper made (and deletes once it closes).
    bool m_bOwnWindow = false;
    bool m_bPrepared = false;
    bool m_bMemoryOpened = false;
    std::function<bool()> m_fnTrayAvailable;
    CWatchTray* m_pTray = nullptr;
    bool m_bWatching = false;
    bool m_bQuit = false;
    QEventLoop m_loop;
};
