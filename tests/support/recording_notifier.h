#pragma once
// A desktop notifier for tests: it records what the window would have shown instead of sending it.

#include "platform/desktop_notifier.h"

#include <QStringList>

class CRecordingNotifier : public CDesktopNotifier {
public:
    /// Records "summary | body"; the window notifies from its own thread only.
    bool Notify(const QString& strSummary, const QString& strBody) override {
        m_calls << strSummary + QStringLiteral(" | ") + strBody;
        return true;
    }
    QStringList m_calls;
};
