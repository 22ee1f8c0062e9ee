#pragma once
// Starting other programs: always with an argument vector, never through a shell.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

/// How a started program ended: its exit code, or -1 when a signal ended it. Called on a thread of
/// the runner's own, once.
using CommandExitHandler = std::function<void(int nExitCode)>;

class CCommandRunner {
public:
    virtual ~CCommandRunner() = default;

    /// Starts the program detached in a session of its own (no terminal), standard streams on
    /// /dev/null, and returns at once; true when it started. `fnExited`, when set, hears how it ended.
    virtual bool StartWatched(const QString& strProgram, const QStringList& listArgs,
                              const CommandExitHandler& fnExited) = 0;

    /// Runs the program and waits at most nTimeoutMs for it to end; a program still running then is killed.
    /// True, with its standard output in outData, only when it ended by itself with exit code 0.
    virtual bool RunAndCapture(const QString& strProgram, const QStringList& listArgs, int nTimeoutMs,
                               QByteArray& outData) = 0;
};

/// Programs are spawned directly and waited for on a detached thread; captured ones run in QProcess.
class CProcessCommandRunner : public CCommandRunner {
public:
    bool StartWatched(const QString& strProgram, const QStringList& listArgs,
                      const CommandExitHandler& fnExited) override;
    bool RunAndCapture(const QString& strProgram, const QStringList& listArgs, int nTimeoutMs,
                       QByteArray& outData) override;
};
