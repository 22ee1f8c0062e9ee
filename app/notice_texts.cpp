#include "app/notice_texts.h"

QString InstanceLockFailureText(const QString& strProblem) {
    return QStringLiteral("Vantro Roamdock cannot check for a running copy: %1.").arg(strProblem);
}

QString InstanceUnreachableText() {
    return QStringLiteral("Vantro Roamdock is already running but does not answer.");
}

QString CommandFailureText(const QString& strCommand, int nResult) {
    QString strShown = strCommand;
    for (QChar& ch : strShown) {
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format)
            ch = QLatin1Char('?');
    }
    if (nResult == kCommandNotStarted)
        return QStringLiteral("Could not start %1.").arg(strShown);
    if (nResult < 0)
        return QStringLiteral("%1 ended abnormally.").arg(strShown);
    return QStringLiteral("%1 failed (exit code %2).").arg(strShown, QString::number(nResult));
}
