#include "app/shown_text.h"

#include "discovery/device_record.h"
#include "discovery/device_text.h"

#include <cstring>

QString NeutraliseControlText(const QString& strText) {
    QString strOut = strText;
    // Every control lies in the Basic Multilingual Plane: one UTF-16 unit each.
    for (QChar& ch : strOut) {
        if (IsControlCharacter(ch.unicode()) || IsBidiControl(ch.unicode()))
            ch = QChar::ReplacementCharacter;
    }
    return strOut;
}

QString ShownDeviceText(const char (&szField)[32]) {
    return NeutraliseControlText(QString::fromLocal8Bit(RecordText(szField)));
}
