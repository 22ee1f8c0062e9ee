/*
 * Checks dotted IPv4 text strictly, and finds an address in free text only where it stands whole.
 * Each of the four parts is checked for length, ASCII digits, leading zero and range. Every
 * occurrence in a text is tried, and one bordered by a digit or a joining dot is rejected.
 */
#include "platform/ipv4_address.h"

#include <QStringList>

bool IsDottedIPv4(const QString& strAddress) {
    const QStringList listParts = strAddress.split(QLatin1Char('.'));
    // Rejects "1.2.3" and "1.2.3.4.5"; "1..2.3" passes here but fails on its empty part below.
    if (listParts.size() != 4)
        return false;
    for (const QString& strPart : listParts) {
        if (strPart.isEmpty() || strPart.size() > 3)
            return false;
        for (const QChar ch : strPart) {
            // ASCII digits only: QChar::isDigit would also accept other scripts' digits.
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                return false;
        }
        if (strPart.size() > 1 && strPart.front() == QLatin1Char('0'))
            return false;
        if (strPart.toInt() > 255)
            return false;
    }
    return true;
}

namespace {

bool IsAsciiDigit(QChar ch) {
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

} // namespace

bool TextShowsAddress(const QString& strText, const QString& strAddress) {
    if (strAddress.isEmpty())
        return false;
    const qsizetype nLen = strAddress.size();
    for (qsizetype nPos = strText.indexOf(strAddress); nPos >= 0;
         nPos = strText.indexOf(strAddress, nPos + 1)) {
        const qsizetype nEnd = nPos + nLen;
        // A dot before the address always joins it, as in "host.10.0.0.21"; only a trailing dot
        // gets the sentence exception.
        const bool bJoinedBefore =
            nPos > 0 && (IsAsciiDigit(strText[nPos - 1]) || strText[nPos - 1] == QLatin1Char('.'));
        // A dot right after is a sentence's end unless a digit follows it.
        const bool bJoinedAfter =
            nEnd < strText.size() &&
            (IsAsciiDigit(strText[nEnd]) || (strText[nEnd] == QLatin1Char('.') && nEnd + 1 < strText.size() &&
                                             IsAsciiDigit(strText[nEnd + 1])));
        if (!bJoinedBefore && !bJoinedAfter)
            return true;
    }
    return false;
}
