#pragma once
// Device text as the window shows it: plain data whose direction controls are made visible, so a
// host name cannot reverse or reorder what is drawn around it.

#include <QString>

/// Each bidi control (see IsBidiControl) becomes U+FFFD.
QString NeutraliseBidiControls(const QString& strText);

/// A record's narrow text field (NUL-terminated within its 32 bytes, or all 32 used) decoded from
/// the locale's encoding, bidi controls neutralised.
QString ShownDeviceText(const char (&szField)[32]);
