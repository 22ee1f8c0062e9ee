/*
 * Replaces the file at a path with new bytes in one rename. The bytes go into a temporary file in
 * the same folder, which is flushed, synced to disk and given its permissions before it is renamed
 * over the path. Any failing step returns false with its reason, and the old file stays.
 */
#include "app/file_replace.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

bool ReplaceFileWith(const QString& strPath, const QByteArray& data, QFileDevice::Permissions permissions,
                     QString* pstrError) {
    // Stores the reason only when the caller asked for one. It always yields false, so each check
    // can return it directly.
    const auto fail = [pstrError](const QString& strWhy) {
        if (pstrError)
            *pstrError = strWhy;
        return false;
    };
    if (strPath.isEmpty())
        return fail(QStringLiteral("no file name"));
    // QSaveFile would resolve a symlink and overwrite its target.
    QTemporaryFile target(QFileInfo(strPath).absolutePath() + QStringLiteral("/.roamdock-XXXXXX"));
    if (!target.open())
        return fail(target.errorString());
    if (target.write(data) != data.size() || !target.flush())
        return fail(target.errorString());
    // The data must reach the disk before the rename gives it the real name; otherwise a crash
    // could leave the path naming an empty file.
    if (::fsync(target.handle()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!target.setPermissions(permissions))
        return fail(target.errorString());
    target.close();
    // rename(2) replaces a symlink itself; QFile::rename would refuse an existing target.
    if (::rename(QFile::encodeName(target.fileName()).constData(), QFile::encodeName(strPath).constData()) !=
        0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // The file now lives at strPath, so the temporary object must not remove anything when it is
    // destroyed.
    target.setAutoRemove(false);
    return true;
}
