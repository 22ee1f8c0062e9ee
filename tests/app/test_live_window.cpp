// The real window on an X display in a private network (the headless demo with --live): a device
// that announces itself after the countdown shows up without Refresh, and a real click on the
// "Host Name" header sorts the rows.

#include "tests/support/demo_run.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

/// The device rows of the list printed after `strMarker`: "name address type" with single blanks.
QStringList ListedAfter(const QString& strOutput, const QString& strMarker) {
    const qsizetype nStart = strOutput.indexOf(strMarker);
    if (nStart < 0)
        return {};
    QStringList rows;
    const QStringList lines = strOutput.mid(nStart).split(QLatin1Char('\n'));
    bool bInList = false;
    for (const QString& strLine : lines) {
        if (strLine.contains(QLatin1String("device(s) listed"))) {
            if (bInList)
                break;
            bInList = true;
            continue;
        }
        if (bInList && strLine.startsWith(QLatin1String("  ")))
            rows << strLine.simplified();
        else if (bInList)
            break;
    }
    return rows;
}

TEST(LiveWindowTest, ANewcomerAppearsWithoutRefreshAndAHeaderClickSortsTheRows) {
    const std::string strWhy = DemoUnavailable({"Xvfb", "xdotool"});
    if (!strWhy.empty())
        GTEST_SKIP() << strWhy;
    const QString strOutput = RunDemo(QStringList{QStringLiteral("--live")} + kQuickSearch, 150000);
    ASSERT_FALSE(::testing::Test::HasFailure());

    // The first search: the three accepted devices, newest first, no newcomer yet.
    const QStringList first = ListedAfter(strOutput, QStringLiteral("window \""));
    EXPECT_EQ(first.size(), 3) << strOutput.toStdString();
    EXPECT_FALSE(first.join(QLatin1Char('\n')).contains(QLatin1String("Attic-Nas")))
        << strOutput.toStdString();

    // Later, without Refresh: the newcomer is listed and the rows are in name order, letter case
    // aside (newest first would put Attic-Nas first and Office-Roamdock last).
    EXPECT_TRUE(strOutput.contains(QStringLiteral("sorted by column 0"))) << strOutput.toStdString();
    EXPECT_EQ(ListedAfter(strOutput, QStringLiteral("sorted by column")),
              (QStringList{"Attic-Nas 10.0.0.25 RD-200", "nexla-pocket 10.0.0.23 NX-1",
                           "Office-Roamdock 10.0.0.21 RD-300", "Travel-Box 10.0.0.22 OB-5"}))
        << strOutput.toStdString();
}

} // namespace
