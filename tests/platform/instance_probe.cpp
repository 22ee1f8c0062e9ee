// A copy of the program as far as the single-instance guard goes, for runs as other users: takes
// the default guard, prints "start <result> <lock path or problem>", then, when it runs first,
// prints "raised" for each later start that reaches it, until its standard input closes.
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CLocalInstanceGuard guard;
    const CInstanceGuard::EStart start = guard.TryStart();
    const QString strWhere = start == CInstanceGuard::StartFailed ? guard.Problem() : guard.LockPath();
    std::printf("start %d %s\n", static_cast<int>(start), strWhere.toLocal8Bit().constData());
    std::fflush(stdout);
    if (start != CInstanceGuard::StartFirst)
        return static_cast<int>(start);
    QObject::connect(&guard, &CInstanceGuard::bringToFront, [] {
        std::printf("raised\n");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0)
            app.quit();
    });
    return app.exec();
}
