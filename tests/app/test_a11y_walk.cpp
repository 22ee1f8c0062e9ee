// The real window as a screen reader meets it: the headless demo runs the window and a Python
// walker (tests/app/a11y_walk.py) in one private D-Bus session with the accessibility bus, under
// Xvfb and openbox in a private network of simulated devices. The walker reads the window's
// accessible objects and events over AT-SPI while it drives the window by keys with xdotool, and
// reports each of its checks on a line of its own.

#include "tests/support/demo_run.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

/// Whether this Python has the AT-SPI bindings the walker reads the window with.
bool HasPyatspi() {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    return python.waitForFinished(30000) && python.exitStatus() == QProcess::NormalExit &&
           python.exitCode() == 0;
}

/// The walker's checks, each reported as "a11y-walk: PASS <name>" or "a11y-walk: FAIL <name>: why".
const char* const kChecks[] = {
    // Started before any reader, the window is quiet; turned on over org.a11y.Status, it is heard.
    "silent-before-reader", "late-reader-focus-heard",
    // Every control's role and name.
    "frame", "list-role", "list-name", "column-headers", "list-rows", "button-log-in", "button-refresh",
    "button-my-storage", "button-close", "focusable-named", "status-line",
    // Tabbing into the list names the current row.
    "tab-reaches-list", "row-selected-by-keys", "tab-into-list-announces-row",
    // Tabbing back in selects the current row, and Return opens it; its failure is spoken once, by
    // one object that hides with the notice.
    "tab-in-selects-current-row", "return-opens-current-row", "notice-spoken-once", "notice-hidden-after",
    // Shift+F10 opens the row menu with its first item active; Escape closes it.
    "shift-f10-opens-row-menu", "menu-opens-with-first-item", "escape-closes-menu",
    // Vendor, firmware and identity in every cell's description.
    "cell-descriptions",
    // Sorting by keys from the menus; the order in force is marked.
    "row-menu-sort-items", "list-menu-sort-items", "sort-by-device-type", "sort-by-device-type-marked",
    "sort-by-ip-address", "sort-by-ip-address-marked", "sort-by-host-name", "sort-by-host-name-marked",
    "sort-descending", "sort-descending-marked",
    // Each sort is said in words, as are Copy All and Save List.
    "sort-by-device-type-spoken", "sort-by-ip-address-spoken", "sort-by-host-name-spoken",
    "sort-descending-spoken", "copy-all-spoken", "save-list-spoken",
    // The notification choice is a toggle and says its state.
    "notify-toggle-off", "notify-toggle-on",
    // Space on Refresh keeps the focus there and the selected device selected; the search is spoken
    // at its start and end, not each second.
    "tab-reaches-refresh", "refresh-keeps-focus", "refresh-keeps-selection", "search-end-spoken",
    "search-start-spoken", "countdown-not-spoken",
    // A device joining later is inserted and spoken once; its goodbye removes its row, spoken too.
    "newcomer-listed", "newcomer-inserted", "newcomer-spoken", "newcomer-removed", "newcomer-leaving-spoken",
    // The reader stops: the window goes quiet; it starts again: heard again.
    "reader-gone-silent", "reader-back-focus-heard",
    // Log In's failure is spoken; Return on a focused button presses it and the window stays.
    "tab-reaches-log-in", "log-in-failure-spoken", "return-presses-button"};

TEST(RealWindowA11yTest, AScreenReaderMeetsEveryControlAndEveryChange) {
    const std::string strWhy =
        DemoUnavailable({"Xvfb", "xdotool", "openbox", "xprop", "dbus-run-session", "gdbus"});
    if (!strWhy.empty())
        GTEST_SKIP() << strWhy;
    // at-spi2-core: the session bus starts the accessibility bus on demand.
    if (!QFile::exists(QStringLiteral("/usr/share/dbus-1/services/org.a11y.Bus.service")))
        GTEST_SKIP() << "at-spi2-core is not installed";
    if (!HasPyatspi())
        GTEST_SKIP() << "python3-pyatspi is not installed";
    const QString strOutput = RunDemo(
        {QStringLiteral("--a11y"), QStringLiteral(ROAMDOCK_SOURCE_DIR "/tests/app/a11y_walk.py")}, 280000);
    for (const char* pszCheck : kChecks) {
        const QString strCheck = QString::fromLatin1(pszCheck);
        const QString strFailure =
            QRegularExpression(
                QStringLiteral("a11y-walk: FAIL %1: [^\n]*").arg(QRegularExpression::escape(strCheck)))
                .match(strOutput)
                .captured(0);
        EXPECT_TRUE(strOutput.contains(QStringLiteral("a11y-walk: PASS %1\n").arg(strCheck)))
            << pszCheck << ": "
            << (strFailure.isEmpty() ? std::string("not reported") : strFailure.toStdString());
    }
    EXPECT_TRUE(
        strOutput.contains(QStringLiteral("a11y-walk: done: %1 checks, 0 failed\n").arg(std::size(kChecks))))
        << "every check of the walker ran, and none failed";
}

} // namespace
