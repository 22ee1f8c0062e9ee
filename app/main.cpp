// roamdock: finds the portable storage devices on the local network and opens them.
#include "app/command_line.h"
#include "app/quarlo_app.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

/// Qt's messages while it opens the display; shown once the display is open.
QList<QByteArray> s_startMessages;

/// Qt aborts when the display it was given cannot be opened; end with one clear line instead.
void StartMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& strMessage) {
    if (type == QtFatalMsg) {
        std::fputs(DisplayFailedMessage(), stderr);
        std::_Exit(1);
    }
    s_startMessages.append(qFormatLogMessage(type, context, strMessage).toLocal8Bit());
}

const char* GetEnv(const char* pszName) {
    return std::getenv(pszName);
}

} // namespace

int main(int argc, char** argv) {
    const int nExit = ParseWindowArguments(argc, argv, std::cout);
    if (nExit >= 0) {
        return nExit;
    }
    const StartMode mode = ReadStartMode(argc, argv);
    // Ending a running copy needs no display of its own.
    if (mode == StartMode::Quit) {
        QCoreApplication quitter(argc, argv);
        return QuitRunningCopy();
    }
    if (!HasDisplay(argc, argv, GetEnv)) {
        std::fputs(NoDisplayMessage(), stderr);
        return 1;
    }
    const QtMessageHandler pfnPrevious = qInstallMessageHandler(StartMessageHandler);
    CQuarloApp app(argc, argv);
    qInstallMessageHandler(pfnPrevious);
    for (const QByteArray& line : s_startMessages) {
        std::fprintf(stderr, "%s\n", line.constData());
    }
    s_startMessages.clear();
    app.SetStartMode(mode);
    app.InitInstance();
    return app.ExitInstance();
}
