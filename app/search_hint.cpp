#include "app/search_hint.h"

#include "app/ui_texts.h"

namespace {

/// "67, 1900, 1530-1570": the ports a firewall must let in.
QString PortsToOpen(const SearchStatus& status) {
    QString strPorts = QStringLiteral("67, 1900");
    if (status.commandPorts.size() == 1) {
        strPorts += QStringLiteral(", %1").arg(status.commandPorts.front());
    } else if (!status.commandPorts.empty()) {
        strPorts +=
            QStringLiteral(", %1-%2").arg(status.commandPorts.front()).arg(status.commandPorts.back());
    }
    return strPorts;
}

QString EmptyListText(const SearchStatus& status) {
    if (status.nInterfaces == 0 || status.nDatagramsSent == 0) {
        return UiText(UiTextId::HintNoInterface);
    }
    if (status.nReports == 0) {
        return UiText(UiTextId::HintNoAnswer).arg(PortsToOpen(status));
    }
    return UiText(UiTextId::HintNoDevice);
}

} // namespace

QString SearchEndHint(const SearchStatus& status, bool bListEmpty, bool bMentionSkippedBroadcast) {
    QString strHint;
    if (bMentionSkippedBroadcast && !status.bBroadcastReady) {
        strHint = UiText(status.bBroadcastYieldsToServer ? UiTextId::HintBroadcastYieldsToServer
                                                         : UiTextId::HintBroadcastSkipped);
    }
    if (bListEmpty) {
        strHint += (strHint.isEmpty() ? QString() : QStringLiteral(" ")) + EmptyListText(status);
    }
    return strHint;
}

QString SearchEndLine(const SearchStatus& status, int nListed, bool bMentionSkippedBroadcast) {
    if (nListed > 0) {
        return DevicesFoundText(nListed);
    }
    if (status.nInterfaces == 0 || status.nDatagramsSent == 0) {
        return UiText(UiTextId::HintNoInterfaceShort);
    }
    if (status.nReports == 0) {
        return UiText(UiTextId::HintNoAnswerShort);
    }
    // Other vendors answered: the broadcast's absence is the likelier reason, when it applies.
    if (bMentionSkippedBroadcast && !status.bBroadcastReady) {
        return UiText(UiTextId::HintBroadcastSkippedShort);
    }
    return UiText(UiTextId::HintNoDevice);
}

QString DevicesFoundText(int nListed) {
    return nListed == 1 ? UiText(UiTextId::StatusFoundOne)
                        : UiText(UiTextId::StatusFoundMany).arg(QString::number(nListed));
}
