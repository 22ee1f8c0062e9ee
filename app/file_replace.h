#pragma once
// Writing a whole file so that whatever stood at its path is replaced in one step.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

/// Writes `data` under a fresh name in the folder of `strPath`, then renames it over `strPath`: a
/// symlink there is replaced itself, never written through, and a reader never sees half a file.
/// False when it could not (the old file then stays), with the system's reason in `pstrError`.
bool ReplaceFileWith(const QString& strPath, const QByteArray& data, QFileDevice::Permissions permissions,
                     QString* pstrError = nullptr);
