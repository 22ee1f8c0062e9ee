// Reports with their sender: a record belongs to its device, one sender holds a small share, and
// devices heard by multicast go when their announced time runs out.

#include "store/device_store.h"

#include "discovery/engine.h"
#include "tests/support/device_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBroadcast = 0;   // a broadcast reply holds until the list is cleared
constexpr int kMulticast = 600; // a multicast message with max-age=600

// One datagram as the tests write it: pszFrom and pszIp may differ, and whether they do decides
// the ownership cases below. A report whose sender is the address it claims speaks for itself.
struct Report {
    const char* pszFrom; // the datagram's sender
    const char* pszId;
    const char* pszIp; // the address the report claims
    const char* pszHost;
    int nType;
    // A report written without this field counts as multicast with a 600-second lifetime, so
    // broadcast replies must name kBroadcast explicitly.
    int nMaxAge = kMulticast;
};

// Builds a full record around the report's id, address and host, with a vendor the store accepts.
// It then passes the record to ApplyReport, with the sender and max age as its origin. The default
// now is the wall clock, so the expiry tests pass their own time points to count lifetimes
// exactly.
DeviceChange Apply(DeviceStore& store, const Report& report, Clock::time_point now = Clock::now()) {
    const DeviceRecord record = MakeDeviceRecord(
        {report.pszId, report.pszIp, report.pszHost, "RD-300", "VANTRO", "2.1.7", "storage"}, report.nType);
    ReportOrigin origin;
    origin.strFromIP = report.pszFrom;
    origin.nMaxAge = report.nMaxAge;
    return ApplyReport(store, record, &origin, now);
}

/// "ip host" per record, in store order.
std::string Listed(DeviceStore& store) {
    std::string strOut;
    for (const DeviceRecord& record : CopyDevices(store)) {
        // Each record ends in a newline, so an empty store lists as the empty string, as the
        // goodbye cases expect.
        strOut += RecordText(record.ip) + " " + RecordText(record.host) + "\n";
    }
    return strOut;
}

// ---------------------------------------------------------------------------------------------
// Who may change what

struct OwnershipCase {
    const char* pszName;
    // Applied in order with their results unchecked, only to set the store up before the report
    // under test.
    std::vector<Report> before;
    Report report;
    StoreChange expected;
    const char* pszListed; // the whole list afterwards
};

class OwnershipTest : public testing::TestWithParam<OwnershipCase> {};

TEST_P(OwnershipTest, OnlyTheDeviceChangesItsOwnRecord) {
    // Each case starts from its own empty store, so no case sees another's records.
    DeviceStore store;
    for (const Report& report : GetParam().before) {
        Apply(store, report);
    }
    EXPECT_EQ(Apply(store, GetParam().report).change, GetParam().expected);
    EXPECT_EQ(Listed(store), GetParam().pszListed);
}

// .10 is the real device; .66 a third host on the same network.
const Report kOwnAnswer = {"10.0.0.10", "real", "10.0.0.10", "nas", kReportAnswer};

const OwnershipCase kOwnershipCases[] = {
    {"OwnAnswerAdds", {}, kOwnAnswer, StoreChange::Added, "10.0.0.10 nas\n"},
    {"ThirdHostMayAddANewAddress",
     {},
     {"10.0.0.66", "other", "10.0.0.20", "proxied", kReportAnswer},
     StoreChange::Added,
     "10.0.0.20 proxied\n"},
    {"ThirdHostCannotRenameAnAnsweredDevice",
     {kOwnAnswer},
     {"10.0.0.66", "real", "10.0.0.10", "evil", kReportAnswer},
     StoreChange::Refused,
     "10.0.0.10 nas\n"},
    {"ThirdHostCannotReplaceAnAnsweredDevice",
     {kOwnAnswer},
     {"10.0.0.66", "fake", "10.0.0.10", "evil", kReportAlive},
     StoreChange::Refused,
     "10.0.0.10 nas\n"},
    {"ThirdHostCannotSayGoodbyeForTheDevice",
     {kOwnAnswer},
     {"10.0.0.66", "real", "10.0.0.10", "", kReportByeBye},
     StoreChange::Ignored,
     "10.0.0.10 nas\n"},
    {"GoodbyeFromItsOwnAddressRemoves",
     {kOwnAnswer},
     {"10.0.0.10", "real", "10.0.0.10", "", kReportByeBye},
     StoreChange::Removed,
     ""},
    {"GoodbyeFromOwnAddressNeedsItsOwnId",
     {kOwnAnswer},
     {"10.0.0.10", "other", "10.0.0.10", "", kReportByeBye},
     StoreChange::Ignored,
     "10.0.0.10 nas\n"},
    {"GoodbyeRemovesOnlyTheSendersOwnRecord",
     {kOwnAnswer, {"10.0.0.11", "real", "10.0.0.11", "twin", kReportAnswer}},
     {"10.0.0.11", "real", "10.0.0.10", "", kReportByeBye},
     StoreChange::Removed,
     "10.0.0.10 nas\n"},
    {"DeviceRenamesItself",
     {kOwnAnswer},
     {"10.0.0.10", "real", "10.0.0.10", "renamed", kReportAlive},
     StoreChange::Updated,
     "10.0.0.10 renamed\n"},
    {"DeviceTakesOverWhatAThirdHostClaimed",
     {{"10.0.0.66", "fake", "10.0.0.10", "evil", kReportAnswer}},
     kOwnAnswer,
     StoreChange::Updated,
     "10.0.0.10 nas\n"},
    {"AfterTakingOverTheThirdHostIsRefused",
     {{"10.0.0.66", "fake", "10.0.0.10", "evil", kReportAnswer}, kOwnAnswer},
     {"10.0.0.66", "fake", "10.0.0.10", "evil again", kReportAnswer},
     StoreChange::Refused,
     "10.0.0.10 nas\n"},
    {"ThirdHostUpdatesWhatItAddedItself",
     {{"10.0.0.66", "other", "10.0.0.20", "proxied", kReportAnswer}},
     {"10.0.0.66", "other", "10.0.0.20", "renamed", kReportAnswer},
     StoreChange::Updated,
     "10.0.0.20 renamed\n"},
    {"AnotherThirdHostCannotChangeIt",
     {{"10.0.0.66", "other", "10.0.0.20", "proxied", kReportAnswer}},
     {"10.0.0.77", "other", "10.0.0.20", "hijacked", kReportAnswer},
     StoreChange::Refused,
     "10.0.0.20 proxied\n"},
    {"BroadcastReplyIsTheDevicesOwn",
     {},
     {"10.0.0.10", "real", "10.0.0.10", "nas", kReportAnswer, kBroadcast},
     StoreChange::Added,
     "10.0.0.10 nas\n"},
};

// Case names become test names, so each pszName must be unique and a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Reports, OwnershipTest, testing::ValuesIn(kOwnershipCases),
                         [](const testing::TestParamInfo<OwnershipCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

std::string Numbered(const char* pszPrefix, size_t n) {
    return pszPrefix + std::to_string(n);
}

TEST(SenderShareTest, OnePeerHoldsAtMostItsShareAndTheRealDeviceStillGetsIn) {
    DeviceStore store;
    // Stderr is captured so the log lines the whole flood produces can be counted.
    testing::internal::CaptureStderr();
    size_t nAdded = 0;
    for (size_t n = 0; n < 6000; ++n) {
        const std::string strIp = "10.1." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
        const std::string strId = Numbered("flood-", n);
        // The comparison counts as 0 or 1, so nAdded ends as the number of reports that were
        // Added.
        nAdded += Apply(store, {"10.0.0.66", strId.c_str(), strIp.c_str(), "flood", kReportAnswer}).change ==
                  StoreChange::Added;
    }
    const std::string strLog = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nAdded, kMaxRecordsPerSender);
    // One line for the whole flood, naming the sender.
    EXPECT_EQ(std::count(strLog.begin(), strLog.end(), '\n'), 1) << strLog;
    EXPECT_NE(strLog.find("10.0.0.66"), std::string::npos) << strLog;
    // Its own address is not part of its share.
    EXPECT_EQ(Apply(store, {"10.0.0.66", "peer", "10.0.0.66", "peer", kReportAnswer}).change,
              StoreChange::Added);
    EXPECT_EQ(Apply(store, kOwnAnswer).change, StoreChange::Added);
    // The sender's share, plus the sender's own record, plus the device at .10.
    EXPECT_EQ(CountDevices(store), kMaxRecordsPerSender + 2);

    // A device that speaks for itself leaves the share: the sender may claim one more.
    const std::string strClaimed = "10.1.0.1";
    EXPECT_EQ(
        Apply(store, {strClaimed.c_str(), "flood-0", strClaimed.c_str(), "itself", kReportAnswer}).change,
        StoreChange::Updated);
    EXPECT_EQ(Apply(store, {"10.0.0.66", "late", "10.2.0.1", "late", kReportAnswer}).change,
              StoreChange::Added);
    EXPECT_EQ(Apply(store, {"10.0.0.66", "later", "10.2.0.2", "later", kReportAnswer}).change,
              StoreChange::Dropped);

    // Clearing the list starts every share afresh.
    ClearDevices(store);
    EXPECT_EQ(Apply(store, {"10.0.0.66", "again", "10.3.0.1", "again", kReportAnswer}).change,
              StoreChange::Added);
}

// ---------------------------------------------------------------------------------------------
// Expiry

TEST(ExpiryTest, MulticastDevicesLiveForTheirMaxAgeAndAreRenewedByTheirNextWord) {
    DeviceStore store;
    // The journal is on so expiry can be checked as a change the window takes, not only as
    // ExpireDevices' return value.
    SetChangeJournal(store, true);
    const Clock::time_point t0 = Clock::now();
    // Max age 60 from t0: this record is due at t0+60 unless its own device speaks again.
    Apply(store, {"10.0.0.10", "m", "10.0.0.10", "multicast", kReportAnswer, 60}, t0);
    Apply(store, {"10.0.0.11", "b", "10.0.0.11", "broadcast", kReportAnswer, kBroadcast}, t0);
    // Heard by both: the broadcast reply keeps it until the list is cleared.
    Apply(store, {"10.0.0.12", "mb", "10.0.0.12", "both", kReportAnswer, 60}, t0);
    Apply(store, {"10.0.0.12", "mb", "10.0.0.12", "both", kReportAnswer, kBroadcast}, t0);

    // One second before .10's deadline nothing is due, and .11 and .12 carry no deadline at all.
    EXPECT_TRUE(ExpireDevices(store, t0 + std::chrono::seconds(59)).empty());
    // An alive 50 seconds in renews it for another 60.
    Apply(store, {"10.0.0.10", "m", "10.0.0.10", "multicast", kReportAlive, 60},
          t0 + std::chrono::seconds(50));
    // The alive at 50 moved .10's deadline to 110, so at 100 it still stands.
    EXPECT_TRUE(ExpireDevices(store, t0 + std::chrono::seconds(100)).empty());
    // A third host's report about it renews nothing.
    Apply(store, {"10.0.0.66", "m", "10.0.0.10", "multicast", kReportAlive, 60},
          t0 + std::chrono::seconds(100));

    bool bOverflow = false;
    // Drains the adds and updates made so far, so the next take holds only what expiry produced.
    TakeDeviceChanges(store, bOverflow);
    // At 110 the renewed deadline has been reached; the third host's alive at 100 did not push it
    // to 160.
    const std::vector<DeviceChange> expired = ExpireDevices(store, t0 + std::chrono::seconds(110));
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].change, StoreChange::Expired);
    EXPECT_EQ(RecordText(expired[0].record.ip), "10.0.0.10");
    const std::vector<DeviceChange> journal = TakeDeviceChanges(store, bOverflow);
    ASSERT_EQ(journal.size(), 1u) << "the window learns of it like of a goodbye";
    EXPECT_EQ(journal[0].change, StoreChange::Expired);
    EXPECT_EQ(Listed(store), "10.0.0.11 broadcast\n10.0.0.12 both\n");
    // A year on nothing is due, because the two remaining records were both heard by broadcast.
    EXPECT_TRUE(ExpireDevices(store, t0 + std::chrono::hours(24 * 365)).empty());
}

TEST(ExpiryTest, ProxiedDeviceExpiresAndFreesItsSendersShare) {
    DeviceStore store;
    const Clock::time_point t0 = Clock::now();
    // Fills the sender's share with proxied records, each at its own address 10.1.0.n+1 and each
    // due at t0+30.
    for (size_t n = 0; n < kMaxRecordsPerSender; ++n) {
        const std::string strIp = "10.1.0." + std::to_string(n + 1);
        Apply(store, {"10.0.0.66", "p", strIp.c_str(), "p", kReportAnswer, 30}, t0);
    }
    // One report beyond the share is Dropped, as in the flood above.
    EXPECT_EQ(Apply(store, {"10.0.0.66", "p", "10.1.1.1", "p", kReportAnswer, 30}, t0).change,
              StoreChange::Dropped);
    // At t0+30 every proxied record reaches its deadline together.
    EXPECT_EQ(ExpireDevices(store, t0 + std::chrono::seconds(30)).size(), kMaxRecordsPerSender);
    // With them gone the share is empty again, so the report Dropped before is now Added.
    EXPECT_EQ(Apply(store, {"10.0.0.66", "p", "10.1.1.1", "p", kReportAnswer, 30}, t0).change,
              StoreChange::Added);
}

} // namespace
