// Desktop notifications over a real, private D-Bus session bus: a dbus-daemon started for this
// test with a small fake notification service registered on it.

#include "platform/desktop_notifier.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/private_session_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

// One private bus serves the whole test binary and is created during static initialization, before
// any test runs. Every fixture treats an empty address as "no bus" and skips. The tests expect
// QDBusConnection::sessionBus() to reach this same bus, because they check on sessionBus for a
// name that m_server registers.
CPrivateBus* const g_pBus = CPrivateBus::Install();

// The fixture gives each test two connections to the bus. m_server stands in for the notification
// daemon and exports m_fake at the standard object path. It claims the well-known name only where
// a test calls registerService, so a test can start with no notification service on the bus at
// all.
class DesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (g_pBus->m_strAddress.isEmpty())
            GTEST_SKIP() << "no private bus";
        // The connection gets a name so that TearDown can drop it by that name. It is a connection
        // of its own, separate from sessionBus(), so the notifier's calls really travel through
        // the daemon instead of being handled inside one connection.
        m_server = QDBusConnection::connectToBus(g_pBus->m_strAddress, QStringLiteral("fake-server"));
        ASSERT_TRUE(m_server.isConnected());
        // ExportAllSlots turns every slot of the fake into a D-Bus method at this path; this is
        // how the fake records the incoming Notify calls.
        ASSERT_TRUE(m_server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_fake,
                                            QDBusConnection::ExportAllSlots));
    }
    void TearDown() override {
        // The well-known name is released before the connection closes. This frees it for the next
        // test's fake and for dunst in RealNotificationServerTest, which waits until the name is
        // free.
        m_server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_server.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-server"));
    }
    /// A round trip on the sender's connection: everything it sent before has been routed.
    void RoundTrip() {
        // GetId is answered by the bus daemon itself, so the call needs no notification service.
        // The call is synchronous, and a failed ASSERT here only leaves RoundTrip, not the calling
        // test.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    }

    // Built with an empty name, this is an unconnected placeholder until SetUp assigns the real
    // connection.
    QDBusConnection m_server{QString()};
    CFakeNotificationServer m_fake;
    // Members are destroyed in reverse order: the notifier goes first, then the fake it may still
    // be talking to, then the connection.
    CDBusDesktopNotifier m_notifier;
};

TEST_F(DesktopNotifierTest, TheServiceReceivesSummaryAndPlainBody) {
    ASSERT_TRUE(m_server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(
        m_notifier.Notify(QStringLiteral("Device found"), QStringLiteral("<b>nas</b> & co at 10.0.0.21")));
    // qWaitFor keeps the event loop running. That is what lets m_server dispatch the incoming call
    // to the fake's slot on this thread. The wait gives up after 10 s.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_fake.m_calls.size() == 1; }, 10000));
    const CFakeNotificationServer::Call& call = m_fake.m_calls.front();
    EXPECT_EQ(call.strApp, QStringLiteral("Vantro Roamdock"));
    // Under the Desktop Notifications specification, a replaces id of 0 asks for a new
    // notification rather than an update of an existing one.
    EXPECT_EQ(call.nReplaces, 0u);
    EXPECT_EQ(call.strSummary, QStringLiteral("Device found"));
    // Device text is never markup for a server that reads bodies as markup.
    EXPECT_EQ(call.strBody, QStringLiteral("&lt;b&gt;nas&lt;/b&gt; &amp; co at 10.0.0.21"));
    // Under the same specification, a timeout of -1 leaves the display time to the server.
    EXPECT_EQ(call.nTimeout, -1);
    EXPECT_EQ(call.strIcon, QStringLiteral("roamdock"));
    EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("roamdock"));
    EXPECT_TRUE(call.actions.isEmpty());
}

TEST_F(DesktopNotifierTest, WithoutAServiceNothingHappensAndNothingBlocks) {
    // The test is only meaningful if no service owns the name yet; the fixture registers it only
    // on request.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications")));
    EXPECT_TRUE(m_notifier.Notify(QStringLiteral("Device left"), QStringLiteral("nas at 10.0.0.21")));
    // The first call must have passed through the daemon before the name appears. Without this,
    // registering the name right afterwards could still catch the old notification.
    RoundTrip();
    // The service appearing afterwards does not receive the old notification, only new ones.
    ASSERT_TRUE(m_server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    EXPECT_TRUE(m_notifier.Notify(QStringLiteral("Device found"), QStringLiteral("nas at 10.0.0.21")));
    // Exactly one call proves the notification sent while no service existed was dropped and not
    // queued for later.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_fake.m_calls.size() == 1; }, 10000));
    EXPECT_EQ(m_fake.m_calls.front().strSummary, QStringLiteral("Device found"));
}

/// A notification about one device, with its buttons.
DesktopNotification DeviceNotification(const QString& strKey, const QString& strSummary) {
    DesktopNotification notification;
    notification.strSummary = strSummary;
    notification.strBody = QStringLiteral("nas at 10.0.0.21");
    notification.strKey = strKey;
    notification.strCategory = QStringLiteral("device.added");
    // The actions are id and label pairs. "default" is the id the specification uses for
    // activating the notification itself rather than one of its buttons.
    notification.actions = {{QStringLiteral("default"), QStringLiteral("Show")},
                            {QStringLiteral("log-in"), QStringLiteral("Log In")},
                            {QStringLiteral("my-storage"), QStringLiteral("My Storage")}};
    return notification;
}

// This fixture owns the name from the start. It records each handler call as "key|action|token",
// so one string comparison checks all three values.
class DesktopNotifierActionTest : public DesktopNotifierTest {
protected:
    void SetUp() override {
        DesktopNotifierTest::SetUp();
        // GTEST_SKIP in the base SetUp only returns from that function. Without this check the
        // derived SetUp would go on with an unconnected m_server.
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_server.registerService(QStringLiteral("org.freedesktop.Notifications")));
        m_notifier.SetActionHandler(
            [this](const QString& strKey, const QString& strAction, const QString& strToken) {
                // The token is part of the record, so the tests also check that an activation
                // token reached the handler alongside its action.
                m_acted << strKey + QLatin1Char('|') + strAction + QLatin1Char('|') + strToken;
            });
    }
    /// Sends `notification` and waits until the server has it and the notifier has its id.
    void Send(const DesktopNotification& notification) {
        // Counting the calls before sending lets Send wait for exactly one more, however many
        // earlier tests or sends happened.
        const int nBefore = static_cast<int>(m_fake.m_calls.size());
        ASSERT_TRUE(m_notifier.Notify(notification));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_fake.m_calls.size() == nBefore + 1; }, 10000));
        // The answer with the id travels back: a round trip later it has arrived.
        RoundTrip();
        // The round trip proves the request has been routed. The reply that carries the id must
        // still be dispatched to the notifier by the event loop, and this short wait keeps the
        // loop running for that.
        QTest::qWait(50);
    }
    /// The server's signal, as a notification server sends it.
    void Emit(const QString& strSignal, const QVariantList& arguments) {
        // The signal is sent on m_server, the connection that owns the notifications name, just as
        // a real server's signals come from the name owner.
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), strSignal);
        signal.setArguments(arguments);
        ASSERT_TRUE(m_server.send(signal));
    }

    QStringList m_acted;
};

// The ids come from the fake. The test expects the first notification, DEV21's, to get id 1. DEV22
// then gets a fresh notification, and DEV21's second notification carries replaces id 1.
TEST_F(DesktopNotifierActionTest, ButtonsCategoryAndOneNotificationPerDevice) {
    Send(DeviceNotification(QStringLiteral("DEV21"), QStringLiteral("New router")));
    Send(DeviceNotification(QStringLiteral("DEV22"), QStringLiteral("New router")));
    Send(DeviceNotification(QStringLiteral("DEV21"), QStringLiteral("Moved")));
    ASSERT_EQ(m_fake.m_calls.size(), 3);
    const CFakeNotificationServer::Call& first = m_fake.m_calls[0];
    // The specification sends actions as one flat list of alternating id and label. The three
    // pairs therefore become six strings, in order.
    EXPECT_EQ(first.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Show"),
                                          QStringLiteral("log-in"), QStringLiteral("Log In"),
                                          QStringLiteral("my-storage"), QStringLiteral("My Storage")}));
    EXPECT_EQ(first.hints.value(QStringLiteral("category")).toString(), QStringLiteral("device.added"));
    EXPECT_EQ(first.nReplaces, 0u);
    EXPECT_EQ(m_fake.m_calls[1].nReplaces, 0u) << "another device has its own";
    EXPECT_EQ(m_fake.m_calls[2].nReplaces, 1u) << "the same device's replaces its first";
}

TEST_F(DesktopNotifierActionTest, AnActionReachesTheHandlerWithItsDeviceAndToken) {
    Send(DeviceNotification(QStringLiteral("DEV21"), QStringLiteral("New router")));
    // The token arrives before the action for the same id 1, which is DEV21's notification. The
    // handler is therefore expected to see token-1 together with log-in.
    Emit(QStringLiteral("ActivationToken"), {1u, QStringLiteral("token-1")});
    Emit(QStringLiteral("ActionInvoked"), {1u, QStringLiteral("log-in")});
    // Another program's notification id, and an unknown one: not ours to act on.
    Emit(QStringLiteral("ActionInvoked"), {77u, QStringLiteral("log-in")});
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_acted.isEmpty(); }, 10000));
    // After the first handler call, the test waits a little longer. If the id-77 signal were
    // wrongly acted on, it would show up as a second entry.
    QTest::qWait(100);
    EXPECT_EQ(m_acted, QStringList{QStringLiteral("DEV21|log-in|token-1")});

    // Once the desktop closed it, a new notification for the device stands alone.
    Emit(QStringLiteral("NotificationClosed"), {1u, 2u});
    RoundTrip();
    QTest::qWait(50);
    Emit(QStringLiteral("ActionInvoked"), {1u, QStringLiteral("my-storage")});
    Send(DeviceNotification(QStringLiteral("DEV21"), QStringLiteral("New router")));
    // With the old id forgotten, DEV21's next notification is a new one, not a replacement.
    EXPECT_EQ(m_fake.m_calls.back().nReplaces, 0u);
    EXPECT_EQ(m_acted.size(), 1) << m_acted.join(QLatin1Char(',')).toStdString();
}

TEST_F(DesktopNotifierActionTest, AServerWithoutButtonsGetsNone) {
    // The fake advertises "body" but not "actions". A fresh notifier is used, so it asks this
    // server about its capabilities.
    m_fake.m_capabilities = {QStringLiteral("body")};
    CDBusDesktopNotifier fresh;
    ASSERT_TRUE(fresh.Notify(DeviceNotification(QStringLiteral("DEV21"), QStringLiteral("New router"))));
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_fake.m_calls.size() == 1; }, 10000));
    // Its answer about buttons has come by the time the next notification leaves.
    RoundTrip();
    QTest::qWait(50);
    // Only this second call is checked. The answer about capabilities may not have arrived when
    // the first notification left.
    ASSERT_TRUE(fresh.Notify(DeviceNotification(QStringLiteral("DEV22"), QStringLiteral("New router"))));
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_fake.m_calls.size() == 2; }, 10000));
    EXPECT_TRUE(m_fake.m_calls[1].actions.isEmpty());
}

/// Debian's dunst, on the private bus and a private X server: a real server that shows buttons.
class RealNotificationServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (g_pBus->m_strAddress.isEmpty())
            GTEST_SKIP() << "no private bus";
        // The test needs all three programs and skips when any one of them is missing.
        for (const char* pszProgram : {"Xvfb", "dunst", "dunstctl"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(pszProgram)).isEmpty())
                GTEST_SKIP() << pszProgram << " is not installed (packages xvfb, dunst)";
        }
        // With -displayfd 1, Xvfb picks a free display and writes its number to stdout once it
        // accepts clients.
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("640x480x24")});
        ASSERT_TRUE(m_xvfb.waitForStarted());
        // This loop waits, up to 20 s per read, until Xvfb's stdout holds a full line.
        while (!m_xvfb.canReadLine() && m_xvfb.waitForReadyRead(20000)) {
        }
        // If no line came, readLine gives nothing and the display is just ":". The next check
        // catches that case.
        const QString strDisplay = QStringLiteral(":") + QString::fromUtf8(m_xvfb.readLine()).trimmed();
        ASSERT_NE(strDisplay, QStringLiteral(":"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), strDisplay);
        m_dunst.setProcessEnvironment(environment);
        // Merged channels let the failure messages below show dunst's stderr as well.
        m_dunst.setProcessChannelMode(QProcess::MergedChannels);
        m_dunst.start(QStringLiteral("dunst"), {});
        ASSERT_TRUE(m_dunst.waitForStarted());
        // dunst is ready once it owns the notifications name on the bus.
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.Notifications"));
            },
            20000))
            << m_dunst.readAll().toStdString();
    }
    void TearDown() override {
        // dunst is stopped before the X server it displays on.
        for (QProcess* pProcess : {&m_dunst, &m_xvfb}) {
            if (pProcess->state() != QProcess::NotRunning) {
                pProcess->terminate();
                pProcess->waitForFinished(5000);
            }
        }
        // The name is free again for the fake server of the other tests.
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                return !QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.Notifications"));
            },
            5000));
    }
    /// dunstctl's answer on the private bus.
    QString Dunstctl(const QStringList& arguments) {
        // dunstctl runs with the test's environment and reaches the same bus as dunst. After a
        // timeout, the function returns whatever output there was.
        QProcess ctl;
        ctl.start(QStringLiteral("dunstctl"), arguments);
        EXPECT_TRUE(ctl.waitForFinished(10000));
        return QString::fromUtf8(ctl.readAllStandardOutput()).trimmed();
    }

    QProcess m_xvfb;
    QProcess m_dunst;
};

TEST_F(RealNotificationServerTest, ShowsOneNotificationPerDeviceAndItsDefaultActionComesBack) {
    CDBusDesktopNotifier notifier;
    QStringList acted;
    notifier.SetActionHandler([&acted](const QString& strKey, const QString& strAction, const QString&) {
        acted << strKey + QLatin1Char('|') + strAction;
    });
    ASSERT_TRUE(notifier.Notify(DeviceNotification(QStringLiteral("DEV21"), QStringLiteral("New router"))));
    // One displayed notification means DEV21's first notification is on screen.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return Dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}) == "1";
        },
        10000))
        << m_dunst.readAll().toStdString();
    // The same device's news replaces it; another device's stands beside it.
    ASSERT_TRUE(notifier.Notify(DeviceNotification(QStringLiteral("DEV21"), QStringLiteral("Moved"))));
    ASSERT_TRUE(notifier.Notify(DeviceNotification(QStringLiteral("DEV22"), QStringLiteral("New router"))));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            return Dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}) == "2";
        },
        10000));
    // After the count reaches two, a short wait followed by a second check makes sure the
    // replacement did not show up late as a third notification.
    QTest::qWait(300);
    EXPECT_EQ(Dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}), QStringLiteral("2"));

    // A click on the newest, as dunstctl does it, reaches the handler with that device.
    Dunstctl({QStringLiteral("action"), QStringLiteral("0")});
    EXPECT_TRUE(QTest::qWaitFor([&acted] { return !acted.isEmpty(); }, 10000))
        << m_dunst.readAll().toStdString();
    // DEV22's notification was sent last, so it is the newest, and a plain click reports the
    // "default" action.
    EXPECT_EQ(acted, QStringList{QStringLiteral("DEV22|default")});
}

} // namespace
