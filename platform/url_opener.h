#pragma once
// Opening a URL with the desktop's handler (the browser for http://, the file manager for smb://).

#include "platform/command_runner.h"

#include <QString>

class CUrlOpener {
public:
    virtual ~CUrlOpener() = default;
    /// Hands the URL to the desktop and returns at once; true when the handler started. `fnExited`,
    /// when set, hears how the handler program ended. May be called from any thread.
    virtual bool OpenUrlWatched(const QString& strUrl, const CommandExitHandler& fnExited) = 0;
    /// The program that opens URLs, for messages.
    virtual QString HandlerName() const { return QStringLiteral("the URL handler"); }
};

/// Starts "xdg-open <url>" through the command runner.
class CXdgUrlOpener : public CUrlOpener {
public:
    explicit CXdgUrlOpener(CCommandRunner& runner) : m_runner(runner) {}
    bool OpenUrlWatched(const QString& strUrl, const CommandExitHandler& fnExited) override;
    QString HandlerName() const override { return QStringLiteral("xdg-open"); }

private:
    CCommandRunner& m_runner;
};
