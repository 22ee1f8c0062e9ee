#include "platform/url_opener.h"

#include "platform/command_runner.h"

namespace {

/// A leading dash would be read as an option of xdg-open.
bool IsOpenableUrl(const QString& strUrl) {
    return !strUrl.isEmpty() && !strUrl.startsWith(QLatin1Char('-'));
}

} // namespace

bool CXdgUrlOpener::OpenUrlWatched(const QString& strUrl, const CommandExitHandler& fnExited) {
    return IsOpenableUrl(strUrl) && m_runner.StartWatched(QStringLiteral("xdg-open"), {strUrl}, fnExited);
}
