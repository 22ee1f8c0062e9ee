#pragma once
// The headless demo (scripts/demo-network.sh) run by a test: the real window in a private network
// under Xvfb, driven by the script's options. The including test defines ROAMDOCK_SOURCE_DIR and
// ROAMDOCK_BUILD_DIR.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include <initializer_list>
#include <string>

/// Why the demo cannot run here (not root, or one of `programs` missing); empty when it can.
inline std::string DemoUnavailable(std::initializer_list<const char*> programs) {
    if (geteuid() != 0)
        return "the demo builds a private network: needs root";
    for (const char* pszProgram : programs) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(pszProgram)).isEmpty())
            return std::string(pszProgram) + " is not installed";
    }
    return std::string();
}

/// The demo's first search in ten ticks of 500 ms instead of ten seconds: still longer than the
/// simulated devices' answer delay (the M-SEARCH's MX of 3 s), and the tests wait for the window
/// after a search, not for the countdown, which the offscreen tests check.
inline const QStringList kQuickSearch = {QStringLiteral("--tick-ms"), QStringLiteral("500")};

/// The demo's output with `args`, its screenshot kept in a temporary folder; a failure of the test
/// when it does not end within `nTimeoutMs` or ends with a non-zero status.
inline QString RunDemo(const QStringList& args, int nTimeoutMs) {
    QTemporaryDir work;
    EXPECT_TRUE(work.isValid());
    QProcess demo;
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(QStringLiteral(ROAMDOCK_SOURCE_DIR "/scripts/demo-network.sh"),
               QStringList{QStringLiteral("--build"), QStringLiteral(ROAMDOCK_BUILD_DIR),
                           QStringLiteral("--shot"), work.filePath(QStringLiteral("shot.png"))} +
                   args);
    if (!demo.waitForFinished(nTimeoutMs)) {
        ADD_FAILURE() << "the demo did not end";
        // Asked to stop, the script removes its namespaces and processes; killed, it could not.
        demo.terminate();
        demo.waitForFinished(30000);
    }
    const QString strOutput = QString::fromLocal8Bit(demo.readAll());
    EXPECT_EQ(demo.exitCode(), 0) << strOutput.toStdString();
    return strOutput;
}
