#include "platform/mount_table.h"

#include "platform/command_runner.h"

#include <QFile>
#include <QList>

QStringList ParseGioMountList(const QString& strText) {
    static const QLatin1String kArrow(" -> ");
    QStringList listLocations;
    const QStringList listLines = strText.split(QLatin1Char('\n'));
    for (const QString& strRawLine : listLines) {
        const QString strLine = strRawLine.trimmed();
        if (!strLine.startsWith(QLatin1String("Mount(")))
            continue;
        const qsizetype nHead = strLine.indexOf(QLatin1String("): "));
        if (nHead < 0)
            continue;
        // The name may itself contain " -> "; the location is a URI without blanks, so it follows the last.
        const qsizetype nArrow = strLine.lastIndexOf(kArrow);
        // Also skips lines without an arrow, where lastIndexOf gives -1.
        if (nArrow < nHead)
            continue;
        const QString strLocation = strLine.mid(nArrow + kArrow.size());
        if (strLocation.startsWith(QLatin1String("smb://"), Qt::CaseInsensitive) && strLocation.size() > 6)
            listLocations.append(strLocation);
    }
    return listLocations;
}

QString SmbUriHost(const QString& strUri) {
    static const QLatin1String kScheme("smb://");
    if (!strUri.startsWith(kScheme, Qt::CaseInsensitive))
        return QString();
    const QString strRest = strUri.mid(kScheme.size());
    const qsizetype nSlash = strRest.indexOf(QLatin1Char('/'));
    const QString strAuthority = nSlash < 0 ? strRest : strRest.left(nSlash);
    QString strHost = strAuthority.mid(strAuthority.lastIndexOf(QLatin1Char('@')) + 1);
    const qsizetype nColon = strHost.indexOf(QLatin1Char(':'));
    if (nColon >= 0)
        strHost.truncate(nColon);
    return strHost;
}

// "//host/share" and "\\host\share" both give "host". Text not starting with two separators gives
// an empty string, as does a third separator right after them.
QString CifsSourceHost(const QString& strSource) {
    const auto isSeparator = [](QChar ch) { return ch == QLatin1Char('/') || ch == QLatin1Char('\\'); };
    if (strSource.size() < 3 || !isSeparator(strSource[0]) || !isSeparator(strSource[1]))
        return QString();
    qsizetype nEnd = 2;
    while (nEnd < strSource.size() && !isSeparator(strSource[nEnd]))
        ++nEnd;
    return strSource.mid(2, nEnd - 2);
}

// mountinfo writes some characters as a backslash and three octal digits, e.g. "\040" for a space.
// The c1 <= '3' test keeps the value within a byte (at most \377); any other backslash is copied
// as is. Bytes are gathered first and decoded as UTF-8 at the end.
QString DecodeMountInfoField(const QByteArray& field) {
    QByteArray decoded;
    decoded.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        const char ch = field[i];
        if (ch == '\\' && i + 3 < field.size()) {
            const char c1 = field[i + 1], c2 = field[i + 2], c3 = field[i + 3];
            const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
            if (isOctal(c1) && isOctal(c2) && isOctal(c3) && c1 <= '3') {
                decoded.append(static_cast<char>((c1 - '0') * 64 + (c2 - '0') * 8 + (c3 - '0')));
                i += 3;
                continue;
            }
        }
        decoded.append(ch);
    }
    return QString::fromUtf8(decoded);
}

std::vector<KernelMount> ParseMountInfo(const QByteArray& data) {
    // id parent major:minor root mount-point options [optional fields...] - fstype source super-options
    std::vector<KernelMount> vecMounts;
    const QList<QByteArray> listLines = data.split('\n');
    for (const QByteArray& line : listLines) {
        // simplified collapses runs of whitespace, so fields split on single spaces; a blank line
        // gives one empty field and is skipped.
        const QList<QByteArray> listFields = line.simplified().split(' ');
        int nDash = -1;
        // Fields 0-5 are fixed, and any number of optional fields may follow, so the dash is
        // searched from 6.
        for (int i = 6; i < listFields.size(); ++i) {
            if (listFields[i] == "-") {
                nDash = i;
                break;
            }
        }
        // The dash must be followed by both a filesystem type and a source.
        if (nDash < 0 || nDash + 2 >= listFields.size())
            continue;
        const QByteArray& fsType = listFields[nDash + 1];
        if (fsType != "cifs" && fsType != "smb3")
            continue;
        KernelMount mount;
        mount.strFsType = QString::fromLatin1(fsType);
        // Field 4 is the mount point, decoded before the absolute-path check below.
        mount.strMountPoint = DecodeMountInfoField(listFields[4]);
        mount.strSource = DecodeMountInfoField(listFields[nDash + 2]);
        // The mount point is handed to umount: only an absolute path, never something read as an option.
        if (!mount.strMountPoint.startsWith(QLatin1Char('/')))
            continue;
        vecMounts.push_back(mount);
    }
    return vecMounts;
}

// Program first, then its arguments, each as its own entry.
QStringList CMountTable::GvfsUnmountCommand(const QString& strLocation) const {
    return {QStringLiteral("gio"), QStringLiteral("mount"), QStringLiteral("-u"), strLocation};
}

QStringList CMountTable::KernelUnmountCommand(const QString& strMountPoint) const {
    return {QStringLiteral("umount"), strMountPoint};
}

// Cleared first so a failed run leaves the list empty. False when RunAndCapture reports failure;
// true with an empty list means no SMB mounts.
bool CLinuxMountTable::GvfsSmbLocations(QStringList& listLocations) {
    listLocations.clear();
    QByteArray output;
    if (!m_runner.RunAndCapture(QStringLiteral("gio"), {QStringLiteral("mount"), QStringLiteral("-l")},
                                kGioTimeoutMs, output))
        return false;
    listLocations = ParseGioMountList(QString::fromUtf8(output));
    return true;
}

std::vector<KernelMount> CLinuxMountTable::KernelSmbMounts() {
    // Lists the mounts as this process sees them; an unreadable file gives an empty list.
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A proc file reports no size: read until it ends.
    return ParseMountInfo(file.readAll());
}
