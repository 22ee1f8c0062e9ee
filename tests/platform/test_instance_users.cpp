// One copy per user without XDG_RUNTIME_DIR, with two unprivileged users sharing one temporary
// folder: neither can take or block the other's lock, and a later start of the same user still
// raises the first. Runs the guard as those users through setpriv (root only).
#include "platform/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr uid_t kUserA = 61431;
constexpr uid_t kUserB = 61432;

/// The probe run as `nUid` with a home of its own, the shared temporary folder and no runtime folder.
class CProbe {
public:
    CProbe(const QString& strProbe, uid_t nUid, const QString& strHome, const QString& strTmp) {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        const QString strId = QString::number(nUid);
        m_process.start(QStringLiteral("setpriv"),
                        {"--reuid=" + strId, "--regid=" + strId, "--clear-groups", "--inh-caps=-all", "env",
                         "-i", "PATH=/usr/bin:/bin", "HOME=" + strHome, "TMPDIR=" + strTmp, strProbe});
    }
    ~CProbe() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    /// The next line of output, empty when none came within a generous wait.
    QString Line() {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(20000))
                return QString();
        }
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    /// Exit code once it ended by itself, -1 otherwise.
    int ExitCode() {
        if (!m_process.waitForFinished(20000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

private:
    QProcess m_process;
};

class InstanceUsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run the guard as two other users through setpriv";
        if (QStandardPathsExecutable("setpriv").isEmpty())
            GTEST_SKIP() << "setpriv (util-linux) is not installed";
        ASSERT_TRUE(m_base.isValid());
        // The probe must be reachable by the unprivileged users.
        ::chmod(QFile::encodeName(m_base.path()).constData(), 0755);
        m_strTmp = m_base.filePath("tmp");
        ASSERT_TRUE(QDir().mkpath(m_strTmp));
        ::chmod(QFile::encodeName(m_strTmp).constData(), 01777);
        // A copy in a folder every user may enter; the build tree may not be.
        m_strProbe = m_base.filePath("instance_probe");
        ASSERT_TRUE(QFile::copy(QStringLiteral(INSTANCE_PROBE), m_strProbe));
        m_strHomeA = MakeHome("a", kUserA);
        m_strHomeB = MakeHome("b", kUserB);
    }

    static QString QStandardPathsExecutable(const char* pszName) {
        for (const char* pszDir : {"/usr/bin/", "/bin/", "/usr/sbin/"}) {
            const QString strPath = QString::fromLatin1(pszDir) + QString::fromLatin1(pszName);
            if (QFile::exists(strPath))
                return strPath;
        }
        return QString();
    }

    QString MakeHome(const char* pszName, uid_t nUid) {
        const QString strHome = m_base.filePath(QString::fromLatin1(pszName));
        EXPECT_TRUE(QDir().mkpath(strHome));
        const QByteArray path = QFile::encodeName(strHome);
        EXPECT_EQ(::chown(path.constData(), nUid, nUid), 0);
        EXPECT_EQ(::chmod(path.constData(), 0700), 0);
        return strHome;
    }

    /// Files and folders user B leaves in the shared temporary folder where a lock used to live.
    void SquatSharedTemp() {
        const QString strLock = m_strTmp + "/Vantro Roamdock.lock";
        QFile lock(strLock);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(::getpid()) + "\nroamdock\n\n");
        lock.close();
        for (const QString& strPath : {strLock}) {
            ASSERT_EQ(::chown(QFile::encodeName(strPath).constData(), kUserB, kUserB), 0);
        }
        for (const char* pszDir : {"runtime-a", "roamdock-61431", "Vantro Roamdock.socket"}) {
            const QString strDir = m_strTmp + "/" + QString::fromLatin1(pszDir);
            ASSERT_TRUE(QDir().mkpath(strDir));
            ASSERT_EQ(::chown(QFile::encodeName(strDir).constData(), kUserB, kUserB), 0);
            ::chmod(QFile::encodeName(strDir).constData(), 0777);
        }
    }

    QTemporaryDir m_base;
    QString m_strTmp;
    QString m_strProbe;
    QString m_strHomeA;
    QString m_strHomeB;
};

TEST_F(InstanceUsersTest, EachUserRunsOneCopyWhateverTheOtherLeftInTheSharedTemp) {
    SquatSharedTemp();
    CProbe firstA(m_strProbe, kUserA, m_strHomeA, m_strTmp);
    const QString strFirstA = firstA.Line();
    EXPECT_EQ(strFirstA, "start 0 " + m_strHomeA + "/.cache/roamdock/Vantro Roamdock.lock");
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(m_strHomeA + "/.cache/roamdock").constData(), &info), 0);
    EXPECT_EQ(info.st_uid, kUserA);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // The other user runs a copy of its own at the same time.
    CProbe firstB(m_strProbe, kUserB, m_strHomeB, m_strTmp);
    EXPECT_EQ(firstB.Line(), "start 0 " + m_strHomeB + "/.cache/roamdock/Vantro Roamdock.lock");

    // A's second start reaches A's first copy, and only it.
    CProbe secondA(m_strProbe, kUserA, m_strHomeA, m_strTmp);
    EXPECT_EQ(secondA.Line().left(8), "start 1 ");
    EXPECT_EQ(secondA.ExitCode(), 1);
    EXPECT_EQ(firstA.Line(), "raised");
}

struct FolderCase {
    const char* pszName;
    uid_t nOwner; ///< 0: user A
    int nMode;
    const char* pszProblem;
};

class InstanceFolderTest : public InstanceUsersTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(InstanceFolderTest, AFolderNotPrivateToTheUserStopsTheStartWithAReason) {
    const QString strFolder = m_strHomeA + "/.cache/roamdock";
    ASSERT_TRUE(QDir().mkpath(strFolder));
    const QByteArray path = QFile::encodeName(strFolder);
    const uid_t nOwner = GetParam().nOwner ? GetParam().nOwner : kUserA;
    ASSERT_EQ(::chown(QFile::encodeName(m_strHomeA + "/.cache").constData(), kUserA, kUserA), 0);
    ASSERT_EQ(::chown(path.constData(), nOwner, nOwner), 0);
    ASSERT_EQ(::chmod(path.constData(), static_cast<mode_t>(GetParam().nMode)), 0);
    CProbe probe(m_strProbe, kUserA, m_strHomeA, m_strTmp);
    const QString strLine = probe.Line();
    EXPECT_TRUE(strLine.startsWith("start 2 " + strFolder)) << strLine.toStdString();
    EXPECT_TRUE(strLine.contains(QString::fromLatin1(GetParam().pszProblem))) << strLine.toStdString();
    EXPECT_EQ(probe.ExitCode(), 2);
}

const FolderCase kFolderCases[] = {
    {"OwnedByAnotherUser", kUserB, 0700, "belongs to another user"},
    {"OpenToOthers", 0, 0755, "open to other users"},
    {"WritableByGroup", 0, 0770, "open to other users"},
};

INSTANTIATE_TEST_SUITE_P(Folders, InstanceFolderTest, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

} // namespace
