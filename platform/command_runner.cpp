/*
 * Runs other programs in two ways. RunAndCapture runs one synchronously in QProcess and keeps its
 * output only on a clean exit. StartWatched spawns a detached program with posix_spawnp, using the
 * environment from CAccessibilityBridge::ChildEnvironment, then reaps it on a detached thread that
 * reports the exit code to the handler.
 */
#include "platform/command_runner.h"

#include "platform/a11y_bridge.h"

#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

bool CProcessCommandRunner::RunAndCapture(const QString& strProgram, const QStringList& listArgs,
                                          int nTimeoutMs, QByteArray& outData) {
    outData.clear();
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(strProgram, listArgs, QIODevice::ReadOnly);
    // Starting and ending are waited for separately, each for up to nTimeoutMs.
    if (!process.waitForStarted(nTimeoutMs))
        return false;
    if (!process.waitForFinished(nTimeoutMs)) {
        // The killed program is reaped within one more second before returning false.
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    // A crash or a non-zero exit returns false with outData left empty.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    outData = process.readAllStandardOutput();
    return true;
}

bool CProcessCommandRunner::StartWatched(const QString& strProgram, const QStringList& listArgs,
                                         const CommandExitHandler& fnExited) {
    if (strProgram.isEmpty())
        return false;
    std::vector<QByteArray> vecArgs{QFile::encodeName(strProgram)};
    for (const QString& strArg : listArgs)
        vecArgs.push_back(strArg.toLocal8Bit());
    // vecArgv points into the buffers of vecArgs, so vecArgs must stay alive and unchanged until
    // the spawn call returns.
    std::vector<char*> vecArgv;
    for (QByteArray& arg : vecArgs)
        vecArgv.push_back(arg.data());
    vecArgv.push_back(nullptr);

    // Detached: a session of its own (no terminal), standard streams on /dev/null, and
    // default signal handling whatever this process blocks or ignores.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    // The empty mask unblocks every signal in the child. Resetting all signals to their defaults
    // also undoes any that this process ignores.
    posix_spawnattr_setsigmask(&attr, &noSignals);
    posix_spawnattr_setsigdefault(&attr, &allSignals);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // The pointers refer into environ, so environ must not change during the spawn.
    std::vector<char*> vecEnv = CAccessibilityBridge::ChildEnvironment();
    const int nError = posix_spawnp(&pid, vecArgv[0], &actions, &attr, vecArgv.data(), vecEnv.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // When spawning fails, fnExited is never called.
    if (nError != 0)
        return false;

    // pid and fnExited are captured by value because the thread outlives this call. A signal death
    // or a waitpid failure is reported as -1.
    const auto waitForExit = [pid, fnExited] {
        int nStatus = 0;
        pid_t nDone = -1;
        do {
            nDone = ::waitpid(pid, &nStatus, 0);
        } while (nDone < 0 && errno == EINTR);
        if (fnExited)
            fnExited(nDone == pid && WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1);
    };
    try {
        std::thread(waitForExit).detach();
    } catch (const std::system_error&) {
        // Without a thread to wait, wait here: the program is never left a zombie.
        waitForExit();
    }
    return true;
}
