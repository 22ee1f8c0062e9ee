// The watcher's news over a private session bus, told to the fake notification server: a new
// device with its actions, a move that replaces the device's notification, a departure told only
// after the grace period and only for a device with "notify me", and once in the log why nothing
// can be told. The clock is the test's own; no network is used (the search is a counter).

#include "app/device_watcher.h"
#include "app/window_memory.h"
#include "platform/desktop_notifier.h"
#include "store/device_store.h"
#include "tests/support/device_records.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/private_session_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

CPrivateBus* const g_pBus = CPrivateBus::Install();

const QString kService = QStringLiteral("org.freedesktop.Notifications");
constexpr qint64 kSecond = 1000;
constexpr qint64 kGraceMs = kDefaultLeftAfterSeconds * kSecond;

DeviceRecord Attic(const char* pszIp = "10.0.0.21") {
    return MakeDeviceRecord({"DEV21", pszIp, "attic", "RD-300", "VANTRO", "3.0.12", ""}, kReportAnswer);
}
DeviceRecord Cellar() {
    return MakeDeviceRecord({"DEV22", "10.0.0.22", "cellar", "RD-300", "VANTRO", "3.0.12", ""},
                            kReportAnswer);
}

/// A watcher with the test's clock, a counting search, a memory file of its own and the system's
/// notifier, on a bus where the fake server is registered unless a test says otherwise.
class WatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (g_pBus->m_strAddress.isEmpty())
            GTEST_SKIP() << "no private bus";
        ASSERT_TRUE(m_dir.isValid());
        m_server = QDBusConnection::connectToBus(g_pBus->m_strAddress, QStringLiteral("fake-server"));
        ASSERT_TRUE(m_server.isConnected());
        ASSERT_TRUE(m_server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_fake,
                                            QDBusConnection::ExportAllSlots));
        if (RegistersService()) {
            ASSERT_TRUE(m_server.registerService(kService));
        }
        m_pNotifier = std::make_unique<CDBusDesktopNotifier>();
        m_watcher.SetClock([this] { return m_nNow; });
        m_watcher.SetSearcher([this] { ++m_nSearches; });
        m_watcher.SetLog([this](const QString& strLine) { m_log << strLine; });
        m_watcher.SetNotifier(m_pNotifier.get());
        m_watcher.OpenMemory(MemoryPath(), [] { return int64_t{1800000000}; });
    }
    void TearDown() override {
        m_watcher.Pause();
        m_server.unregisterService(kService);
        m_server.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-server"));
    }
    virtual bool RegistersService() const { return true; }

    std::string MemoryPath() const { return m_dir.filePath(QStringLiteral("devices.sqlite")).toStdString(); }
    /// "Notify me" as the window's row menu sets it.
    void SetNotifyMe(const DeviceRecord& record) {
        CDeviceMemory memory;
        ASSERT_EQ(memory.Open(MemoryPath()), MemoryState::Ready);
        ASSERT_TRUE(memory.SetNotify(DeviceMemoryKey(record), true));
    }
    void Answer(const DeviceRecord& record) { m_watcher.ApplyChanges({{StoreChange::Added, record}}); }
    void Goodbye(const DeviceRecord& record) { m_watcher.ApplyChanges({{StoreChange::Removed, record}}); }
    /// Moves the clock on and lets the watcher do what is due then.
    void Advance(qint64 nMs) {
        m_nNow += nMs;
        m_watcher.RunDue();
    }
    /// Everything sent so far has reached the server.
    void Settle() {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
        QTest::qWait(50);
    }
    QStringList Summaries() {
        Settle();
        QStringList summaries;
        for (const CFakeNotificationServer::Call& call : m_fake.m_calls)
            summaries << call.strSummary;
        return summaries;
    }
    /// The first search, answered by `devices`, and its end.
    void FirstSearch(std::initializer_list<DeviceRecord> devices) {
        m_watcher.Start();
        for (const DeviceRecord& device : devices)
            Answer(device);
        Advance(WATCH_ANSWER_WINDOW_MS);
    }

    QTemporaryDir m_dir;
    QDBusConnection m_server{QString()};
    CFakeNotificationServer m_fake;
    std::unique_ptr<CDBusDesktopNotifier> m_pNotifier;
    CDeviceWatcher m_watcher;
    qint64 m_nNow = 5000;
    int m_nSearches = 0;
    QStringList m_log;
};

struct NewDeviceCase {
    const char* pszName;
    bool bNotifyNew;
    QStringList summaries;
};

class WatcherNewDeviceTest : public WatcherTest, public testing::WithParamInterface<NewDeviceCase> {};

TEST_P(WatcherNewDeviceTest, ToldOnceWithItsActions) {
    m_watcher.SetNotifyNew(GetParam().bNotifyNew);
    FirstSearch({Attic()});
    // The next search hears it again: no news.
    Advance(kDefaultSearchEveryMinutes * 60 * kSecond);
    Answer(Attic());
    Advance(WATCH_ANSWER_WINDOW_MS);
    EXPECT_EQ(m_nSearches, 2);
    ASSERT_EQ(Summaries(), GetParam().summaries);
    if (m_fake.m_calls.isEmpty())
        return;
    const CFakeNotificationServer::Call& call = m_fake.m_calls.front();
    EXPECT_EQ(call.strBody, QStringLiteral("RD-300"));
    EXPECT_EQ(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Show"),
                                         QStringLiteral("log-in"), QStringLiteral("Log In"),
                                         QStringLiteral("my-storage"), QStringLiteral("My Storage")}));
    EXPECT_EQ(call.hints.value(QStringLiteral("category")).toString(), QStringLiteral("device.added"));
    EXPECT_EQ(call.nReplaces, 0u);
    // The memory holds it whether or not it was told.
    CDeviceMemory memory;
    ASSERT_EQ(memory.Open(MemoryPath()), MemoryState::Ready);
    EXPECT_TRUE(memory.Find(DeviceMemoryKey(Attic())).has_value());
}

const NewDeviceCase kNewDeviceCases[] = {
    {"NotifyNewDevicesOn", true, {QStringLiteral("New router: attic at 10.0.0.21")}},
    {"NotifyNewDevicesOff", false, {}},
};

INSTANTIATE_TEST_SUITE_P(Watcher, WatcherNewDeviceTest, testing::ValuesIn(kNewDeviceCases),
                         [](const testing::TestParamInfo<NewDeviceCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

TEST_F(WatcherTest, AMoveOfANotifyMeDeviceReplacesItsNotification) {
    FirstSearch({Attic(), Cellar()});
    SetNotifyMe(Attic());
    Settle();
    const uint nAtticId = 1; // the server's first id went to the attic's "New router"
    ASSERT_EQ(m_fake.m_calls.size(), 2);
    Advance(kDefaultSearchEveryMinutes * 60 * kSecond);
    Answer(Attic("10.0.0.31"));
    Answer(
        MakeDeviceRecord({"DEV22", "10.0.0.32", "cellar", "RD-300", "VANTRO", "3.0.12", ""}, kReportAnswer));
    Advance(WATCH_ANSWER_WINDOW_MS);
    // The cellar moved too, but nobody asked to hear of it.
    ASSERT_EQ(Summaries(), (QStringList{QStringLiteral("New router: attic at 10.0.0.21"),
                                        QStringLiteral("New router: cellar at 10.0.0.22"),
                                        QStringLiteral("attic moved to 10.0.0.31")}));
    EXPECT_EQ(m_fake.m_calls.last().nReplaces, nAtticId);
}

TEST_F(WatcherTest, LeftOnlyAfterTheGraceAndOnlyForNotifyMe) {
    FirstSearch({Attic(), Cellar()});
    SetNotifyMe(Attic());
    Goodbye(Attic());
    Goodbye(Cellar());
    Advance(kGraceMs - kSecond);
    EXPECT_EQ(Summaries().size(), 2) << "nothing before the grace is over";
    Advance(2 * kSecond);
    Advance(kGraceMs);
    ASSERT_EQ(Summaries(),
              (QStringList{QStringLiteral("New router: attic at 10.0.0.21"),
                           QStringLiteral("New router: cellar at 10.0.0.22"), QStringLiteral("attic left")}));
    const CFakeNotificationServer::Call& left = m_fake.m_calls.last();
    EXPECT_EQ(left.strBody, QStringLiteral("Last seen at 10.0.0.21"));
    EXPECT_EQ(left.hints.value(QStringLiteral("category")).toString(), QStringLiteral("device.removed"));
    EXPECT_EQ(left.nReplaces, 1u) << "the attic's one notification is updated";
    EXPECT_EQ(left.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Show")}));
    // A search ran before the grace ended, so a device that only answers searches had its chance.
    EXPECT_EQ(m_nSearches, 2);
}

TEST_F(WatcherTest, AFlappingDeviceStaysQuietAndItsReturnIsToldAfterItsDeparture) {
    FirstSearch({Attic()});
    SetNotifyMe(Attic());
    // Goodbye and back, again and again, each time within the grace.
    for (int i = 0; i < 4; ++i) {
        Goodbye(Attic());
        Advance(kGraceMs / 2);
        Answer(Attic());
        Advance(kGraceMs / 2);
    }
    EXPECT_EQ(Summaries(), QStringList{QStringLiteral("New router: attic at 10.0.0.21")});
    // Gone for good, then back: both told, on the same notification.
    Goodbye(Attic());
    Advance(kGraceMs);
    Advance(kSecond);
    Answer(Attic());
    ASSERT_EQ(Summaries(),
              (QStringList{QStringLiteral("New router: attic at 10.0.0.21"), QStringLiteral("attic left"),
                           QStringLiteral("attic is back at 10.0.0.21")}));
    EXPECT_EQ(m_fake.m_calls.last().nReplaces, 1u);
}

TEST_F(WatcherTest, ADeviceThatStopsAnsweringLeavesAfterAConfirmingSearch) {
    FirstSearch({Attic()});
    SetNotifyMe(Attic());
    // The periodic search, unanswered.
    Advance(kDefaultSearchEveryMinutes * 60 * kSecond);
    ASSERT_EQ(m_nSearches, 2);
    Advance(WATCH_ANSWER_WINDOW_MS);
    ASSERT_TRUE(m_watcher.NextDueMs().has_value());
    EXPECT_EQ(*m_watcher.NextDueMs(), m_nNow + kGraceMs - WATCH_ANSWER_WINDOW_MS)
        << "the next wake is the confirming search, no tick before it";
    Advance(kGraceMs - WATCH_ANSWER_WINDOW_MS);
    EXPECT_EQ(m_nSearches, 3);
    EXPECT_EQ(Summaries().size(), 1);
    Advance(WATCH_ANSWER_WINDOW_MS);
    EXPECT_EQ(Summaries().last(), QStringLiteral("attic left"));
}

TEST_F(WatcherTest, IdleItWakesOnlyForTheNextSearch) {
    FirstSearch({Attic()});
    const qint64 nSearchAt = m_nNow - WATCH_ANSWER_WINDOW_MS;
    ASSERT_TRUE(m_watcher.NextDueMs().has_value());
    EXPECT_EQ(*m_watcher.NextDueMs(), nSearchAt + kDefaultSearchEveryMinutes * 60 * kSecond);
    // News of the network brings the search forward, once for a burst.
    m_watcher.OnNetworkChanged();
    m_watcher.OnNetworkChanged();
    EXPECT_EQ(*m_watcher.NextDueMs(), m_nNow + WATCH_SETTLE_MS);
    Advance(WATCH_SETTLE_MS);
    EXPECT_EQ(m_nSearches, 2);
    m_watcher.Pause();
    EXPECT_FALSE(m_watcher.NextDueMs().has_value()) << "a paused watcher has nothing due";
}

/// Without a notification service the watcher goes on remembering and says why, once.
class WatcherWithoutServiceTest : public WatcherTest {
protected:
    bool RegistersService() const override { return false; }
};

TEST_F(WatcherWithoutServiceTest, RemembersAndSaysOnceWhyItIsSilent) {
    FirstSearch({Attic(), Cellar()});
    m_watcher.Pause();
    m_watcher.Start();
    ASSERT_EQ(m_log.size(), 1) << m_log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_log.front().contains(QStringLiteral("no notification service")))
        << m_log.front().toStdString();
    CDeviceMemory memory;
    ASSERT_EQ(memory.Open(MemoryPath()), MemoryState::Ready);
    EXPECT_EQ(memory.Load().size(), 2u);
}

/// A notifier that cannot reach any bus, as without a session.
class CUnreachableNotifier : public CDesktopNotifier {
public:
    using CDesktopNotifier::Notify;
    bool Notify(const DesktopNotification&) override { return false; }
};

TEST_F(WatcherTest, WithoutASessionBusItSaysSoOnce) {
    CUnreachableNotifier notifier;
    m_watcher.SetNotifier(&notifier);
    FirstSearch({Attic(), Cellar()});
    ASSERT_EQ(m_log.size(), 1);
    EXPECT_TRUE(m_log.front().contains(QStringLiteral("no session bus")));
}

/// Naming a device is caring about it: "notify me" comes on, and stays as the user sets it after.
TEST_F(WatcherTest, ARenamedDeviceIsNotifiedUnlessTheUserSaysOtherwise) {
    FirstSearch({Attic()});
    CWindowMemory memory;
    memory.Open(MemoryPath(), [] { return int64_t{1800000000}; });
    const std::string strKey = DeviceMemoryKey(Attic());
    ASSERT_NE(memory.Find(strKey), nullptr);
    EXPECT_FALSE(memory.Find(strKey)->bNotify);
    ASSERT_TRUE(memory.Rename(strKey, QStringLiteral("Travel router")));
    EXPECT_TRUE(memory.Find(strKey)->bNotify);
    ASSERT_TRUE(memory.SetNotify(strKey, false));
    ASSERT_TRUE(memory.Rename(strKey, QStringLiteral("Old travel router")));
    EXPECT_FALSE(memory.Find(strKey)->bNotify) << "a second name does not override the user's choice";
    CDeviceMemory stored;
    ASSERT_EQ(stored.Open(MemoryPath()), MemoryState::Ready);
    EXPECT_FALSE(stored.Find(strKey)->bNotify);
}

} // namespace
