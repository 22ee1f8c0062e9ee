/*
 * Turns a finished search's status and account into the window's words: the short status line, the
 * longer tooltip hint, single cause-with-fix sentences and the multi-line account that "Why Is
 * Nothing Found?" shows. Helpers in the anonymous namespaces map each cause kind and port-67 state
 * to a pair of text ids, one for the cause and one for its fix, and CauseText joins that pair with
 * the one argument the texts may take. SearchEndLine and SearchEndHint check the same cases in the
 * same order: nothing sent, then no reports at all, then reports with no device listed. All
 * wording comes from UiText; only the separators are written here.
 */
#include "app/search_hint.h"

#include "app/ui_texts.h"
#include "discovery/port67_client.h"

#include <QStringList>

#include <algorithm>

namespace {

// Either count at zero means no request left this machine, so both callers blame the interfaces
// before they look at reports or causes.
bool NothingSent(const SearchStatus& status) {
    return status.nInterfaces == 0 || status.nDatagramsSent == 0;
}

/// The cause the line names when nothing answered: the first that speaks of the answers. A port-67
/// problem alone does not explain why the multicast search heard nothing either.
const SearchCause* MainCause(const SearchAccount& account) {
    for (const SearchCause& cause : account.causes) {
        if (cause.kind != CauseKind::Port67)
            return &cause;
    }
    // When every cause is port-67, the first one is still named; with no causes at all the caller
    // falls back to the plain no-answer text.
    return account.causes.empty() ? nullptr : &account.causes.front();
}

// The short forms for the status line. NoAnswer breaks out of the switch, so it and any value not
// listed end at the no-answer text below.
QString CauseLine(const SearchCause& cause) {
    switch (cause.kind) {
    case CauseKind::NoInterface:
        return UiText(UiTextId::HintNoInterfaceShort);
    case CauseKind::Port67:
        return UiText(UiTextId::HintBroadcastSkippedShort);
    case CauseKind::Tunnel:
        return UiText(UiTextId::ShortTunnel);
    case CauseKind::Ufw:
        return UiText(UiTextId::ShortUfw);
    case CauseKind::Firewalld:
        return UiText(UiTextId::ShortFirewalld);
    case CauseKind::Nft:
        return UiText(UiTextId::ShortNft);
    case CauseKind::NoAnswer:
        break;
    }
    return UiText(UiTextId::CauseNoAnswer);
}

// The cause sentence and the fix sentence as ids, looked up only when text is built, so Filled can
// decide for each text whether it takes the argument.
struct CauseTexts {
    UiTextId nCause;
    UiTextId nFix;
};

// Held and Failed, and any value not listed, share the generic port-67 failure texts after the
// switch.
CauseTexts Port67Texts(Port67State state) {
    switch (state) {
    case Port67State::HeldByServer:
        return {UiTextId::CauseServer, UiTextId::FixServer};
    case Port67State::NoPermission:
        return {UiTextId::CauseNoPermission, UiTextId::FixNoPermission};
    case Port67State::Sandboxed:
        return {UiTextId::CauseSandboxed, UiTextId::FixSandboxed};
    case Port67State::HelperMissing:
        return {UiTextId::CauseHelperMissing, UiTextId::FixHelperMissing};
    case Port67State::Held:
    case Port67State::Failed:
        break;
    }
    return {UiTextId::CausePort67Failed, UiTextId::FixPort67Failed};
}

// Port-67 is the only kind whose texts depend on the account, through the machine's port-67 state.
CauseTexts TextsOf(const SearchAccount& account, CauseKind kind) {
    switch (kind) {
    case CauseKind::NoInterface:
        return {UiTextId::CauseNoInterface, UiTextId::FixNoInterface};
    case CauseKind::Port67:
        return Port67Texts(account.machine.port67);
    case CauseKind::Tunnel:
        return {UiTextId::CauseTunnel, UiTextId::FixTunnel};
    case CauseKind::Ufw:
        return {UiTextId::CauseUfw, UiTextId::FixUfw};
    case CauseKind::Firewalld:
        return {UiTextId::CauseFirewalld, UiTextId::FixFirewalld};
    case CauseKind::Nft:
        return {UiTextId::CauseNft, UiTextId::FixNft};
    case CauseKind::NoAnswer:
        break;
    }
    return {UiTextId::CauseNoAnswer, UiTextId::FixNoAnswer};
}

/// A text with "%1" filled in when it has one; the others are taken as they are.
QString Filled(UiTextId nId, const std::string& strArg) {
    const QString strText = UiText(nId);
    // QString::arg on a text without a placeholder returns it unchanged but logs a warning; the
    // check avoids that for texts that take no argument.
    return strText.contains(QStringLiteral("%1")) ? strText.arg(QString::fromStdString(strArg)) : strText;
}

QString Port67StateText(Port67State state) {
    switch (state) {
    case Port67State::Held:
        return UiText(UiTextId::Port67Held);
    case Port67State::HeldByServer:
        return UiText(UiTextId::Port67HeldByServer);
    case Port67State::NoPermission:
        return UiText(UiTextId::Port67NoPermission);
    case Port67State::Sandboxed:
        return UiText(UiTextId::Port67Sandboxed);
    case Port67State::HelperMissing:
        return UiText(UiTextId::Port67HelperMissing);
    case Port67State::Failed:
        break;
    }
    return UiText(UiTextId::Port67Failed);
}

// Example: ufw enabled and nft dropping gives the ufw text and the nft text joined by ", ".
// Firewalld counts only while running, and nft only when its verdict is Drops.
QString FirewallText(const MachineFacts& facts) {
    QStringList found;
    if (facts.bUfwEnabled)
        found << UiText(UiTextId::FirewallUfw);
    if (facts.bFirewalldRunning)
        found << UiText(UiTextId::FirewallFirewalld);
    if (facts.nft == NftVerdict::Drops)
        found << UiText(UiTextId::FirewallNftDrops);
    return found.isEmpty() ? UiText(UiTextId::FirewallNone) : found.join(QStringLiteral(", "));
}

} // namespace

namespace {

/// Why the broadcast search could not run: the short word for the common cases, the cause with its
/// fix for a sandbox, a missing helper or an unknown error.
QString SkippedBroadcastText(const SearchStatus& status, const SearchAccount& account) {
    // Yielding to a server takes precedence over any finding in the account.
    if (status.bBroadcastYieldsToServer)
        return UiText(UiTextId::HintBroadcastYieldsToServer);
    const auto it = std::find_if(account.causes.begin(), account.causes.end(),
                                 [](const SearchCause& cause) { return cause.kind == CauseKind::Port67; });
    // No permission keeps the short sentence even when a port-67 cause exists, as does an account
    // with no port-67 cause. Every other port-67 state gets CauseText's cause and fix.
    if (account.machine.port67 == Port67State::NoPermission || it == account.causes.end())
        return UiText(UiTextId::HintBroadcastSkipped);
    return CauseText(account, *it);
}

} // namespace

QString CauseText(const SearchAccount& account, const SearchCause& cause) {
    const CauseTexts texts = TextsOf(account, cause.kind);
    // The one argument: the tunnel's name for a tunnel cause, otherwise the port-67 error text
    // when that state is Failed, otherwise kInstalledPort67Helper. Example: a ufw cause with
    // port-67 Held gets the helper, which Filled uses only if the ufw texts contain "%1".
    const std::string strArg = cause.kind == CauseKind::Tunnel ? account.machine.facts.strTunnel
                               : account.machine.port67 == Port67State::Failed
                                   ? account.machine.strPort67Error
                                   : std::string(kInstalledPort67Helper);
    // The cause sentence, a space, then WhyFix with its "%1" filled by the fix sentence.
    return Filled(texts.nCause, strArg) + QStringLiteral(" ") +
           UiText(UiTextId::WhyFix).arg(Filled(texts.nFix, strArg));
}

QString SearchEndHint(const SearchStatus& status, const SearchAccount& account, bool bListEmpty,
                      bool bMentionSkippedBroadcast) {
    QStringList parts;
    // The skipped broadcast goes first, so the loop below can tell from a non-empty list that
    // port-67 has already been said.
    if (bMentionSkippedBroadcast && !status.bBroadcastReady) {
        parts << SkippedBroadcastText(status, account);
    }
    // With a non-empty list the hint holds at most the skipped-broadcast part.
    if (bListEmpty) {
        if (NothingSent(status)) {
            parts << UiText(UiTextId::HintNoInterface);
        } else if (status.nReports == 0) {
            // Every finding with its fix; a port-67 problem said just now is not said twice.
            for (const SearchCause& cause : account.causes) {
                // Example: broadcast skipped and mentioned, causes Port67 then Ufw, no reports:
                // parts become the skipped text, then the ufw cause with its fix.
                if (cause.kind != CauseKind::Port67 || parts.isEmpty())
                    parts << CauseText(account, cause);
            }
        } else {
            parts << UiText(UiTextId::HintNoDevice);
        }
    }
    // No parts join to an empty text, which the caller takes as nothing to say.
    return parts.join(QStringLiteral(" "));
}

QString SearchEndLine(const SearchStatus& status, const SearchAccount& account, int nListed,
                      bool bMentionSkippedBroadcast) {
    // Any listed device outranks every cause.
    if (nListed > 0) {
        return DevicesFoundText(nListed);
    }
    if (NothingSent(status)) {
        return UiText(UiTextId::HintNoInterfaceShort);
    }
    // No reports at all: the main cause's short form, or the no-answer text when there are no
    // causes.
    if (status.nReports == 0) {
        const SearchCause* pCause = MainCause(account);
        return pCause ? CauseLine(*pCause) : UiText(UiTextId::CauseNoAnswer);
    }
    // Other vendors answered: the broadcast's absence is the likelier reason, when it applies.
    if (bMentionSkippedBroadcast && !status.bBroadcastReady) {
        return UiText(UiTextId::HintBroadcastSkippedShort);
    }
    return UiText(UiTextId::HintNoDevice);
}

QString AccountText(const SearchAccount& account) {
    QStringList lines;
    // The causes block appears only when there are findings; the empty string adds a blank line
    // before the search section.
    if (!account.causes.empty()) {
        lines << UiText(UiTextId::WhyCauses);
        for (const SearchCause& cause : account.causes)
            lines << QStringLiteral("- ") + CauseText(account, cause);
        lines << QString();
    }
    lines << UiText(UiTextId::WhySearch);
    // With no interfaces, one no-interface line stands in for the per-interface lines.
    if (account.interfaces.empty())
        lines << QStringLiteral("- ") + UiText(UiTextId::CauseNoInterface);
    for (const InterfaceAccount& entry : account.interfaces) {
        // WhyInterface takes five arguments in this order: name, address, sent or not, joined or
        // not, answer count.
        lines << QStringLiteral("- ") +
                     UiText(UiTextId::WhyInterface)
                         .arg(QString::fromStdString(entry.strName), QString::fromStdString(entry.strIP),
                              UiText(entry.bBroadcastSent ? UiTextId::WhySent : UiTextId::WhyNotSent),
                              UiText(entry.bGroupJoined ? UiTextId::WhyJoined : UiTextId::WhyNotJoined),
                              QString::number(entry.nAnswers));
    }
    // The port-67 state, the firewalls and the answer total are always listed; the tunnel line
    // only when one was found.
    lines << QStringLiteral("- ") + UiText(UiTextId::WhyPort67).arg(Port67StateText(account.machine.port67));
    lines << QStringLiteral("- ") + UiText(UiTextId::WhyFirewall).arg(FirewallText(account.machine.facts));
    if (!account.machine.facts.strTunnel.empty()) {
        lines << QStringLiteral("- ") +
                     UiText(UiTextId::WhyTunnel).arg(QString::fromStdString(account.machine.facts.strTunnel));
    }
    lines << QStringLiteral("- ") + UiText(UiTextId::WhyAnswers).arg(account.nAnswers);
    // Lines are joined with newlines, so the same text serves the dialog and the copy.
    return lines.join(QLatin1Char('\n'));
}

// Only exactly 1 takes the singular text; 0 and every other count take the plural, so 3 fills
// StatusFoundMany's argument with "3".
QString DevicesFoundText(int nListed) {
    return nListed == 1 ? UiText(UiTextId::StatusFoundOne)
                        : UiText(UiTextId::StatusFoundMany).arg(QString::number(nListed));
}
