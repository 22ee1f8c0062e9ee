#pragma once
// What the window says when a search ends with an empty list, or when part of it could not run:
// the user sees a reason instead of a list that stays empty without a word.

#include "discovery/engine.h"
#include "discovery/engine_control.h"

#include <QString>

/// The status line's text after a countdown, or an empty text when there is nothing to say.
/// `bListEmpty`: nothing is listed or stored. `bMentionSkippedBroadcast`: the broadcast search
/// could not run and the window has not said so yet.
QString SearchEndHint(const SearchStatus& status, bool bListEmpty, bool bMentionSkippedBroadcast);

/// The status line's own short form of the same news, which fits the line in every layout; the
/// full text goes to its tooltip. `nListed`: devices listed; a non-empty list is counted.
QString SearchEndLine(const SearchStatus& status, int nListed, bool bMentionSkippedBroadcast);

/// "3 devices found", "1 device found".
QString DevicesFoundText(int nListed);
