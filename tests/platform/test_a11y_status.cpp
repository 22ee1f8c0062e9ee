// The session's accessibility status as the window follows it, over a real, private D-Bus session
// bus with a fake org.a11y.Bus (the desktop's accessibility bus launcher) registered on it.

#include "platform/a11y_bridge.h"
#include "platform/a11y_status.h"
#include "tests/support/private_session_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kStatus = QStringLiteral("org.a11y.Status");

/// The launcher's status object: two properties, read through org.freedesktop.DBus.Properties.
class CFakeA11yStatus : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool IsEnabled MEMBER m_bIsEnabled)
    Q_PROPERTY(bool ScreenReaderEnabled MEMBER m_bScreenReaderEnabled)
public:
    bool m_bIsEnabled = false;
    bool m_bScreenReaderEnabled = false;
};

CPrivateBus* const g_pBus = CPrivateBus::Install();

class AccessibilityStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (g_pBus->m_strAddress.isEmpty())
            GTEST_SKIP() << "no private bus";
        m_launcher = QDBusConnection::connectToBus(g_pBus->m_strAddress, QStringLiteral("fake-launcher"));
        ASSERT_TRUE(m_launcher.isConnected());
        // The launcher answers from a thread of its own, as from another process: the watcher's
        // first read blocks the thread it runs on.
        m_launcherThread.start();
        m_fake.moveToThread(&m_launcherThread);
        ASSERT_TRUE(m_launcher.registerObject(kPath, &m_fake, QDBusConnection::ExportAllProperties));
    }
    void TearDown() override {
        m_pStatus.reset();
        m_launcher.unregisterService(kService);
        m_launcher.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-launcher"));
        m_launcherThread.quit();
        m_launcherThread.wait();
    }

    /// The watcher, made now; its signals recorded from the start.
    void Watch() {
        m_pStatus = std::make_unique<CDBusAccessibilityStatus>(QDBusConnection::sessionBus());
        m_pSpy = std::make_unique<QSignalSpy>(m_pStatus.get(), &CAccessibilityStatus::changed);
    }
    /// Sets the properties and tells the bus, as the launcher does when a reader starts or stops.
    void Change(const QVariantMap& properties, const QString& strInterface = kStatus) {
        for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
            m_fake.setProperty(it.key().toLatin1().constData(), it.value());
        QDBusMessage signal = QDBusMessage::createSignal(
            kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        signal << strInterface << properties << QStringList();
        ASSERT_TRUE(m_launcher.send(signal));
    }
    /// Waits for the watcher's next change and returns its value.
    bool NextChange(int nSeen) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_pSpy->count() > nSeen; }, 10000)) << "no change heard";
        return m_pSpy->count() > nSeen && m_pSpy->at(nSeen).at(0).toBool();
    }
    /// Lets every message sent so far arrive, so that a change that should not come would have come.
    void Settle() {
        const QDBusMessage reply = m_launcher.call(QDBusMessage::createMethodCall(
            QDBusConnection::sessionBus().baseService(), QStringLiteral("/"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        QTest::qWait(100);
    }

    QDBusConnection m_launcher{QString()};
    QThread m_launcherThread;
    CFakeA11yStatus m_fake;
    std::unique_ptr<CDBusAccessibilityStatus> m_pStatus;
    std::unique_ptr<QSignalSpy> m_pSpy;
};

struct StartCase {
    const char* pszName;
    bool bServiceRuns;
    bool bIsEnabled;
    bool bScreenReaderEnabled;
    bool bOn;
};

const StartCase kStartCases[] = {
    {"NoLauncher", false, true, true, false},          {"NothingEnabled", true, false, false, false},
    {"AccessibilityEnabled", true, true, false, true}, {"ScreenReaderEnabled", true, false, true, true},
    {"BothEnabled", true, true, true, true},
};

class AccessibilityStatusStartTest : public AccessibilityStatusTest,
                                     public ::testing::WithParamInterface<StartCase> {};

TEST_P(AccessibilityStatusStartTest, TheStateIsReadBeforeTheConstructorReturns) {
    const StartCase& c = GetParam();
    m_fake.m_bIsEnabled = c.bIsEnabled;
    m_fake.m_bScreenReaderEnabled = c.bScreenReaderEnabled;
    if (c.bServiceRuns) {
        ASSERT_TRUE(m_launcher.registerService(kService));
    }
    Watch();
    EXPECT_EQ(m_pStatus->IsOn(), c.bOn);
    Settle();
    EXPECT_EQ(m_pSpy->count(), 0) << "the start's state is no change";
}

INSTANTIATE_TEST_SUITE_P(Start, AccessibilityStatusStartTest, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& paramInfo) {
                             return std::string(paramInfo.param.pszName);
                         });

TEST_F(AccessibilityStatusTest, FollowsEachPropertyChange) {
    ASSERT_TRUE(m_launcher.registerService(kService));
    Watch();
    ASSERT_FALSE(m_pStatus->IsOn());

    // A reader starts: the launcher turns accessibility on.
    Change({{QStringLiteral("IsEnabled"), true}});
    EXPECT_TRUE(NextChange(0));
    EXPECT_TRUE(m_pStatus->IsOn());
    // Either property keeps it on; no change is told while it stays on.
    Change({{QStringLiteral("ScreenReaderEnabled"), true}});
    Change({{QStringLiteral("IsEnabled"), false}});
    Settle();
    EXPECT_EQ(m_pSpy->count(), 1);
    EXPECT_TRUE(m_pStatus->IsOn());
    // Another interface's properties are not the status.
    Change({{QStringLiteral("ScreenReaderEnabled"), false}}, QStringLiteral("org.example.Other"));
    Settle();
    EXPECT_EQ(m_pSpy->count(), 1);
    // The reader stops.
    Change({{QStringLiteral("ScreenReaderEnabled"), false}});
    EXPECT_FALSE(NextChange(1));
    EXPECT_FALSE(m_pStatus->IsOn());
    // It starts again.
    Change({{QStringLiteral("ScreenReaderEnabled"), true}});
    EXPECT_TRUE(NextChange(2));
}

TEST_F(AccessibilityStatusTest, AnInvalidatedPropertyIsReadAgain) {
    ASSERT_TRUE(m_launcher.registerService(kService));
    Watch();
    m_fake.m_bIsEnabled = true;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << kStatus << QVariantMap() << QStringList{QStringLiteral("IsEnabled")};
    ASSERT_TRUE(m_launcher.send(signal));
    EXPECT_TRUE(NextChange(0));
}

TEST_F(AccessibilityStatusTest, ALauncherThatLeavesAndComesBackIsReadAnew) {
    m_fake.m_bIsEnabled = true;
    ASSERT_TRUE(m_launcher.registerService(kService));
    Watch();
    ASSERT_TRUE(m_pStatus->IsOn());

    // Gone: nothing asks for accessibility any more.
    ASSERT_TRUE(m_launcher.unregisterService(kService));
    EXPECT_FALSE(NextChange(0));
    EXPECT_FALSE(m_pStatus->IsOn());

    // Back, still enabled (a restarted launcher): on again without any PropertiesChanged.
    ASSERT_TRUE(m_launcher.registerService(kService));
    EXPECT_TRUE(NextChange(1));

    // Gone and back with nothing enabled: off, and it stays off.
    m_fake.m_bIsEnabled = false;
    ASSERT_TRUE(m_launcher.unregisterService(kService));
    EXPECT_FALSE(NextChange(2));
    ASSERT_TRUE(m_launcher.registerService(kService));
    Settle();
    EXPECT_EQ(m_pSpy->count(), 3);
    EXPECT_FALSE(m_pStatus->IsOn());
}

TEST_F(AccessibilityStatusTest, ALauncherThatAppearsLaterIsRead) {
    m_fake.m_bScreenReaderEnabled = true;
    Watch();
    ASSERT_FALSE(m_pStatus->IsOn());
    ASSERT_TRUE(m_launcher.registerService(kService));
    EXPECT_TRUE(NextChange(0));
}

/// Whether a child started now would see `pszName` in its environment.
bool ChildSees(const char* pszName) {
    const std::string strPrefix = std::string(pszName) + "=";
    const std::vector<char*> vecEnv = CAccessibilityBridge::ChildEnvironment();
    EXPECT_EQ(vecEnv.back(), nullptr) << "the list ends with a null pointer";
    for (const char* pszEntry : vecEnv) {
        if (pszEntry && std::string(pszEntry).rfind(strPrefix, 0) == 0)
            return true;
    }
    return false;
}

TEST(AccessibilityBridgeTest, TheBridgeIsForcedOnlyWhenTheUserDidNotChooseAndNeverForChildren) {
    const char* const pszAlwaysOn = "QT_LINUX_ACCESSIBILITY_ALWAYS_ON";
    // The user's own choice stands, for this process and the programs it starts.
    qputenv(pszAlwaysOn, "1");
    EXPECT_FALSE(CAccessibilityBridge::ConnectAlways());
    EXPECT_TRUE(ChildSees(pszAlwaysOn));
    // Unset: set for this process's Qt, and following the status is ours; children never get it.
    qunsetenv(pszAlwaysOn);
    EXPECT_TRUE(CAccessibilityBridge::ConnectAlways());
    EXPECT_TRUE(qEnvironmentVariableIsSet(pszAlwaysOn));
    EXPECT_FALSE(ChildSees(pszAlwaysOn));
    EXPECT_TRUE(ChildSees("PATH"));
    qunsetenv(pszAlwaysOn);
    // A bus given by address is Qt's always; nothing is forced or followed.
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent");
    EXPECT_FALSE(CAccessibilityBridge::ConnectAlways());
    EXPECT_FALSE(qEnvironmentVariableIsSet(pszAlwaysOn));
    qunsetenv("AT_SPI_BUS_ADDRESS");
}

} // namespace

#include "test_a11y_status.moc"
