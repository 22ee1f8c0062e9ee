#pragma once
// The choice to watch in the background, kept beside notifyNewDevices in the settings file, with
// the autostart entry that starts the watcher at login, and the watcher's pace.

#include <QByteArray>
#include <QString>

/// Settings keys and their defaults.
constexpr char kWatchSetting[] = "watchInBackground";
constexpr char kSearchEverySetting[] = "searchEveryMinutes";
constexpr char kLeftAfterSetting[] = "leftAfterSeconds";
constexpr int kDefaultSearchEveryMinutes = 15;
constexpr int kDefaultLeftAfterSeconds = 120;

/// What the watcher reads at its start.
struct WatchSettings {
    bool bWatch = false;
    int nSearchEveryMinutes = kDefaultSearchEveryMinutes; ///< 1 to 1440
    int nLeftAfterSeconds = kDefaultLeftAfterSeconds;     ///< 10 to 86400
};

/// The settings file's values; a missing or out-of-range pace reads as its default.
WatchSettings ReadWatchSettings();

/// "<$XDG_CONFIG_HOME or ~/.config>/autostart/roamdock.desktop"; empty when neither is known.
QString AutostartFilePath();
/// The autostart entry: `Exec=roamdock --background`, enabled.
QByteArray AutostartFileText();

/// On: writes the autostart entry, then keeps the choice and turns notifyNewDevices on. Off: removes
/// the entry, then keeps the choice. False, with the reason in `pstrError`, when the entry could
/// not be written or removed; the choice then stays as it was.
bool SetWatchInBackground(bool bOn, QString* pstrError = nullptr);
