#include "platform/a11y_bridge.h"

#include "platform/a11y_status.h"

#include <QDBusConnection>
#include <QMetaObject>
#include <QtGlobal>

#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

const char kAlwaysOn[] = "QT_LINUX_ACCESSIBILITY_ALWAYS_ON";
/// Set once, before any thread starts programs.
bool s_bSetAlwaysOn = false;

/// Qt's bridge object: what it registers on its connection to the accessibility bus (named "a11y")
/// at the device event controller's path. Null until the bridge has connected once.
QObject* QtBridge() {
    const QDBusConnection a11y(QStringLiteral("a11y"));
    if (!a11y.isConnected())
        return nullptr;
    return a11y.objectRegisteredAt(QStringLiteral("/org/a11y/atspi/registry/deviceeventcontroller"));
}

} // namespace

bool CAccessibilityBridge::ConnectAlways() {
    // An accessibility bus given by address (a sandbox, a hand-made session) is always used by Qt,
    // and its status may not be on this session bus: left as it is.
    if (qEnvironmentVariableIsSet(kAlwaysOn) || qEnvironmentVariableIsSet("AT_SPI_BUS_ADDRESS"))
        return false;
    qputenv(kAlwaysOn, "1");
    s_bSetAlwaysOn = true;
    return true;
}

std::vector<char*> CAccessibilityBridge::ChildEnvironment() {
    std::vector<char*> vecEnv;
    const size_t nNameLength = std::strlen(kAlwaysOn);
    for (char** ppEntry = environ; *ppEntry; ++ppEntry) {
        if (s_bSetAlwaysOn && std::strncmp(*ppEntry, kAlwaysOn, nNameLength) == 0 &&
            (*ppEntry)[nNameLength] == '=')
            continue;
        vecEnv.push_back(*ppEntry);
    }
    vecEnv.push_back(nullptr);
    return vecEnv;
}

CAccessibilityBridge::CAccessibilityBridge(CAccessibilityStatus& status, QObject* pParent)
    : QObject(pParent), m_status(status) {
    connect(&m_status, &CAccessibilityStatus::changed, this, &CAccessibilityBridge::Apply);
    QAccessible::installActivationObserver(this);
    Apply();
}

CAccessibilityBridge::~CAccessibilityBridge() {
    QAccessible::removeActivationObserver(this);
}

void CAccessibilityBridge::accessibilityActiveChanged(bool bActive) {
    // Qt switched itself (its bridge connected, or followed the bus on its own); corrected once Qt
    // has finished its own switch.
    if (bActive != m_status.IsOn())
        QMetaObject::invokeMethod(this, &CAccessibilityBridge::Apply, Qt::QueuedConnection);
}

void CAccessibilityBridge::Apply() {
    const bool bOn = m_status.IsOn();
    if (QAccessible::isActive() == bOn || m_bUnsupported)
        return;
    // Not connected yet: the observer hears the bridge switch on once it connects.
    QObject* pBridge = QtBridge();
    if (!pBridge)
        return;
    // The bridge's own slot, which its bus connection calls on a change: it switches events on or off
    // and, the first time on, registers the window with the registry.
    if (!QMetaObject::invokeMethod(pBridge, "enabledChanged", Qt::DirectConnection, Q_ARG(bool, bOn))) {
        // A Qt whose bridge lacks the slot keeps its own state: accessible always, which is what
        // a reader needs.
        m_bUnsupported = true;
        std::fprintf(stderr, "roamdock: this Qt's accessibility bridge cannot be switched; it stays on\n");
    }
}
