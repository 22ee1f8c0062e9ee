#pragma once
// Device text as the window shows it: plain data whose control characters and direction controls
// are made visible, so a host name cannot break, reverse or reorder what is drawn or copied.

#include <QString>

/// Each control character and each bidi control (see IsControlCharacter, IsBidiControl) becomes
/// U+FFFD.
QString NeutraliseControlText(const QString& strText);

/// A record's narrow text field (NUL-terminated within its 32 bytes, or all 32 used) decoded from
/// the locale's encoding, control characters and bidi controls neutralised.
QString ShownDeviceText(const char (&szField)[32]);
