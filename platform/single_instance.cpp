#include "platform/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const char* const kProductTitle = "Vantro Roamdock";

namespace {

/// What a later start writes: the message number as text, one line.
QByteArray MessageLine(int nMessage) {
    return QByteArray::number(nMessage) + '\n';
}

/// Nothing longer than this is kept from a client that sends no newline.
constexpr int kMaxPendingBytes = 64;
/// How long a connection may stay open; a later start needs a few milliseconds.
constexpr int kIdleConnectionMs = 1000;
constexpr int kClientTimeoutMs = 2000;

/// How long a later start keeps trying to reach a copy that holds the lock but is not listening yet.
constexpr int kReachAttempts = 15;
constexpr int kReachPauseMs = 200;
/// How often `--quit` looks whether the running copy has ended.
constexpr int kGonePollMs = 50;

} // namespace

bool CheckPrivateFolder(const QString& strPath, QString& strProblem) {
    struct stat info {};
    if (::lstat(QFile::encodeName(strPath).constData(), &info) != 0) {
        strProblem = QStringLiteral("%1: %2").arg(strPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(info.st_mode))
        strProblem = QStringLiteral("%1 is not a folder").arg(strPath);
    else if (info.st_uid != ::geteuid())
        strProblem = QStringLiteral("%1 belongs to another user").arg(strPath);
    else if ((info.st_mode & 077) != 0)
        strProblem = QStringLiteral("%1 is open to other users (mode %2, expected 700)")
                         .arg(strPath, QString::number(info.st_mode & 0777, 8));
    else
        return true;
    return false;
}

QString DefaultInstanceFolder(QString& strProblem) {
    // A runtime folder that is missing or not private (a session from another user, sudo) is passed
    // over for the home's own folder, which is checked as strictly.
    const QString strRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!strRuntime.isEmpty() && CheckPrivateFolder(strRuntime, strProblem))
        return strRuntime;
    strProblem.clear();
    QString strCache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!strCache.startsWith(QLatin1Char('/'))) {
        const QString strHome = qEnvironmentVariable("HOME");
        if (!strHome.startsWith(QLatin1Char('/'))) {
            strProblem = QStringLiteral("no private XDG_RUNTIME_DIR, and HOME is not set");
            return QString();
        }
        strCache = strHome + QStringLiteral("/.cache");
    }
    const QString strFolder = strCache + QStringLiteral("/roamdock");
    QDir().mkpath(strCache);
    // Created private from the start; one that exists already must have been made so.
    ::mkdir(QFile::encodeName(strFolder).constData(), 0700);
    return CheckPrivateFolder(strFolder, strProblem) ? strFolder : QString();
}

CLocalInstanceGuard::CLocalInstanceGuard(const QString& strName, const QString& strDir, QObject* pParent)
    : CInstanceGuard(pParent), m_strName(strName), m_strDir(strDir) {
    if (m_strDir.isEmpty())
        m_strDir = DefaultInstanceFolder(m_strProblem);
    else
        CheckPrivateFolder(m_strDir, m_strProblem);
}

CLocalInstanceGuard::~CLocalInstanceGuard() {
    Release();
}

QString CLocalInstanceGuard::LockPath() const {
    return m_strDir + QLatin1Char('/') + m_strName + ".lock";
}

QString CLocalInstanceGuard::SocketPath() const {
    return m_strDir + QLatin1Char('/') + m_strName + ".socket";
}

CInstanceGuard::EStart CLocalInstanceGuard::TryStart() {
    if (m_pLock)
        return StartFirst;
    if (!m_strProblem.isEmpty())
        return StartFailed;
    auto pLock = std::make_unique<QLockFile>(LockPath());
    // Only a dead owner makes the lock stale, however long a live copy has been running.
    pLock->setStaleLockTime(0);
    if (!pLock->tryLock(0)) {
        if (pLock->error() != QLockFile::LockFailedError) {
            m_strProblem = QStringLiteral("%1 cannot be created").arg(LockPath());
            return StartFailed;
        }
        // The running copy may still be starting: it listens only after taking the lock.
        for (int nAttempt = 0; nAttempt < kReachAttempts; ++nAttempt) {
            if (SignalRunningCopy(m_nStartMessage))
                return StartSignalled;
            QThread::msleep(kReachPauseMs);
        }
        // Nobody answers, and the lock names no holder: it is empty (a crash or a power cut between
        // its creation and its first write), unreadable or not a lock at all. Nothing holds it.
        qint64 nPid = 0;
        QString strHost;
        QString strApp;
        if (pLock->getLockInfo(&nPid, &strHost, &strApp) || !pLock->removeStaleLockFile() ||
            !pLock->tryLock(0))
            return StartUnreachable;
    }
    m_pLock = std::move(pLock);

    // A socket file left by a copy that died is ours to remove now that we hold the lock.
    QLocalServer::removeServer(SocketPath());
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_pServer, &QLocalServer::newConnection, this, &CLocalInstanceGuard::OnNewConnection);
    // Without the socket this copy still runs; a later start then just ends.
    m_pServer->listen(SocketPath());
    return StartFirst;
}

void CLocalInstanceGuard::Release() {
    if (m_pServer) {
        m_pServer->close();
        delete m_pServer;
        m_pServer = nullptr;
    }
    if (m_pLock) {
        m_pLock->unlock();
        m_pLock.reset();
    }
}

void CLocalInstanceGuard::OnNewConnection() {
    while (QLocalSocket* pSocket = m_pServer->nextPendingConnection()) {
        connect(pSocket, &QLocalSocket::disconnected, pSocket, &QObject::deleteLater);
        // A later start says its line at once; a connection that stays silent only holds a
        // descriptor, and a program running for days must not gather them.
        QTimer::singleShot(kIdleConnectionMs, pSocket, [pSocket] { pSocket->abort(); });
        connect(pSocket, &QLocalSocket::readyRead, this, [this, pSocket] { OnReadyRead(pSocket); });
        // Data may have arrived with the connection.
        if (pSocket->bytesAvailable() > 0)
            OnReadyRead(pSocket);
    }
}

void CLocalInstanceGuard::OnReadyRead(QLocalSocket* pSocket) {
    while (pSocket->canReadLine()) {
        const QByteArray line = pSocket->readLine(kMaxPendingBytes + 1);
        if (line == MessageLine(WM_BRING_TO_FRONT))
            emit bringToFront();
        else if (line == MessageLine(WM_QUIT_ROAMDOCK))
            emit quitRequested();
        else if (line == MessageLine(WM_WATCH_IN_BACKGROUND))
            emit watchRequested();
    }
    if (pSocket->bytesAvailable() > kMaxPendingBytes)
        pSocket->abort();
}

bool CLocalInstanceGuard::SendToRunningCopy(int nMessage) {
    if (!m_strProblem.isEmpty())
        return false;
    return SignalRunningCopy(nMessage);
}

bool CLocalInstanceGuard::WaitUntilGone(int nTimeoutMs) {
    QElapsedTimer waited;
    waited.start();
    // The running copy closes its socket as it ends; a refused connection means it has.
    while (waited.elapsed() < nTimeoutMs) {
        QLocalSocket socket;
        socket.connectToServer(SocketPath(), QIODevice::WriteOnly);
        if (!socket.waitForConnected(kClientTimeoutMs))
            return true;
        socket.abort();
        QThread::msleep(kGonePollMs);
    }
    return false;
}

bool CLocalInstanceGuard::SignalRunningCopy(int nMessage) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath(), QIODevice::WriteOnly);
    if (!socket.waitForConnected(kClientTimeoutMs))
        return false;
    socket.write(MessageLine(nMessage));
    const bool bSent = socket.waitForBytesWritten(kClientTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kClientTimeoutMs);
    return bSent;
}
