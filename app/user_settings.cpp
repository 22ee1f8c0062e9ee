/*
 * Returns a user-scope settings object fixed to one organisation and application.
 */
#include "app/user_settings.h"

QSettings UserSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vantro"),
                     QStringLiteral("Roamdock"));
}
