#pragma once
// Qt's AT-SPI bridge, kept in step with the session's accessibility status. Qt 6.4 reads the status
// once, when the bus launcher appears, so a screen reader started later never heard the window. The
// bridge is therefore told to connect at start, and this class switches it on and off as the status
// turns: a reader starting, stopping or restarting is followed at once, and without one Qt sends no
// events. QAccessible::setActive() would not do: it only tells observers, while isActive() is the
// bridge's own flag, which only its enabledChanged slot switches.

#include <QAccessible>
#include <QObject>

#include <vector>

class CAccessibilityStatus;

class CAccessibilityBridge : public QObject, private QAccessible::ActivationObserver {
    Q_OBJECT
public:
    /// Before the QApplication exists: has Qt's bridge connect whatever the status, unless the user
    /// chose already (QT_LINUX_ACCESSIBILITY_ALWAYS_ON set) or the accessibility bus is given by
    /// address (AT_SPI_BUS_ADDRESS, which Qt always uses). True when following is ours to do.
    static bool ConnectAlways();
    /// The environment for a program this process starts (null-terminated, pointing into environ):
    /// the process's own, less the variable ConnectAlways() set, which is no choice of the user's.
    static std::vector<char*> ChildEnvironment();

    /// Applies the status now and on every change; `status` outlives this object.
    explicit CAccessibilityBridge(CAccessibilityStatus& status, QObject* pParent = nullptr);
    ~CAccessibilityBridge() override;
    CAccessibilityBridge(const CAccessibilityBridge&) = delete;
    CAccessibilityBridge& operator=(const CAccessibilityBridge&) = delete;

private:
    void accessibilityActiveChanged(bool bActive) override;
    void Apply();

    CAccessibilityStatus& m_status;
    bool m_bUnsupported = false;
};
