#pragma once
// Short plain-text notices the program gives when something it started or needs did not work.
// English only for now; they move into the window's language table when that exists.

#include <QString>

/// The single-instance lock could not be taken; `strProblem` names the folder and why.
QString InstanceLockFailureText(const QString& strProblem);
/// Another copy holds the lock but did not answer.
QString InstanceUnreachableText();

/// A program My Storage or Log In started could not be started at all.
QString CommandNotStartedText(const QString& strProgram);
/// A program ended with a non-zero exit code (or by a signal: `nExitCode` -1).
QString CommandFailedText(const QString& strProgram, int nExitCode);
