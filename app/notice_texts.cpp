#include "app/notice_texts.h"

#include "app/ui_texts.h"

QString CommandFailureText(const QString& strCommand, int nResult) {
    QString strShown = strCommand;
    for (QChar& ch : strShown) {
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format)
            ch = QLatin1Char('?');
    }
    if (nResult == kCommandNotStarted)
        return UiText(UiTextId::NoticeNotStarted).arg(strShown);
    if (nResult < 0)
        return UiText(UiTextId::NoticeAbnormal).arg(strShown);
    return UiText(UiTextId::NoticeFailed).arg(strShown, QString::number(nResult));
}
