#include "app/notice_texts.h"

#include "app/ui_texts.h"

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

QString CommandFailureText(const QString& strCommand, int nResult) {
    const QString strShown = OneLine(strCommand);
    if (nResult == kCommandNotStarted)
        return UiText(UiTextId::NoticeNotStarted).arg(strShown);
    if (nResult < 0)
        return UiText(UiTextId::NoticeAbnormal).arg(strShown);
    return UiText(UiTextId::NoticeFailed).arg(strShown, QString::number(nResult));
}
