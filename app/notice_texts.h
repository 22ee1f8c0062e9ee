#pragma once
// The notice the window gives when something Log In or My Storage started did not work: what could
// not be done and what to do, in the user's words, with the technical detail kept for the tooltip.
// The words come from the window's language table.

#include <QString>

/// CommandFailureText's result for a program that could not be started at all.
constexpr int kCommandNotStarted = -2;
/// One line about a command ("gio mount -u smb://10.0.0.2/share/") that could not start
/// (kCommandNotStarted), was ended by a signal (-1) or failed with an exit code. Control characters
/// in the command become '?', so the notice stays one line.
QString CommandFailureText(const QString& strCommand, int nResult);

struct NoticeText {
    QString strLine;   ///< the status line's short form; fits the line in every layout
    QString strFull;   ///< what could not be done and what to do
    QString strDetail; ///< the command and how it ended (CommandFailureText)
    /// The full sentence, then the detail.
    QString ToolTip() const;
};

/// The desktop's handler could not open `strUrl` (http: a web browser; smb: a file manager).
NoticeText OpenFailureNotice(const QString& strHandler, const QString& strUrl, int nResult);
/// A release command for an old connection (`strCommand`, its last word the connection) failed.
NoticeText ReleaseFailureNotice(const QString& strCommand, int nResult);
/// The device's storage did not take a connection on `nPort`; `nError` is the errno the attempt ended
/// with (ECONNREFUSED, ETIMEDOUT...).
NoticeText StorageSilentNotice(const QString& strAddress, int nPort, int nError);
/// The desktop cannot open `strUrl` (smb://) for want of GVfs's SMB backend, whose `strMissingFile`
/// is absent.
NoticeText NoSmbBackendNotice(const QString& strUrl, const QString& strMissingFile);
