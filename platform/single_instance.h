#pragma once
// One running copy per user: a lock file held for the program's life and a local socket on which a later
// start asks the running copy to come to the front.

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

/// The product title: names the lock and the socket, and is the main window's title.
extern const char* const kProductTitle;

/// The message a second start sends to the running copy.
constexpr int WM_BRING_TO_FRONT = 1124;
/// `roamdock --quit`: the running copy ends, window and watcher alike.
constexpr int WM_QUIT_ROAMDOCK = 1125;
/// `roamdock --background` while a copy runs: it keeps watching once its window is closed.
constexpr int WM_WATCH_IN_BACKGROUND = 1126;

class CInstanceGuard : public QObject {
    Q_OBJECT
public:
    enum EStart {
        StartFirst,       ///< this copy runs; later starts are signalled through bringToFront()
        StartSignalled,   ///< another copy runs and was sent the start message; end without a window
        StartFailed,      ///< the lock could not be created (Problem() says why); end with a message
        StartUnreachable, ///< another copy holds the lock but does not answer; end with a message
    };

    using QObject::QObject;
    /// Takes the lock or sends its live holder the start message.
    virtual EStart TryStart() = 0;
    /// What TryStart sends a running copy; WM_BRING_TO_FRONT unless set.
    void SetStartMessage(int nMessage) { m_nStartMessage = nMessage; }
    /// Sends `nMessage` to a running copy without taking the lock; false when none answers.
    virtual bool SendToRunningCopy(int nMessage) = 0;
    /// After SendToRunningCopy: waits up to `nTimeoutMs` until no copy listens any more.
    virtual bool WaitUntilGone(int nTimeoutMs) = 0;
    /// Stops listening and gives the lock up.
    virtual void Release() = 0;
    /// After StartFailed: what stood in the way, in one line naming the folder.
    virtual QString Problem() const { return QString(); }

signals:
    /// A later start sent WM_BRING_TO_FRONT.
    void bringToFront();
    /// `roamdock --quit` sent WM_QUIT_ROAMDOCK.
    void quitRequested();
    /// A later `roamdock --background` sent WM_WATCH_IN_BACKGROUND.
    void watchRequested();

protected:
    int m_nStartMessage = WM_BRING_TO_FRONT;
};

/// The folder where the lock and the socket live: $XDG_RUNTIME_DIR when it is set and private, else
/// "<$XDG_CACHE_HOME or ~/.cache>/roamdock", created with mode 0700. Only the user can create either
/// (a shared temporary folder would let another user take the name first). Empty, with the reason in
/// strProblem, when there is no such folder or it is not private (see CheckPrivateFolder).
QString DefaultInstanceFolder(QString& strProblem);

/// True when the path is a real directory (not a symlink) owned by this process's user with no
/// access for group or others; otherwise false with the reason in strProblem.
bool CheckPrivateFolder(const QString& strPath, QString& strProblem);

/// QLockFile "<dir>/<name>.lock" and QLocalServer "<dir>/<name>.socket" in a private folder of the
/// user. A lock left by a dead process, or one that names no holder (empty, unreadable, foreign) and
/// whose socket nobody answers on, is taken over. A connection is closed after a second at most.
class CLocalInstanceGuard : public CInstanceGuard {
    Q_OBJECT
public:
    /// strDir empty: DefaultInstanceFolder(). Either way the folder must pass CheckPrivateFolder.
    explicit CLocalInstanceGuard(const QString& strName = QString::fromUtf8(kProductTitle),
                                 const QString& strDir = QString(), QObject* pParent = nullptr);
    ~CLocalInstanceGuard() override;

    EStart TryStart() override;
    bool SendToRunningCopy(int nMessage) override;
    bool WaitUntilGone(int nTimeoutMs) override;
    void Release() override;
    QString Problem() const override { return m_strProblem; }

    QString LockPath() const;
    QString SocketPath() const;

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* pSocket);
    bool SignalRunningCopy(int nMessage);

    QString m_strName;
    QString m_strDir;
    QString m_strProblem;
    std::unique_ptr<QLockFile> m_pLock;
    QLocalServer* m_pServer = nullptr;
};
