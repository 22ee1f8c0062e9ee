#pragma once
// Opening a URL with the desktop's handler (the browser for http://, the file manager for smb://).

#include "platform/command_runner.h"

#include <QString>

class CUrlOpener {
public:
    virtual ~CUrlOpener() = default;
    /// Hands the URL to the desktop and returns at once; true when the handler started. May be called from
    /// any thread.
    virtual bool OpenUrl(const QString& strUrl) = 0;
    /// As OpenUrl, and `fnExited` hears how the handler program ended, where the opener can tell.
    virtual bool OpenUrlWatched(const QString& strUrl, const CommandExitHandler& fnExited) {
        (void)fnExited;
        return OpenUrl(strUrl);
    }
    /// The program that opens URLs, for messages.
    virtual QString HandlerName() const { return QStringLiteral("the URL handler"); }
};

/// Starts "xdg-open <url>" detached through the command runner.
class CXdgUrlOpener : public CUrlOpener {
public:
    explicit CXdgUrlOpener(CCommandRunner& runner) : m_runner(runner) {}
    bool OpenUrl(const QString& strUrl) override;
    bool OpenUrlWatched(const QString& strUrl, const CommandExitHandler& fnExited) override;
    QString HandlerName() const override { return QStringLiteral("xdg-open"); }

private:
    CCommandRunner& m_runner;
};
