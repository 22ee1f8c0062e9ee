#include "app/notice_texts.h"

QString InstanceLockFailureText(const QString& strProblem) {
    return QStringLiteral("Vantro Roamdock cannot check for a running copy: %1.").arg(strProblem);
}

QString InstanceUnreachableText() {
    return QStringLiteral("Vantro Roamdock is already running but does not answer.");
}

QString CommandNotStartedText(const QString& strProgram) {
    return QStringLiteral("Could not start %1.").arg(strProgram);
}

QString CommandFailedText(const QString& strProgram, int nExitCode) {
    if (nExitCode < 0)
        return QStringLiteral("%1 ended abnormally.").arg(strProgram);
    return QStringLiteral("%1 failed (exit code %2).").arg(strProgram, QString::number(nExitCode));
}
