#pragma once
// The one-line notice the window gives when a program it started did not work.
// The words come from the window's language table.

#include <QString>

/// CommandFailureText's result for a program that could not be started at all.
constexpr int kCommandNotStarted = -2;
/// One line about a command ("gio mount -u smb://10.0.0.2/share/") that could not start
/// (kCommandNotStarted), was ended by a signal (-1) or failed with an exit code. Control characters
/// in the command become '?', so the notice stays one line.
QString CommandFailureText(const QString& strCommand, int nResult);
