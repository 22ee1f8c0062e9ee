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

struct LiveCase {
    const char* pszName;
    QStringList args;
    QStringList firstList; // the first search's rows: the three that answer by name, then the rest
};

class LiveWindowTest : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveWindowTest, ANewcomerAppearsWithoutRefreshAndAHeaderClickSortsTheRows) {
    const std::string strWhy = DemoUnavailable({"Xvfb", "xdotool"});
    if (!strWhy.empty())
        GTEST_SKIP() << strWhy;
    const QString strOutput =
        RunDemo(QStringList{QStringLiteral("--live")} + GetParam().args + kQuickSearch, 150000);
    ASSERT_FALSE(::testing::Test::HasFailure());

    // The first search: the three accepted devices (newest first: in the order they answered); the
    // newcomer is not there yet, or, when remembered from an earlier run, listed away below them.
    const QStringList first = ListedAfter(strOutput, QStringLiteral("window \""));
    QStringList firstAnswered = first.mid(0, 3);
    firstAnswered.sort();
    EXPECT_EQ(firstAnswered + first.mid(3), GetParam().firstList) << strOutput.toStdString();

    // Later, without Refresh: the newcomer is listed (present) and the rows are in name order,
    // letter case aside (newest first would put Attic-Nas first and Office-Roamdock last).
    EXPECT_TRUE(strOutput.contains(QStringLiteral("sorted by column 0"))) << strOutput.toStdString();
    EXPECT_EQ(ListedAfter(strOutput, QStringLiteral("sorted by column")),
              (QStringList{"Attic-Nas 10.0.0.25 RD-200", "nexla-pocket 10.0.0.23 NX-1",
                           "Office-Roamdock 10.0.0.21 RD-300", "Travel-Box 10.0.0.22 OB-5"}))
        << strOutput.toStdString();
}

/// Sorted as QStringList::sort does: by code point, so "Office" before "Travel" before "nexla".
const QStringList kFirstThree = {"Office-Roamdock 10.0.0.21 RD-300", "Travel-Box 10.0.0.22 OB-5",
                                 "nexla-pocket 10.0.0.23 NX-1"};

const LiveCase kLiveCases[] = {
    {"NeverSeenBefore", {}, kFirstThree},
    {"RememberedFromAnEarlierRun",
     {QStringLiteral("--remember"), QStringLiteral("AT25,10.0.0.25,Attic-Nas,RD-200")},
     kFirstThree + QStringList{"Attic-Nas 10.0.0.25 RD-200 (away)"}},
};

INSTANTIATE_TEST_SUITE_P(Newcomers, LiveWindowTest, ::testing::ValuesIn(kLiveCases),
                         [](const ::testing::TestParamInfo<LiveCase>& row) {
                             return std::string(row.param.pszName);
                         });

} // namespace
