// My Storage against the real parts: a Samba server in a device namespace sharing on two addresses
// (10.213.47.21 and 10.213.47.210), GVfs in the host namespace on a private session bus, the shares
// mounted with `gio mount`. Releasing the device at .21 must leave the server at .210 alone. A kernel
// CIFS case runs where the kernel has CIFS and skips otherwise. Two more addresses of the device have
// no server: one refuses port 445, the other drops its SYNs (nft), and neither gets a file manager.
// Root only (namespaces).
#include "app/storage_action.h"

#include "platform/command_runner.h"
#include "platform/mount_table.h"
#include "platform/storage_probe.h"
#include "tests/support/netns.h"
#include "tests/support/recording_url_opener.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Addresses no real server of this machine is likely to have: the kernel case acts on the
// machine's own mount table.
constexpr char kDevice[] = "10.213.47.21";
constexpr char kNeighbour[] = "10.213.47.210";
// Addresses of the device that smbd does not listen on.
constexpr char kRefusing[] = "10.213.47.22";
constexpr char kDropping[] = "10.213.47.23";

bool HasProgram(const char* pszName) {
    return RunCommand({"sh", "-c", std::string("command -v ") + pszName}) == 0;
}

/// Waits, with a generous deadline, until `fnDone` holds.
bool WaitUntil(const std::function<bool()>& fnDone) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fnDone())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return fnDone();
}

/// Sets an environment variable for the test's life and puts the old value back.
class CScopedVariable {
public:
    CScopedVariable(const char* pszName, const QByteArray& value)
        : m_pszName(pszName), m_old(qgetenv(pszName)) {
        qputenv(pszName, value);
    }
    ~CScopedVariable() {
        if (m_old.isNull())
            qunsetenv(m_pszName);
        else
            qputenv(m_pszName, m_old);
    }

private:
    const char* m_pszName;
    QByteArray m_old;
};

class StorageSambaTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string strWhy;
        if (!NetnsAvailable(strWhy))
            GTEST_SKIP() << "needs private network namespaces: " << strWhy;
        for (const char* pszProgram : {"smbd", "gio", "dbus-daemon"}) {
            if (!HasProgram(pszProgram))
                GTEST_SKIP() << pszProgram
                             << " is not installed (packages samba, libglib2.0-bin, dbus-daemon)";
        }
        if (!QFile::exists(QStringLiteral("/usr/libexec/gvfsd-smb")))
            GTEST_SKIP() << "GVfs's SMB backend is not installed (packages gvfs-daemons, gvfs-backends)";
        ASSERT_TRUE(m_dir.isValid());
        // smbd maps guests to nobody, who must reach the shared folders.
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);

        m_pNetwork = std::make_unique<CTestNetwork>("smb");
        const int nLink = m_pNetwork->AddLink("10.213.47.5/24");
        ASSERT_GE(nLink, 0) << m_pNetwork->Error();
        m_strDevice = m_pNetwork->AddDevice(nLink, std::string(kDevice) + "/24");
        ASSERT_FALSE(m_strDevice.empty()) << m_pNetwork->Error();
        for (const char* pszAddress : {kNeighbour, kRefusing, kDropping}) {
            ASSERT_EQ(RunCommand({"ip", "-n", m_strDevice, "addr", "add", std::string(pszAddress) + "/24",
                                  "dev", "eth0"}),
                      0);
        }

        StartSamba();
        StartSessionBus();
        ASSERT_TRUE(m_pNetwork->EnterHost()) << m_pNetwork->Error();
        m_bEntered = true;
    }

    void TearDown() override {
        if (m_bEntered)
            m_pNetwork->LeaveHost();
        // Every process started in the two namespaces goes (smbd's children, the bus, gvfsd and its
        // backends), then the kernel mounts, then the namespaces.
        if (m_pNetwork) {
            for (const std::string& strNamespace : {m_pNetwork->HostNamespace(), m_strDevice})
                KillNamespace(strNamespace);
        }
        m_smbd.Stop();
        m_bus.Stop();
        for (const std::string& strPoint : m_vecKernelMounts)
            RunCommand({"umount", "-l", strPoint});
        m_pNetwork.reset();
    }

    static void KillNamespace(const std::string& strNamespace) {
        if (strNamespace.empty())
            return;
        std::string strPids;
        RunCommand({"ip", "netns", "pids", strNamespace}, &strPids);
        size_t nPos = 0;
        while (nPos < strPids.size()) {
            const size_t nEnd = strPids.find('\n', nPos);
            const std::string strPid =
                strPids.substr(nPos, nEnd == std::string::npos ? std::string::npos : nEnd - nPos);
            if (!strPid.empty() && strPid.find_first_not_of("0123456789") == std::string::npos)
                ::kill(std::stoi(strPid), SIGKILL);
            nPos = nEnd == std::string::npos ? strPids.size() : nEnd + 1;
        }
    }

    QString Path(const char* pszName) const { return m_dir.filePath(QString::fromLatin1(pszName)); }

    void StartSamba() {
        for (const char* pszDir : {"share", "media", "priv", "lock", "state", "cache", "pid"})
            ASSERT_TRUE(QDir().mkpath(Path(pszDir)));
        for (const char* pszShare : {"share", "media"}) {
            ::chmod(QFile::encodeName(Path(pszShare)).constData(), 0777);
            QFile file(Path(pszShare) + "/readme.txt");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("shared\n");
        }
        QFile conf(Path("smb.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("[global]\n"
                                  "server role = standalone server\n"
                                  "interfaces = %1 %2\n"
                                  "bind interfaces only = yes\n"
                                  "smb ports = 445\n"
                                  "disable netbios = yes\n"
                                  "private dir = %3/priv\n"
                                  "lock directory = %3/lock\n"
                                  "state directory = %3/state\n"
                                  "cache directory = %3/cache\n"
                                  "pid directory = %3/pid\n"
                                  "ncalrpc dir = %3/lock/ncalrpc\n"
                                  "log file = %3/smbd.log\n"
                                  "load printers = no\n"
                                  "printing = bsd\n"
                                  "printcap name = /dev/null\n"
                                  "disable spoolss = yes\n"
                                  "map to guest = Bad User\n"
                                  "guest account = nobody\n"
                                  "[share]\npath = %3/share\nguest ok = yes\nread only = no\n"
                                  "[media]\npath = %3/media\nguest ok = yes\nread only = no\n")
                       .arg(QString::fromLatin1(kDevice), QString::fromLatin1(kNeighbour), m_dir.path())
                       .toUtf8());
        conf.close();
        m_smbd = m_pNetwork->Start(m_strDevice, {"smbd", "--foreground", "--no-process-group", "-s",
                                                 Path("smb.conf").toStdString(), "--debug-stdout", "-d1"});
        ASSERT_TRUE(m_smbd.Running());
    }

    void StartSessionBus() {
        const QString strRuntime = Path("run");
        ASSERT_TRUE(QDir().mkpath(strRuntime));
        ::chmod(QFile::encodeName(strRuntime).constData(), 0700);
        const std::string strAddress = "unix:path=" + Path("bus").toStdString();
        // GVfs is started by the bus on demand, so it lives in the host namespace and sees this environment.
        m_bus = m_pNetwork->Start(m_pNetwork->HostNamespace(),
                                  {"env", "XDG_RUNTIME_DIR=" + strRuntime.toStdString(),
                                   "HOME=" + m_dir.path().toStdString(), "dbus-daemon", "--session",
                                   "--nofork", "--print-address", "--address=" + strAddress});
        ASSERT_TRUE(m_bus.WaitForLine("unix:path=", 20s)) << m_bus.Output();
        m_pBusVariable = std::make_unique<CScopedVariable>("DBUS_SESSION_BUS_ADDRESS",
                                                           QByteArray::fromStdString(strAddress));
        m_pRuntimeVariable =
            std::make_unique<CScopedVariable>("XDG_RUNTIME_DIR", QFile::encodeName(strRuntime));
    }

    /// `gio mount` as a guest, retried while smbd is still coming up.
    void GioMount(const std::string& strUri) {
        std::string strOutput;
        const bool bMounted = WaitUntil([&] {
            return RunCommand({"timeout", "30", "gio", "mount", "-a", strUri}, &strOutput) == 0;
        });
        ASSERT_TRUE(bMounted) << strUri << ": " << strOutput;
    }

    QStringList GioLocations() {
        std::string strOutput;
        if (RunCommand({"timeout", "30", "gio", "mount", "-l"}, &strOutput) != 0)
            return {QStringLiteral("(gio mount -l failed)")};
        return ParseGioMountList(QString::fromStdString(strOutput));
    }

    /// The real mount table, runner, probe and GVfs backend folder, a recording opener, failures
    /// collected.
    StorageServices Services() {
        StorageServices services;
        services.pMounts = &m_mounts;
        services.pRunner = &m_runner;
        services.pOpener = &m_opener;
        services.pProbe = std::make_shared<CSocketStorageProbe>();
        services.strGvfsMountsDir = QString::fromLatin1(kGvfsMountsDir);
        services.fnSleep = [](int nMs) { std::this_thread::sleep_for(std::chrono::milliseconds(nMs)); };
        services.fnNotice = [this](const NoticeText& notice) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_notices << notice.ToolTip();
        };
        return services;
    }

    QStringList Notices() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_notices;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CTestNetwork> m_pNetwork;
    std::string m_strDevice;
    bool m_bEntered = false;
    CNetnsProcess m_smbd;
    CNetnsProcess m_bus;
    std::unique_ptr<CScopedVariable> m_pBusVariable;
    std::unique_ptr<CScopedVariable> m_pRuntimeVariable;
    std::vector<std::string> m_vecKernelMounts;
    CProcessCommandRunner m_runner;
    CLinuxMountTable m_mounts{m_runner};
    CRecordingUrlOpener m_opener;
    std::mutex m_lock;
    QStringList m_notices;
};

TEST_F(StorageSambaTest, GvfsMountsOfTheDeviceGoThoseOfTheNeighbourStay) {
    const std::string strDevice = std::string("smb://") + kDevice;
    const std::string strNeighbour = std::string("smb://") + kNeighbour;
    GioMount(strDevice + "/share/");
    GioMount(strDevice + "/media/");
    GioMount(strNeighbour + "/share/");
    const QStringList listBefore = GioLocations();
    ASSERT_EQ(listBefore.size(), 3) << listBefore.join(", ").toStdString();

    OpenDeviceStorage(QString::fromLatin1(kDevice), Services());

    const QString strDevicePrefix = QString::fromStdString(strDevice) + "/";
    const bool bReleased = WaitUntil([&] {
        const QStringList list = GioLocations();
        return std::none_of(list.begin(), list.end(),
                            [&](const QString& s) { return s.startsWith(strDevicePrefix); });
    });
    const QStringList listAfter = GioLocations();
    EXPECT_TRUE(bReleased) << listAfter.join(", ").toStdString();
    EXPECT_EQ(listAfter, QStringList{QString::fromStdString(strNeighbour) + "/share/"});
    ASSERT_TRUE(WaitUntil([&] { return !m_opener.Urls().isEmpty(); }));
    EXPECT_EQ(m_opener.Urls(), QStringList{strDevicePrefix});
    EXPECT_TRUE(Notices().isEmpty()) << Notices().join("; ").toStdString();
}

TEST_F(StorageSambaTest, KernelCifsMountsOfTheDeviceGoThoseOfTheNeighbourStay) {
    const std::vector<std::pair<std::string, std::string>> vecMounts = {
        {std::string("//") + kDevice + "/share", Path("k21").toStdString()},
        {std::string("//") + kNeighbour + "/share", Path("k210").toStdString()},
    };
    // Kernel mounts live in the machine's mount table: never touch one this test did not make.
    for (const KernelMount& existing : m_mounts.KernelSmbMounts()) {
        const QString strHost = CifsSourceHost(existing.strSource);
        if (strHost == QLatin1String(kDevice) || strHost == QLatin1String(kNeighbour))
            GTEST_SKIP() << "this machine already mounts " << existing.strSource.toStdString();
    }
    for (const auto& mount : vecMounts) {
        // Named copies: a lambda cannot capture structured bindings before C++20.
        const std::string& strSource = mount.first;
        const std::string& strPoint = mount.second;
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(strPoint)));
        std::string strOutput;
        // Retried while smbd is still coming up; a kernel without CIFS says so at once.
        int nStatus = -1;
        WaitUntil([&] {
            nStatus = RunCommand(
                {"timeout", "30", "mount", "-t", "cifs", strSource, strPoint, "-o", "guest,vers=3.0"},
                &strOutput);
            return nStatus == 0 || strOutput.find("not supported") != std::string::npos ||
                   strOutput.find("No such device") != std::string::npos;
        });
        if (nStatus != 0 && (strOutput.find("not supported") != std::string::npos ||
                             strOutput.find("No such device") != std::string::npos))
            GTEST_SKIP() << "this kernel cannot mount CIFS here: " << strOutput;
        ASSERT_EQ(nStatus, 0) << strOutput;
        m_vecKernelMounts.push_back(strPoint);
    }

    OpenDeviceStorage(QString::fromLatin1(kDevice), Services());

    const auto sources = [this] {
        QStringList list;
        for (const KernelMount& mount : m_mounts.KernelSmbMounts())
            list << mount.strSource;
        return list;
    };
    EXPECT_TRUE(WaitUntil([&] { return sources().size() == 1; })) << sources().join(", ").toStdString();
    EXPECT_EQ(sources(), QStringList{QString::fromStdString(vecMounts[1].first)});
    EXPECT_TRUE(Notices().isEmpty()) << Notices().join("; ").toStdString();
}

struct SilentStorageCase {
    const char* pszName;
    const char* pszAddress;
    bool bDropSyn; ///< an nft rule in the device drops SYNs to port 445 instead of refusing them
    const char* pszReason;
};

class StorageSambaSilentTest : public StorageSambaTest,
                               public ::testing::WithParamInterface<SilentStorageCase> {};

TEST_P(StorageSambaSilentTest, ASilentAddressGetsNoFileManager) {
    const SilentStorageCase& c = GetParam();
    if (c.bDropSyn) {
        if (!HasProgram("nft"))
            GTEST_SKIP() << "nft is not installed (package nftables)";
        const std::string strRules = std::string("table inet rdtest { chain input { type filter hook input "
                                                 "priority 0; policy accept; ip daddr ") +
                                     c.pszAddress + " tcp dport 445 drop; }; }";
        std::string strOutput;
        ASSERT_EQ(RunCommand({"ip", "netns", "exec", m_strDevice, "nft", strRules}, &strOutput), 0)
            << strOutput;
    }
    // The device's own share still mounts: the server runs, only this address has none.
    GioMount(std::string("smb://") + kDevice + "/share/");
    OpenDeviceStorage(QString::fromLatin1(c.pszAddress), Services());

    EXPECT_TRUE(m_opener.Urls().isEmpty()) << m_opener.Urls().join(", ").toStdString();
    const QStringList listNotices = Notices();
    ASSERT_EQ(listNotices.size(), 1) << listNotices.join("; ").toStdString();
    EXPECT_EQ(listNotices[0], QStringLiteral("The storage of %1 is not answering. Is a drive inserted?\n"
                                             "No connection to %1 port 445: %2.")
                                  .arg(QString::fromLatin1(c.pszAddress), QString::fromLatin1(c.pszReason)));
    // The device's other address kept its mount: only the silent address was released.
    EXPECT_EQ(GioLocations(),
              QStringList{QStringLiteral("smb://%1/share/").arg(QString::fromLatin1(kDevice))});
}

INSTANTIATE_TEST_SUITE_P(
    Table, StorageSambaSilentTest,
    ::testing::Values(SilentStorageCase{"Refused", kRefusing, false, "Connection refused"},
                      SilentStorageCase{"SynDropped", kDropping, true, "Connection timed out"}),
    [](const ::testing::TestParamInfo<SilentStorageCase>& paramInfo) { return paramInfo.param.pszName; });

} // namespace
