/*
 * Builds the window's notices about failed commands and silent devices. Each notice has three
 * parts: a short status-line form, a full sentence from the language table, and a technical detail
 * for the tooltip. Every outside text (URL, address, command, system reason) passes through
 * OneLine before it is inserted, so a stray line break cannot split the notice.
 */
#include "app/notice_texts.h"

#include "app/ui_texts.h"

#include <system_error>

namespace {

/// Control characters become '?', so a text stays one line.
QString OneLine(const QString& strText) {
    QString strShown = strText;
    for (QChar& ch : strShown) {
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format)
            ch = QLatin1Char('?');
    }
    return strShown;
}

} // namespace

QString NoticeText::ToolTip() const {
    return strFull + QLatin1Char('\n') + strDetail;
}

NoticeText OpenFailureNotice(const QString& strHandler, const QString& strUrl, int nResult) {
    const bool bWeb = strUrl.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                      strUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    NoticeText notice;
    notice.strLine = UiText(bWeb ? UiTextId::NoticeNoBrowserShort : UiTextId::NoticeNoFileManagerShort);
    notice.strFull =
        UiText(bWeb ? UiTextId::NoticeNoBrowser : UiTextId::NoticeNoFileManager).arg(OneLine(strUrl));
    // The detail shows the handler and the URL joined by one space, the way the command was run.
    notice.strDetail = CommandFailureText(strHandler + QLatin1Char(' ') + strUrl, nResult);
    return notice;
}

NoticeText ReleaseFailureNotice(const QString& strCommand, int nResult) {
    NoticeText notice;
    notice.strLine = UiText(UiTextId::NoticeNotReleasedShort);
    notice.strFull =
        UiText(UiTextId::NoticeNotReleased).arg(OneLine(strCommand.section(QLatin1Char(' '), -1)));
    notice.strDetail = CommandFailureText(strCommand, nResult);
    return notice;
}

NoticeText StorageSilentNotice(const QString& strAddress, int nPort, int nError) {
    NoticeText notice;
    notice.strLine = UiText(UiTextId::NoticeStorageSilentShort);
    notice.strFull = UiText(UiTextId::NoticeStorageSilent).arg(OneLine(strAddress));
    // The system's own words ("Connection refused", "Connection timed out"): what a technician
    // looks up.
    const QString strReason = QString::fromStdString(std::system_category().message(nError));
    // The address, port and system reason fill the detail text's three placeholders in one pass.
    notice.strDetail = UiText(UiTextId::NoticeStorageSilentDetail)
                           .arg(OneLine(strAddress), QString::number(nPort), OneLine(strReason));
    return notice;
}

NoticeText NoSmbBackendNotice(const QString& strUrl, const QString& strMissingFile) {
    NoticeText notice;
    notice.strLine = UiText(UiTextId::NoticeNoSmbBackendShort);
    notice.strFull = UiText(UiTextId::NoticeNoSmbBackend).arg(OneLine(strUrl));
    notice.strDetail = UiText(UiTextId::NoticeNoSmbBackendDetail).arg(OneLine(strMissingFile));
    return notice;
}

QString CommandFailureText(const QString& strCommand, int nResult) {
    const QString strShown = OneLine(strCommand);
    // kCommandNotStarted is negative too, so it must be checked before the general negative case.
    // Otherwise a program that never started would be reported as ended abnormally.
    if (nResult == kCommandNotStarted)
        return UiText(UiTextId::NoticeNotStarted).arg(strShown);
    if (nResult < 0)
        return UiText(UiTextId::NoticeAbnormal).arg(strShown);
    return UiText(UiTextId::NoticeFailed).arg(strShown, QString::number(nResult));
}
