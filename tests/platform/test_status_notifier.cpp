// Whether a tray icon would be seen: a StatusNotifierWatcher on a private session bus, with a host
// registered or not, and no watcher at all.

#include "platform/status_notifier.h"
#include "tests/support/private_session_bus.h"

#include <QDBusConnection>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

namespace {

CPrivateBus* const g_pBus = CPrivateBus::Install();

/// The part of a StatusNotifierWatcher that tells whether a panel shows the items.
class CFakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsHostRegistered)
public:
    bool IsHostRegistered() const { return m_bHost; }
    bool m_bHost = false;
};

struct HostCase {
    const char* pszName;
    bool bWatcher;
    bool bHost;
    bool bAvailable;
};

const HostCase kHostCases[] = {
    {"NoWatcher", false, false, false},
    {"WatcherWithoutAHost", true, false, false},
    {"WatcherWithAHost", true, true, true},
};

class StatusNotifierTest : public testing::TestWithParam<HostCase> {};

TEST_P(StatusNotifierTest, Available) {
    if (g_pBus->m_strAddress.isEmpty())
        GTEST_SKIP() << "no private bus";
    const HostCase& c = GetParam();
    QDBusConnection panel = QDBusConnection::connectToBus(g_pBus->m_strAddress, QStringLiteral("panel"));
    ASSERT_TRUE(panel.isConnected());
    // The panel answers from a thread of its own, since the question blocks this one.
    QThread panelThread;
    auto* pWatcher = new CFakeStatusNotifierWatcher;
    pWatcher->m_bHost = c.bHost;
    pWatcher->moveToThread(&panelThread);
    QObject::connect(&panelThread, &QThread::finished, pWatcher, &QObject::deleteLater);
    panelThread.start();
    if (c.bWatcher) {
        ASSERT_TRUE(panel.registerObject(QStringLiteral("/StatusNotifierWatcher"), pWatcher,
                                         QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(panel.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    }
    EXPECT_EQ(StatusNotifierHostAvailable(), c.bAvailable);
    panel.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    panel.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
    panelThread.quit();
    panelThread.wait();
}

INSTANTIATE_TEST_SUITE_P(Panels, StatusNotifierTest, testing::ValuesIn(kHostCases),
                         [](const testing::TestParamInfo<HostCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

} // namespace

#include "test_status_notifier.moc"
