#pragma once
// The user's choices, kept in one settings file (~/.config/Vantro/Roamdock.conf).

#include <QSettings>

/// The program's settings file in the user's scope.
QSettings UserSettings();
