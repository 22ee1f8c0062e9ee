// The window's words after a search: why the list is empty, and once that the broadcast search
// could not run.

#include "app/search_hint.h"

#include <gtest/gtest.h>

namespace {

struct HintCase {
    const char* name;
    bool bBroadcastReady;
    bool bYieldsToServer;
    int nInterfaces;
    int nSent;
    unsigned long nReports;
    std::vector<int> commandPorts;
    bool bListEmpty;
    bool bMentionSkip;
    const char* expected;
};

const HintCase kHintCases[] = {
    {"DevicesListed", true, false, 1, 3, 4, {1530}, false, true, ""},
    {"NothingAnswered",
     true,
     false,
     1,
     3,
     0,
     {1530},
     true,
     true,
     "No device answered. A firewall may drop the replies: allow UDP 67, 1900, 1530."},
    {"NothingAnsweredOnTwoLans",
     true,
     false,
     2,
     5,
     0,
     {1530, 1550},
     true,
     false,
     "No device answered. A firewall may drop the replies: allow UDP 67, 1900, 1530-1550."},
    {"OnlyOtherVendorsAnswered", true, false, 1, 3, 2, {1530}, true, false, "No device found."},
    {"NoInterface", true, false, 0, 0, 0, {}, true, false, "No search was sent: no network interface is up."},
    {"BroadcastSkippedFirstTime",
     false,
     false,
     1,
     2,
     1,
     {1530},
     false,
     true,
     "Broadcast search skipped: UDP port 67 needs cap_net_bind_service."},
    {"BroadcastSkippedAlreadySaid", false, false, 1, 2, 1, {1530}, false, false, ""},
    {"BroadcastSkippedAndNothingAnswered",
     false,
     false,
     1,
     2,
     0,
     {1530},
     true,
     true,
     "Broadcast search skipped: UDP port 67 needs cap_net_bind_service. No device answered. A firewall may "
     "drop "
     "the replies: allow UDP 67, 1900, 1530."},
    {"PortLeftToADhcpServer",
     false,
     true,
     1,
     2,
     1,
     {1530},
     false,
     true,
     "Broadcast search skipped: UDP port 67 is taken by a DHCP server."},
};

class SearchHintTable : public ::testing::TestWithParam<HintCase> {};

TEST_P(SearchHintTable, Text) {
    const HintCase& c = GetParam();
    SearchStatus status;
    status.bBroadcastReady = c.bBroadcastReady;
    status.bBroadcastYieldsToServer = c.bYieldsToServer;
    status.nInterfaces = c.nInterfaces;
    status.nDatagramsSent = c.nSent;
    status.nReports = c.nReports;
    status.commandPorts = c.commandPorts;
    EXPECT_EQ(SearchEndHint(status, c.bListEmpty, c.bMentionSkip).toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Hints, SearchHintTable, ::testing::ValuesIn(kHintCases),
                         [](const ::testing::TestParamInfo<HintCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

/// The status line's short form of the same news.
struct LineCase {
    const char* name;
    bool bBroadcastReady;
    int nInterfaces;
    unsigned long nReports;
    int nListed;
    bool bMentionSkip;
    const char* expected;
};

const LineCase kLineCases[] = {
    {"OneListed", true, 1, 1, 1, false, "1 device found"},
    {"ThreeListed", true, 1, 3, 3, false, "3 devices found"},
    {"ListedEvenWithTheBroadcastSkipped", false, 1, 3, 3, true, "3 devices found"},
    {"NoInterface", true, 0, 0, 0, false, "No network interface is up."},
    {"NothingAnswered", true, 1, 0, 0, true, "No device answered. Firewall?"},
    {"OnlyOtherVendors", true, 1, 2, 0, false, "No device found."},
    {"OnlyOtherVendorsWithoutBroadcast", false, 1, 2, 0, true, "Broadcast search off (port 67)."},
};

class SearchLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(SearchLineTable, Text) {
    const LineCase& c = GetParam();
    SearchStatus status;
    status.bBroadcastReady = c.bBroadcastReady;
    status.nInterfaces = c.nInterfaces;
    status.nDatagramsSent = c.nInterfaces * 2;
    status.nReports = c.nReports;
    status.commandPorts = {1530};
    EXPECT_EQ(SearchEndLine(status, c.nListed, c.bMentionSkip).toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, SearchLineTable, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

} // namespace
