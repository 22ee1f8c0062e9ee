#pragma once
// A D-Bus session bus of the test's own: a dbus-daemon started for the test process, whose address
// becomes the process's session bus before anything uses the bus. Tests register fake services on
// it with a connection of their own.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class CPrivateBus : public ::testing::Environment {
public:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (package dbus)";
        ASSERT_TRUE(m_dir.isValid());
        // No service folders: nothing can be started by activation, so "no service" means none.
        const QString strConfig = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile config(strConfig);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                           "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(m_dir.path())
                .toUtf8());
        config.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + strConfig, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_daemon.waitForStarted());
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        m_strAddress = QString::fromUtf8(m_daemon.readLine()).trimmed();
        ASSERT_FALSE(m_strAddress.isEmpty()) << m_daemon.readAllStandardError().toStdString();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_strAddress.toUtf8());
    }
    void TearDown() override {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    /// Adds the bus to the test program's environments; call once, at namespace scope.
    static CPrivateBus* Install() {
        return static_cast<CPrivateBus*>(::testing::AddGlobalTestEnvironment(new CPrivateBus));
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    /// Empty when the bus could not be started (the tests then skip).
    QString m_strAddress;
};
