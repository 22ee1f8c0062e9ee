// One copy per user: the lock, the handshake that raises the running copy, and a dead owner's lock.
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Each test gets a fresh temporary folder, so the lock and socket of one test never meet those of
// another.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString Dir() const { return m_dir.path(); }

    QTemporaryDir m_dir;
};

// The second TryStart reports that it signalled a copy already running. The first copy's signal
// only arrives when the event loop runs, which spy.wait does.
TEST_F(SingleInstanceTest, SecondStartRaisesTheFirstAndEnds) {
    CLocalInstanceGuard first(QStringLiteral("Vantro Roamdock"), Dir());
    ASSERT_EQ(first.TryStart(), CInstanceGuard::StartFirst);
    QSignalSpy spy(&first, &CInstanceGuard::bringToFront);

    CLocalInstanceGuard second(QStringLiteral("Vantro Roamdock"), Dir());
    EXPECT_EQ(second.TryStart(), CInstanceGuard::StartSignalled);
    // The first copy hears of it through its event loop.
    EXPECT_TRUE(spy.count() > 0 || spy.wait(10000));
    EXPECT_EQ(spy.count(), 1);
}

// The inner loop waits until the i-th signal has arrived, so each later start is counted once.
TEST_F(SingleInstanceTest, EverySecondStartRaisesAgain) {
    CLocalInstanceGuard first(QStringLiteral("Vantro Roamdock"), Dir());
    ASSERT_EQ(first.TryStart(), CInstanceGuard::StartFirst);
    QSignalSpy spy(&first, &CInstanceGuard::bringToFront);
    for (int i = 1; i <= 2; ++i) {
        CLocalInstanceGuard later(QStringLiteral("Vantro Roamdock"), Dir());
        EXPECT_EQ(later.TryStart(), CInstanceGuard::StartSignalled);
        while (spy.count() < i && spy.wait(10000)) {
        }
        EXPECT_EQ(spy.count(), i);
    }
}

// An instance is told apart by both its name and its folder; changing either gives a separate
// lock, so all three start first.
TEST_F(SingleInstanceTest, NamesAndFoldersAreSeparateInstances) {
    QTemporaryDir otherDir;
    ASSERT_TRUE(otherDir.isValid());
    CLocalInstanceGuard first(QStringLiteral("Vantro Roamdock"), Dir());
    CLocalInstanceGuard otherName(QStringLiteral("Another Product"), Dir());
    CLocalInstanceGuard otherFolder(QStringLiteral("Vantro Roamdock"), otherDir.path());
    EXPECT_EQ(first.TryStart(), CInstanceGuard::StartFirst);
    EXPECT_EQ(otherName.TryStart(), CInstanceGuard::StartFirst);
    EXPECT_EQ(otherFolder.TryStart(), CInstanceGuard::StartFirst);
}

// Leaving the block destroys the first guard and frees the lock. Release then removes both the
// lock and the socket file.
TEST_F(SingleInstanceTest, ReleasedLockLetsTheNextStartRun) {
    {
        CLocalInstanceGuard first(QStringLiteral("Vantro Roamdock"), Dir());
        ASSERT_EQ(first.TryStart(), CInstanceGuard::StartFirst);
    }
    CLocalInstanceGuard next(QStringLiteral("Vantro Roamdock"), Dir());
    EXPECT_EQ(next.TryStart(), CInstanceGuard::StartFirst);
    EXPECT_TRUE(QFile::exists(next.SocketPath()));
    next.Release();
    EXPECT_FALSE(QFile::exists(next.LockPath()));
    EXPECT_FALSE(QFile::exists(next.SocketPath()));
}

TEST_F(SingleInstanceTest, DeadOwnersLockAndSocketAreTakenOver) {
    // A lock and a socket file left behind by a copy that crashed: the pid is of a process that has ended.
    QProcess ended;
    // Running `true` to its end leaves a pid that belongs to no living process.
    ended.start("true", {});
    ASSERT_TRUE(ended.waitForStarted(10000));
    const qint64 nDeadPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(10000));
    // Used only for its LockPath and SocketPath.
    CLocalInstanceGuard probe(QStringLiteral("Vantro Roamdock"), Dir());
    QFile lock(probe.LockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // QLockFile's own format: pid, application name, host name.
    lock.write(QByteArray::number(nDeadPid) + "\nroamdock\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    // An empty regular file at the socket path. The next guard has to clear it before it can
    // listen there.
    QFile socketFile(probe.SocketPath());
    ASSERT_TRUE(socketFile.open(QIODevice::WriteOnly));
    socketFile.close();

    CLocalInstanceGuard next(QStringLiteral("Vantro Roamdock"), Dir());
    ASSERT_EQ(next.TryStart(), CInstanceGuard::StartFirst);
    // And it listens on the socket path the stale file occupied.
    QSignalSpy spy(&next, &CInstanceGuard::bringToFront);
    CLocalInstanceGuard later(QStringLiteral("Vantro Roamdock"), Dir());
    EXPECT_EQ(later.TryStart(), CInstanceGuard::StartSignalled);
    EXPECT_TRUE(spy.count() > 0 || spy.wait(10000));
}

/// A lock file that names no holder, as a crash or a power cut leaves it, or another program.
struct OrphanLockCase {
    // The generated test name.
    const char* pszName;
    // What is written into the lock file before the start.
    QByteArray content;
    // Set after writing, since the file could not be written once its permissions are gone.
    QFileDevice::Permissions permissions;
};

const OrphanLockCase kOrphanLockCases[] = {
    {"Empty", QByteArray(), QFileDevice::ReadOwner | QFileDevice::WriteOwner},
    {"NotALock", QByteArray("<html>roamdock</html>\n"), QFileDevice::ReadOwner | QFileDevice::WriteOwner},
    {"Binary", QByteArray("\x00\xff\x13\n\n\x7f", 6), QFileDevice::ReadOwner | QFileDevice::WriteOwner},
    // Readable to root anyway; then it is the empty case again.
    {"Unreadable", QByteArray(), QFileDevice::Permissions()},
};

class OrphanLockTest : public SingleInstanceTest, public ::testing::WithParamInterface<OrphanLockCase> {};

// Even a lock file holding no pid of a live owner leaves the guard as the first copy. The later
// start then reaches it, so it really listens.
TEST_P(OrphanLockTest, IsTakenOverWhenNobodyAnswers) {
    CLocalInstanceGuard first(QStringLiteral("Vantro Roamdock"), Dir());
    QFile lock(first.LockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(GetParam().content);
    lock.close();
    ASSERT_TRUE(lock.setPermissions(GetParam().permissions));

    ASSERT_EQ(first.TryStart(), CInstanceGuard::StartFirst);
    // It holds the lock now, as its own, and a later start reaches it.
    QSignalSpy spy(&first, &CInstanceGuard::bringToFront);
    CLocalInstanceGuard later(QStringLiteral("Vantro Roamdock"), Dir());
    EXPECT_EQ(later.TryStart(), CInstanceGuard::StartSignalled);
    EXPECT_TRUE(spy.count() > 0 || spy.wait(10000));
}

INSTANTIATE_TEST_SUITE_P(Locks, OrphanLockTest, ::testing::ValuesIn(kOrphanLockCases),
                         [](const ::testing::TestParamInfo<OrphanLockCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// 200 connections from the same user that never send anything must all end up closed by the
// running copy, and a proper later start must still get through afterwards.
TEST_F(SingleInstanceTest, SilentConnectionsAreClosedAndTheChannelStaysOpen) {
    CLocalInstanceGuard first(QStringLiteral("Vantro Roamdock"), Dir());
    ASSERT_EQ(first.TryStart(), CInstanceGuard::StartFirst);
    QSignalSpy spy(&first, &CInstanceGuard::bringToFront);
    // Many connections of the same user that never say anything.
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < 200; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(first.SocketPath());
        ASSERT_TRUE(silent.back()->waitForConnected(10000)) << i;
        // The running copy accepts them as they come, as its event loop would.
        QCoreApplication::processEvents();
    }
    // Counts the silent sockets not yet in UnconnectedState. qWaitFor runs the event loop between
    // checks, so the running copy can close connections and the sockets can notice it.
    const auto stillOpen = [&silent] {
        return std::count_if(silent.begin(), silent.end(), [](const std::unique_ptr<QLocalSocket>& pSocket) {
            return pSocket->state() != QLocalSocket::UnconnectedState;
        });
    };
    EXPECT_TRUE(QTest::qWaitFor([&stillOpen] { return stillOpen() == 0; }, 30000))
        << stillOpen() << " silent connections are still open";
    CLocalInstanceGuard later(QStringLiteral("Vantro Roamdock"), Dir());
    EXPECT_EQ(later.TryStart(), CInstanceGuard::StartSignalled);
    EXPECT_TRUE(spy.count() > 0 || spy.wait(10000));
}

// The test process holds the lock under the name the guard uses, but nothing listens. The guard
// must report the copy unreachable rather than claim it signalled one.
TEST_F(SingleInstanceTest, LiveOwnerThatNeverAnswersIsReportedNotTakenForSignalled) {
    // The lock's holder lives but never listens (a hung copy, or another program holding the name).
    QLockFile held(Dir() + "/Vantro Roamdock.lock");
    ASSERT_TRUE(held.tryLock(0));
    CLocalInstanceGuard second(QStringLiteral("Vantro Roamdock"), Dir());
    EXPECT_EQ(second.TryStart(), CInstanceGuard::StartUnreachable);
}

// The test holds the lock. After 500 ms a server starts on another thread, which has no event loop
// and never accepts, and it lives until bDone is set after TryStart returns. The thread is joined
// before bDone goes out of scope.
TEST_F(SingleInstanceTest, OwnerThatStartsListeningLateIsStillReached) {
    CLocalInstanceGuard first(QStringLiteral("Vantro Roamdock"), Dir());
    QLockFile held(first.LockPath());
    ASSERT_TRUE(held.tryLock(0));
    // A listener that comes up, on a thread of its own, while the later start is still trying; the
    // kernel queues the connection even before anyone accepts it.
    std::atomic<bool> bDone{false};
    std::thread listener([&bDone, strPath = first.SocketPath()] {
        QThread::msleep(500);
        QLocalServer late;
        late.listen(strPath);
        while (!bDone)
            QThread::msleep(10);
    });
    CLocalInstanceGuard second(QStringLiteral("Vantro Roamdock"), Dir());
    EXPECT_EQ(second.TryStart(), CInstanceGuard::StartSignalled);
    bDone = true;
    listener.join();
}

TEST_F(SingleInstanceTest, LockThatCannotBeCreatedFails) {
    // The folder does not exist, so no lock can be made there.
    CLocalInstanceGuard guard(QStringLiteral("Vantro Roamdock"), Dir() + "/no/such/folder");
    EXPECT_EQ(guard.TryStart(), CInstanceGuard::StartFailed);
}

// Each message is a near miss: other digits, one digit too many, a leading letter, 500 digits, or
// no final newline. None of them may raise the running copy.
TEST_F(SingleInstanceTest, OtherMessagesDoNotRaise) {
    CLocalInstanceGuard first(QStringLiteral("Vantro Roamdock"), Dir());
    ASSERT_EQ(first.TryStart(), CInstanceGuard::StartFirst);
    QSignalSpy spy(&first, &CInstanceGuard::bringToFront);

    // Each client connects, writes and disconnects before the next one, so every message arrives
    // on a connection of its own.
    const QByteArray kMessages[] = {"1125\n", "11240\n", "x1124\n", QByteArray(500, '1'), "1124"};
    for (const QByteArray& message : kMessages) {
        QLocalSocket client;
        client.connectToServer(first.SocketPath());
        ASSERT_TRUE(client.waitForConnected(10000));
        client.write(message);
        ASSERT_TRUE(client.waitForBytesWritten(10000));
        client.disconnectFromServer();
    }
    // A proper message after them is still heard, and it is the only one.
    CLocalInstanceGuard later(QStringLiteral("Vantro Roamdock"), Dir());
    EXPECT_EQ(later.TryStart(), CInstanceGuard::StartSignalled);
    while (spy.count() < 1 && spy.wait(10000)) {
    }
    spy.wait(200); // let anything else that was queued arrive
    EXPECT_EQ(spy.count(), 1);
}

/// Each message a later start can send reaches the running copy as its own signal, and only that.
struct MessageCase {
    const char* pszName;
    int nMessage;
    bool bThroughTryStart; ///< sent by a later TryStart, else by SendToRunningCopy alone
    // How often each of the three signals must fire: once for the one message, zero for the
    // others.
    int nFront, nQuit, nWatch;
};

// The quit message goes through SendToRunningCopy alone; the other two are set with
// SetStartMessage and sent by a later TryStart.
const MessageCase kMessageCases[] = {
    {"BringToFront", WM_BRING_TO_FRONT, true, 1, 0, 0},
    {"QuitFromTheCommandLine", WM_QUIT_ROAMDOCK, false, 0, 1, 0},
    {"BackgroundStartWhileRunning", WM_WATCH_IN_BACKGROUND, true, 0, 0, 1},
};

class SingleInstanceMessageTest : public SingleInstanceTest,
                                  public testing::WithParamInterface<MessageCase> {};

// The loop waits up to 100 × 50 ms for the first signal, and the extra 100 ms lets any wrong
// second signal show up.
TEST_P(SingleInstanceMessageTest, ReachesItsOwnSignal) {
    const MessageCase& c = GetParam();
    CLocalInstanceGuard first(QStringLiteral("Vantro Roamdock"), Dir());
    ASSERT_EQ(first.TryStart(), CInstanceGuard::StartFirst);
    QSignalSpy front(&first, &CInstanceGuard::bringToFront);
    QSignalSpy quit(&first, &CInstanceGuard::quitRequested);
    QSignalSpy watch(&first, &CInstanceGuard::watchRequested);

    CLocalInstanceGuard later(QStringLiteral("Vantro Roamdock"), Dir());
    if (c.bThroughTryStart) {
        later.SetStartMessage(c.nMessage);
        EXPECT_EQ(later.TryStart(), CInstanceGuard::StartSignalled);
    } else {
        EXPECT_TRUE(later.SendToRunningCopy(c.nMessage));
    }
    for (int i = 0; i < 100 && front.count() + quit.count() + watch.count() == 0; ++i)
        QTest::qWait(50);
    QTest::qWait(100);
    EXPECT_EQ(front.count(), c.nFront);
    EXPECT_EQ(quit.count(), c.nQuit);
    EXPECT_EQ(watch.count(), c.nWatch);

    // Until the running copy lets go, it is not gone; after that at once.
    EXPECT_FALSE(later.WaitUntilGone(200));
    first.Release();
    EXPECT_TRUE(later.WaitUntilGone(5000));
    EXPECT_FALSE(later.SendToRunningCopy(c.nMessage)) << "nobody listens any more";
}

INSTANTIATE_TEST_SUITE_P(Messages, SingleInstanceMessageTest, testing::ValuesIn(kMessageCases),
                         [](const testing::TestParamInfo<MessageCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// ---- the folder the lock lives in

struct PrivateFolderCase {
    const char* pszName;
    int nMode;              ///< of the folder made; -1: a symlink to a private folder; -2: a file
    const char* pszProblem; ///< empty: accepted
};

class PrivateFolderTest : public SingleInstanceTest,
                          public ::testing::WithParamInterface<PrivateFolderCase> {};

// The folder is made first and chmod'ed afterwards, because mkdir's mode is reduced by the umask.
TEST_P(PrivateFolderTest, OnlyAFolderOfTheUserAloneIsAccepted) {
    const PrivateFolderCase& c = GetParam();
    const QString strPath = Dir() + "/lockdir";
    if (c.nMode == -1) {
        ASSERT_TRUE(QDir().mkdir(Dir() + "/real"));
        ASSERT_TRUE(QFile::link(Dir() + "/real", strPath));
    } else if (c.nMode == -2) {
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    } else {
        ASSERT_TRUE(QDir().mkdir(strPath));
        ASSERT_EQ(::chmod(QFile::encodeName(strPath).constData(), static_cast<mode_t>(c.nMode)), 0);
    }
    QString strProblem;
    // Accepted exactly when the row expects no problem. For that row the contains check with ""
    // always holds.
    EXPECT_EQ(CheckPrivateFolder(strPath, strProblem), *c.pszProblem == '\0');
    EXPECT_TRUE(strProblem.contains(QString::fromLatin1(c.pszProblem))) << strProblem.toStdString();
    CLocalInstanceGuard guard(QStringLiteral("Vantro Roamdock"), strPath);
    if (*c.pszProblem) {
        EXPECT_EQ(guard.TryStart(), CInstanceGuard::StartFailed);
        // The guard's own problem names the folder first, so a user can see which folder was
        // refused.
        EXPECT_TRUE(guard.Problem().startsWith(strPath)) << guard.Problem().toStdString();
    } else {
        EXPECT_EQ(guard.TryStart(), CInstanceGuard::StartFirst);
    }
}

// Any permission bit for group or others is refused: read in 0755, write in 0730, and 01777
// despite its sticky bit. A symlink is refused even though its target is private, and so is a
// plain file.
const PrivateFolderCase kPrivateFolderCases[] = {
    {"Private", 0700, ""},
    {"ReadableByOthers", 0755, "open to other users"},
    {"WritableByGroup", 0730, "open to other users"},
    {"SharedSticky", 01777, "open to other users"},
    {"Symlink", -1, "is not a folder"},
    {"File", -2, "is not a folder"},
};

INSTANTIATE_TEST_SUITE_P(Folders, PrivateFolderTest, ::testing::ValuesIn(kPrivateFolderCases),
                         [](const ::testing::TestParamInfo<PrivateFolderCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

/// Sets the three variables for one test and restores them after.
class CScopedEnv {
public:
    // A null QByteArray unsets its variable, while an empty non-null one sets it to empty. The old
    // values are saved before anything is changed.
    CScopedEnv(const QByteArray& runtime, const QByteArray& cache, const QByteArray& home) {
        for (int i = 0; i < 3; ++i)
            m_saved[i] = qgetenv(kNames[i]);
        const QByteArray values[3] = {runtime, cache, home};
        for (int i = 0; i < 3; ++i) {
            if (values[i].isNull())
                qunsetenv(kNames[i]);
            else
                qputenv(kNames[i], values[i]);
        }
    }
    // A saved value that is null is restored by unsetting the variable.
    ~CScopedEnv() {
        for (int i = 0; i < 3; ++i) {
            if (m_saved[i].isNull())
                qunsetenv(kNames[i]);
            else
                qputenv(kNames[i], m_saved[i]);
        }
    }

private:
    // Same order as the constructor's parameters and m_saved.
    static constexpr const char* kNames[3] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
    QByteArray m_saved[3];
};

// Without XDG_RUNTIME_DIR and XDG_CACHE_HOME, a subfolder of HOME's .cache is created with mode
// 0700, and the default guard puts its lock there. XDG_CACHE_HOME, when set, replaces HOME's
// .cache. With HOME unset as well there is no folder, and the default guard fails with a reason.
TEST_F(SingleInstanceTest, WithoutRuntimeFolderTheLockLivesInAPrivateFolderOfTheHome) {
    const QByteArray home = QFile::encodeName(Dir());
    {
        CScopedEnv env(QByteArray(), QByteArray(), home);
        QString strProblem;
        EXPECT_EQ(DefaultInstanceFolder(strProblem), Dir() + "/.cache/roamdock") << strProblem.toStdString();
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(Dir() + "/.cache/roamdock").constData(), &info), 0);
        // Masked with 07777 so setuid, setgid and sticky bits count too, while the file type bits
        // do not.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        CLocalInstanceGuard guard;
        EXPECT_EQ(guard.LockPath(), Dir() + "/.cache/roamdock/Vantro Roamdock.lock");
    }
    {
        CScopedEnv env(QByteArray(), home + "/cache", home);
        QString strProblem;
        EXPECT_EQ(DefaultInstanceFolder(strProblem), Dir() + "/cache/roamdock") << strProblem.toStdString();
    }
    {
        CScopedEnv env{QByteArray(), QByteArray(), QByteArray()};
        QString strProblem;
        EXPECT_EQ(DefaultInstanceFolder(strProblem), QString());
        EXPECT_FALSE(strProblem.isEmpty());
        CLocalInstanceGuard guard;
        EXPECT_EQ(guard.TryStart(), CInstanceGuard::StartFailed);
        EXPECT_FALSE(guard.Problem().isEmpty());
    }
}

// A runtime folder that is open to others, or missing, is skipped in favour of HOME's .cache. The
// loop creates HOME's folder, which the chmod after it then opens, so this order is needed.
TEST_F(SingleInstanceTest, ARuntimeFolderThatIsNotPrivateIsPassedOverForTheHomes) {
    const QString strOpen = Dir() + "/open";
    ASSERT_TRUE(QDir().mkdir(strOpen));
    ASSERT_EQ(::chmod(QFile::encodeName(strOpen).constData(), 0755), 0);
    for (const QString& strRuntime : {strOpen, Dir() + "/missing"}) {
        CScopedEnv env(QFile::encodeName(strRuntime), QByteArray(), QFile::encodeName(Dir()));
        QString strProblem;
        EXPECT_EQ(DefaultInstanceFolder(strProblem), Dir() + "/.cache/roamdock") << strProblem.toStdString();
    }
    // And when the home's folder is not private either, the start is refused with the reason.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir() + "/.cache/roamdock").constData(), 0755), 0);
    CScopedEnv env(QFile::encodeName(strOpen), QByteArray(), QFile::encodeName(Dir()));
    QString strProblem;
    EXPECT_EQ(DefaultInstanceFolder(strProblem), QString());
    EXPECT_TRUE(strProblem.contains("open to other users")) << strProblem.toStdString();
}

// Depends on the real environment: the default names end in the title plus ".lock" and ".socket",
// and a folder always comes before them, never the root.
TEST(InstanceGuardDefaultsTest, NamedAfterTheTitle) {
    CLocalInstanceGuard guard;
    EXPECT_TRUE(guard.LockPath().endsWith("/Vantro Roamdock.lock"));
    EXPECT_TRUE(guard.SocketPath().endsWith("/Vantro Roamdock.socket"));
    EXPECT_FALSE(guard.LockPath().startsWith("/Vantro"));
}

} // namespace
