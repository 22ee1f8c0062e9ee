#pragma once
// What the window says when a search ends with an empty list, or when part of it could not run:
// the user sees a reason and the fix to try instead of a list that stays empty without a word.

#include "discovery/engine.h"
#include "discovery/engine_control.h"
#include "discovery/search_account.h"

#include <QString>

/// The status line's tooltip after a countdown, or an empty text when there is nothing to say.
/// `account`: the search's account with this machine's findings. `bListEmpty`: nothing is listed
/// or stored. `bMentionSkippedBroadcast`: the broadcast search could not run and the window has not
/// said so yet.
QString SearchEndHint(const SearchStatus& status, const SearchAccount& account, bool bListEmpty,
                      bool bMentionSkippedBroadcast);

/// The status line's own short form of the same news, which fits the line in every layout: the
/// count, or the main cause when nothing answered. `nListed`: devices listed; a non-empty list is
/// counted.
QString SearchEndLine(const SearchStatus& status, const SearchAccount& account, int nListed,
                      bool bMentionSkippedBroadcast);

/// One cause in the user's words with the fix to try: "ufw is on … Try: sudo ufw allow Roamdock."
QString CauseText(const SearchAccount& account, const SearchCause& cause);

/// The whole account in plain words, as "Why Is Nothing Found?" shows and copies it: the causes
/// with their fixes, then what the search did on each interface and what this machine holds.
QString AccountText(const SearchAccount& account);

/// "3 devices found", "1 device found".
QString DevicesFoundText(int nListed);
