// Desktop notifications over a real, private D-Bus session bus: a dbus-daemon started for this
// test with a small fake notification service registered on it.

#include "platform/desktop_notifier.h"
#include "tests/support/private_session_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

/// What a notification server receives; answers with increasing ids as servers do.
class CFakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString strApp;
        uint nReplaces;
        QString strSummary;
        QString strBody;
        int nTimeout;
    };
    QList<Call> m_calls;

public slots:
    uint Notify(const QString& strApp, uint nReplaces, const QString& strIcon, const QString& strSummary,
                const QString& strBody, const QStringList& actions, const QVariantMap& hints, int nTimeout) {
        Q_UNUSED(strIcon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        m_calls.append({strApp, nReplaces, strSummary, strBody, nTimeout});
        return static_cast<uint>(m_calls.size());
    }
};

CPrivateBus* const g_pBus = CPrivateBus::Install();

class DesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (g_pBus->m_strAddress.isEmpty())
            GTEST_SKIP() << "no private bus";
        m_server = QDBusConnection::connectToBus(g_pBus->m_strAddress, QStringLiteral("fake-server"));
        ASSERT_TRUE(m_server.isConnected());
        ASSERT_TRUE(m_server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_fake,
                                            QDBusConnection::ExportAllSlots));
    }
    void TearDown() override {
        m_server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_server.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-server"));
    }
    /// A round trip on the sender's connection: everything it sent before has been routed.
    void RoundTrip() {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    }

    QDBusConnection m_server{QString()};
    CFakeNotificationServer m_fake;
    CDBusDesktopNotifier m_notifier;
};

TEST_F(DesktopNotifierTest, TheServiceReceivesSummaryAndPlainBody) {
    ASSERT_TRUE(m_server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(
        m_notifier.Notify(QStringLiteral("Device found"), QStringLiteral("<b>nas</b> & co at 10.0.0.21")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_fake.m_calls.size() == 1; }, 10000));
    const CFakeNotificationServer::Call& call = m_fake.m_calls.front();
    EXPECT_EQ(call.strApp, QStringLiteral("Vantro Roamdock"));
    EXPECT_EQ(call.nReplaces, 0u);
    EXPECT_EQ(call.strSummary, QStringLiteral("Device found"));
    // Device text is never markup for a server that reads bodies as markup.
    EXPECT_EQ(call.strBody, QStringLiteral("&lt;b&gt;nas&lt;/b&gt; &amp; co at 10.0.0.21"));
    EXPECT_EQ(call.nTimeout, -1);
}

TEST_F(DesktopNotifierTest, WithoutAServiceNothingHappensAndNothingBlocks) {
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications")));
    EXPECT_TRUE(m_notifier.Notify(QStringLiteral("Device left"), QStringLiteral("nas at 10.0.0.21")));
    RoundTrip();
    // The service appearing afterwards does not receive the old notification, only new ones.
    ASSERT_TRUE(m_server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    EXPECT_TRUE(m_notifier.Notify(QStringLiteral("Device found"), QStringLiteral("nas at 10.0.0.21")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_fake.m_calls.size() == 1; }, 10000));
    EXPECT_EQ(m_fake.m_calls.front().strSummary, QStringLiteral("Device found"));
}

} // namespace

#include "test_desktop_notifier.moc"
