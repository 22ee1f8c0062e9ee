/*
 * Reads the watch settings with range checks. It turns background watching on or off by writing or
 * removing an autostart desktop entry, then records the choice in the user settings. The entry's
 * folder follows the XDG base-directory rule. The stored choice is written only after the file
 * step succeeds, so a failure leaves it as it was.
 */
#include "app/watch_settings.h"

#include "app/device_notices.h"
#include "app/file_replace.h"
#include "app/user_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A missing key, a value that is not an integer, or one outside [nMin, nMax] all give nDefault.
// For example, a stored 0 with a minimum of 1 gives the default, not 1.
int ReadBounded(const QSettings& settings, const char* pszKey, int nDefault, int nMin, int nMax) {
    bool bOk = false;
    const int nValue = settings.value(QLatin1String(pszKey), nDefault).toInt(&bOk);
    return bOk && nValue >= nMin && nValue <= nMax ? nValue : nDefault;
}

} // namespace

WatchSettings ReadWatchSettings() {
    const QSettings settings = UserSettings();
    WatchSettings watch;
    watch.bWatch = settings.value(QLatin1String(kWatchSetting), false).toBool();
    watch.nSearchEveryMinutes =
        ReadBounded(settings, kSearchEverySetting, kDefaultSearchEveryMinutes, 1, 24 * 60);
    watch.nLeftAfterSeconds = ReadBounded(settings, kLeftAfterSetting, kDefaultLeftAfterSeconds, 10, 86400);
    return watch;
}

// An empty result means no absolute base was found, which SetWatchInBackground reports as an
// error.
QString AutostartFilePath() {
    QString strConfig = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory rules ignore a relative path.
    if (!strConfig.startsWith(QLatin1Char('/'))) {
        const QString strHome = qEnvironmentVariable("HOME");
        if (!strHome.startsWith(QLatin1Char('/')))
            return QString();
        strConfig = strHome + QStringLiteral("/.config");
    }
    return strConfig + QStringLiteral("/autostart/roamdock.desktop");
}

QByteArray AutostartFileText() {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vantro Roamdock\n"
           "Comment=Watch the local network for Vantro portable storage devices\n"
           "Exec=roamdock --background\n"
           "Icon=roamdock\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool SetWatchInBackground(bool bOn, QString* pstrError) {
    const QString strPath = AutostartFilePath();
    if (strPath.isEmpty()) {
        if (pstrError)
            *pstrError = QStringLiteral("neither XDG_CONFIG_HOME nor HOME is set");
        return false;
    }
    if (bOn) {
        // mkpath also succeeds when the folder already exists, so turning watching on twice does
        // not fail here.
        if (!QDir().mkpath(QFileInfo(strPath).path())) {
            if (pstrError)
                *pstrError = QStringLiteral("%1 cannot be created").arg(QFileInfo(strPath).path());
            return false;
        }
        if (!ReplaceFileWith(strPath, AutostartFileText(),
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                 QFileDevice::ReadOther,
                             pstrError))
            return false;
    } else {
        QFile file(strPath);
        // A symlink there is removed itself, dangling or not.
        if ((file.exists() || QFileInfo(strPath).isSymLink()) && !file.remove()) {
            if (pstrError)
                *pstrError = file.errorString();
            return false;
        }
    }
    // Turning off leaves the new-device notification setting as it was; only turning on forces it.
    QSettings settings = UserSettings();
    settings.setValue(QLatin1String(kWatchSetting), bOn);
    // Watching is for being told: what it finds is notified.
    if (bOn)
        settings.setValue(QLatin1String(kNotifyNewDevicesSetting), true);
    // Writes the change out now rather than when the object goes out of scope.
    settings.sync();
    return true;
}
