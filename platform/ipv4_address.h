#pragma once
// The one test an address passes before anything is opened or run for it.

#include <QString>

/// True only for exactly four decimal octets 0-255 joined by dots: digits only, no sign, blank or trailing
/// text, and no leading zero except in "0" itself.
bool IsDottedIPv4(const QString& strAddress);

/// True when the address stands in the text as a whole: not inside a longer number or dotted name, so
/// "10.0.0.21" is shown by "share on 10.0.0.21" but not by "10.0.0.210" or "110.0.0.21".
bool TextShowsAddress(const QString& strText, const QString& strAddress);
