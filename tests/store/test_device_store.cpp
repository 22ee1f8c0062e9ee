// The device store: vendor filter, merge rules, goodbyes, and reports racing the main thread.

#include "store/device_store.h"

#include "discovery/engine.h"
#include "tests/support/device_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// One record as the tables write it. nReservedValue goes into reservedValue, which
// MakeDeviceRecord is not given.
struct RecordRow {
    const char* pszId;
    const char* pszIp;
    const char* pszHost;
    const char* pszVendor;
    int nType;
    int64_t nReservedValue;
};

// Every record carries the same three fixed strings besides the row's fields, so cases differ only
// in id, address, host, vendor, type and reserved value.
DeviceRecord MakeRecord(const RecordRow& row) {
    DeviceRecord record = MakeDeviceRecord(
        {row.pszId, row.pszIp, row.pszHost, "RD-300", row.pszVendor, "2.1.7", "storage"}, row.nType);
    record.reservedValue = row.nReservedValue;
    return record;
}

/// One line per record so that a failing comparison shows the whole list.
std::string Describe(const std::vector<DeviceRecord>& records) {
    std::string strOut;
    for (const DeviceRecord& r : records) {
        // Type and reserved value are printed too, so records with the same text but a different
        // type or reserved value still compare unequal.
        strOut += RecordText(r.id) + " " + RecordText(r.ip) + " " + RecordText(r.host) + " " +
                  RecordText(r.vendor) + " type=" + std::to_string(r.type) +
                  " rv=" + std::to_string(r.reservedValue) + "\n";
    }
    return strOut;
}

// ---------------------------------------------------------------------------------------------
// Vendor filter

struct VendorCase {
    const char* pszName;
    std::string strVendor; // may hold all 32 bytes with no terminator
    bool bAccepted;
};

class VendorFilterTest : public testing::TestWithParam<VendorCase> {};

TEST_P(VendorFilterTest, AcceptsOnlyTheThreeNamesInAnyCase) {
    // Starts with an empty vendor. The memcpy below writes the case's bytes over the front of the
    // field and copies at most sizeof(record.vendor), so the 32-byte case fills it with no
    // terminator.
    DeviceRecord record = MakeRecord({"id-1", "10.0.0.5", "pocket", "", 1, 60});
    std::memcpy(record.vendor, GetParam().strVendor.data(),
                std::min(GetParam().strVendor.size(), sizeof(record.vendor)));
    DeviceStore store;
    // Goes straight to the store with type 1, so the vendor is the only thing that can keep the
    // record out.
    AddOrUpdateDevice(store, record);
    EXPECT_EQ(CopyDevices(store).size(), GetParam().bAccepted ? 1u : 0u);
}

// Only ORBIT5, VANTRO and NEXLA pass, matched whole and with ASCII case folded. A five-letter
// prefix fails, as do a blank on either side, one extra letter, and a non-ASCII byte pair in place
// of the last letter. The last case is 6+26=32 bytes: a whole field that starts with VANTRO but
// has no terminator, and it is rejected too.
const VendorCase kVendorCases[] = {
    {"Orbit5Upper", "ORBIT5", true},
    {"Orbit5Mixed", "Orbit5", true},
    {"VantroUpper", "VANTRO", true},
    {"VantroLower", "vantro", true},
    {"NexlaUpper", "NEXLA", true},
    {"NexlaMixed", "nExLa", true},
    {"FirstFiveLettersOfOrbit5", "ORBIT", false},
    {"TrailingBlank", "VANTRO ", false},
    {"LeadingBlank", " VANTRO", false},
    {"ExtraCharacter", "NEXLAX", false},
    {"Empty", "", false},
    {"OtherVendor", "ACME", false},
    {"NonAsciiLetterNotFolded", "vAntr\xC3\xB6", false},
    {"FullFieldWithoutTerminator", "VANTRO" + std::string(26, 'X'), false},
};

// Named by pszName, so each must be unique and a valid test name.
INSTANTIATE_TEST_SUITE_P(Vendors, VendorFilterTest, testing::ValuesIn(kVendorCases),
                         [](const testing::TestParamInfo<VendorCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// ---------------------------------------------------------------------------------------------
// Merge rules, through the engine callback into the process-wide store

struct Step {
    bool bClear; // ClearDevices instead of a report
    RecordRow report;
};

struct MergeCase {
    const char* pszName;
    std::vector<Step> steps;
    std::vector<RecordRow> expected;
};

// A step that sends the row as a report.
Step Report(const RecordRow& row) {
    return {false, row};
}
// The report of a clear step is value-initialized and never read.
Step Clear() {
    return {true, {}};
}

// Merge cases run against the process-wide store, so it is cleared before and after each one. This
// keeps one case's records out of the next and out of other suites.
class StoreMergeTest : public testing::TestWithParam<MergeCase> {
protected:
    void SetUp() override { ClearDevices(GetDeviceStore()); }
    void TearDown() override { ClearDevices(GetDeviceStore()); }
};

TEST_P(StoreMergeTest, ListMatchesAfterReports) {
    for (const Step& step : GetParam().steps) {
        if (step.bClear) {
            ClearDevices(GetDeviceStore());
        } else {
            const DeviceRecord record = MakeRecord(step.report);
            // Goes through the engine callback with port 1900. The callback returns 0 for every
            // report, including those the store ignores, so the list is the only place a rule
            // shows.
            EXPECT_EQ(OnStoreFindDevice(&record, 1900), 0);
        }
    }
    std::vector<DeviceRecord> expected;
    for (const RecordRow& row : GetParam().expected) {
        expected.push_back(MakeRecord(row));
    }
    const std::vector<DeviceRecord> actual = CopyDevices(GetDeviceStore());
    // Compares text first, so a mismatch prints both whole lists.
    EXPECT_EQ(Describe(actual), Describe(expected));
    // Whole fields, not just their text: zero fill behind the terminator and the flag count too.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        const DeviceRecord& a = actual[i];
        const DeviceRecord& e = expected[i];
        // Type and reservedValue are left out of this loop because Describe already compared them.
        for (auto pField : {&DeviceRecord::id, &DeviceRecord::ip, &DeviceRecord::host, &DeviceRecord::product,
                            &DeviceRecord::extra, &DeviceRecord::version, &DeviceRecord::vendor}) {
            EXPECT_EQ(std::memcmp(a.*pField, e.*pField, sizeof(a.*pField)), 0) << "record " << i;
        }
        EXPECT_EQ(a.reservedFlag, e.reservedFlag) << "record " << i;
    }
}

// Three devices using the three accepted vendors in different cases, on neighbouring addresses.
const RecordRow A = {"dev-a", "192.168.8.10", "alpha", "VANTRO", 1, 60};
const RecordRow B = {"dev-b", "192.168.8.11", "bravo", "nexla", 2, 60};
const RecordRow C = {"dev-c", "192.168.8.12", "charlie", "Orbit5", 1, 60};

// Copies a row with a new host, type and reserved value; id, address and vendor stay.
RecordRow With(RecordRow row, const char* pszHost, int nType, int64_t nReservedValue) {
    row.pszHost = pszHost;
    row.nType = nType;
    row.nReservedValue = nReservedValue;
    return row;
}
// A goodbye (type 4) whose address and host match no row, so whatever it removes it finds by id
// alone.
RecordRow Bye(const char* pszId, const char* pszVendor = "VANTRO") {
    return {pszId, "192.168.8.99", "gone", pszVendor, 4, 60};
}

// A repeated A with type 2 and reserved value 99 stays in place with type 1 but reserved value 99.
// A new host at a known address replaces that record in place; a known id at a new address is
// appended. A goodbye removes only the first record with its exact, case-sensitive id, even when
// the goodbye's vendor is not accepted. Types 0, 3, 5, 255 and -1 change nothing, a rejected
// vendor cannot overwrite a known address, and a device returning after a clear or goodbye goes to
// the end.
const MergeCase kMergeCases[] = {
    {"AnswersAndAlivesAppendInOrder", {Report(A), Report(B), Report(C)}, {A, B, C}},
    {"IdenticalReportOnlyTakesReservedValue",
     {Report(A), Report(B), Report(With(A, "alpha", 2, 99))},
     {With(A, "alpha", 1, 99), B}},
    {"SameIpNewHostReplacedInPlace",
     {Report(A), Report(B), Report(C), Report(With(B, "renamed", 1, 7))},
     {A, With(B, "renamed", 1, 7), C}},
    {"NewIpKnownIdAppended",
     {Report(A), Report(B), Report({"dev-a", "192.168.8.20", "alpha", "VANTRO", 1, 60})},
     {A, B, {"dev-a", "192.168.8.20", "alpha", "VANTRO", 1, 60}}},
    {"ByeByeRemovesOnlyFirstWithId",
     {Report(A), Report(B), Report({"dev-a", "192.168.8.20", "alpha2", "VANTRO", 1, 60}),
      Report(Bye("dev-a"))},
     {B, {"dev-a", "192.168.8.20", "alpha2", "VANTRO", 1, 60}}},
    {"ByeByeOfUnknownIdChangesNothing", {Report(A), Report(B), Report(Bye("dev-z"))}, {A, B}},
    {"ByeByeIdIsExactAndCaseSensitive",
     {Report(A), Report(Bye("DEV-A")), Report(Bye("dev-")), Report(Bye("dev-a "))},
     {A}},
    {"ByeByeNeedsNoAcceptedVendor", {Report(A), Report(B), Report(Bye("dev-b", "ACME"))}, {A}},
    {"Type0And3ChangeNothing",
     {Report(A), Report(With(A, "changed", 0, 5)), Report(With(A, "changed", 3, 5)),
      Report(With(C, "c", 0, 60)), Report(With(C, "c", 3, 60))},
     {A}},
    {"OtherBroadcastTypeBytesChangeNothing",
     {Report(A), Report(With(B, "b", 5, 60)), Report(With(B, "b", 255, 60)), Report(With(A, "x", -1, 60))},
     {A}},
    {"RejectedVendorDoesNotReplaceKnownIp",
     {Report(A), Report({"dev-a", "192.168.8.10", "intruder", "ACME", 1, 60})},
     {A}},
    {"AfterClearNextReportIsFirst", {Report(A), Report(B), Clear(), Report(C), Report(A)}, {C, A}},
    {"ReportAfterByeByeAppendsAtEnd", {Report(A), Report(B), Report(Bye("dev-a")), Report(A)}, {B, A}},
};

INSTANTIATE_TEST_SUITE_P(Reports, StoreMergeTest, testing::ValuesIn(kMergeCases),
                         [](const testing::TestParamInfo<MergeCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// ---------------------------------------------------------------------------------------------
// Worker threads reporting through the engine dispatch while the main thread clears and copies

class StoreConcurrencyTest : public testing::Test {
protected:
    void SetUp() override {
        // Routes the engine's dispatch to the store so OnFindDevice reaches it; the saved pointer
        // is put back in TearDown.
        m_pfnSaved = g_pfnFindDevice;
        g_pfnFindDevice = OnStoreFindDevice;
        ClearDevices(GetDeviceStore());
    }
    void TearDown() override {
        g_pfnFindDevice = m_pfnSaved;
        ClearDevices(GetDeviceStore());
    }

    static constexpr int kWorkers = 6;
    // 6 workers of 20 devices each give 120 distinct addresses in the final list.
    static constexpr int kDevicesPerWorker = 20;

    /// Worker w's device d: id, host and ip all derive from (w, d) so a torn record shows.
    static DeviceRecord WorkerDevice(int nWorker, int nDevice, int nType) {
        const std::string strIp = "10.1." + std::to_string(nWorker) + "." + std::to_string(nDevice + 1);
        const std::string strId = "w" + std::to_string(nWorker) + "d" + std::to_string(nDevice);
        return MakeRecord({strId.c_str(), strIp.c_str(), strId.c_str(), "vantro", nType, 60});
    }

    // Checks every copy for three things: no address appears twice, id equals host (a record
    // mixing two devices' fields breaks this), and the vendor is the one the workers send.
    static void ExpectConsistent(const std::vector<DeviceRecord>& records) {
        std::set<std::string> ips;
        for (const DeviceRecord& r : records) {
            EXPECT_TRUE(ips.insert(RecordText(r.ip)).second) << "duplicate ip " << RecordText(r.ip);
            EXPECT_EQ(RecordText(r.id), RecordText(r.host));
            EXPECT_EQ(RecordText(r.vendor), "vantro");
        }
    }

private:
    FindDeviceCallback m_pfnSaved = nullptr;
};

TEST_F(StoreConcurrencyTest, ReportsRaceClearAndCopyWithoutLosingTheLastRound) {
    std::atomic<bool> bMainDone{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([w, &bMainDone] {
            // Each worker reports on its own port: 1530, 1550, and so on.
            const int nPort = 1530 + 20 * w;
            // Until the main thread has finished clearing: alives, answers and goodbyes mixed.
            for (int nRound = 0; !bMainDone.load(); ++nRound) {
                for (int d = 0; d < kDevicesPerWorker; ++d) {
                    // Every fifth report is a goodbye and the rest alternate between types 1 and
                    // 2. In round 0, device 0 gets type 4, device 1 type 2 and device 2 type 1.
                    const int nType = (nRound + d) % 5 == 0 ? 4 : 1 + (nRound + d) % 2;
                    const DeviceRecord record = WorkerDevice(w, d, nType);
                    OnFindDevice(&record, nPort);
                }
            }
            // The last round, after the last clear: every device of it must be in the list.
            for (int d = 0; d < kDevicesPerWorker; ++d) {
                const DeviceRecord record = WorkerDevice(w, d, 2);
                OnFindDevice(&record, nPort);
            }
        });
    }
    // 300 checked copies, with a clear on every third pass: 100 clears in all, the last at i=297.
    for (int i = 0; i < 300; ++i) {
        ExpectConsistent(CopyDevices(GetDeviceStore()));
        if (i % 3 == 0) {
            ClearDevices(GetDeviceStore());
        }
    }
    // Set only after the last clear, so the round each worker runs after seeing it cannot be
    // wiped.
    bMainDone = true;
    for (std::thread& worker : workers) {
        worker.join();
    }

    const std::vector<DeviceRecord> records = CopyDevices(GetDeviceStore());
    ExpectConsistent(records);
    std::set<std::string> ips;
    for (const DeviceRecord& r : records) {
        ips.insert(RecordText(r.ip));
    }
    for (int w = 0; w < kWorkers; ++w) {
        for (int d = 0; d < kDevicesPerWorker; ++d) {
            // Every device of every worker is listed exactly once.
            EXPECT_EQ(ips.count(RecordText(WorkerDevice(w, d, 2).ip)), 1u)
                << "worker " << w << " device " << d;
        }
    }
    // And nothing else is listed: the count equals 6 × 20.
    EXPECT_EQ(records.size(), static_cast<size_t>(kWorkers * kDevicesPerWorker));
}

TEST_F(StoreConcurrencyTest, ChangesTakenWhileWorkersReportRebuildTheStoreExactly) {
    SetChangeJournal(GetDeviceStore(), true);
    // Cleared after the journal goes on, so the mirror and the store both start empty.
    ClearDevices(GetDeviceStore());
    // The window's view of the list: addresses kept only from the changes it takes.
    std::set<std::string> shown;
    // Applies one batch to the mirror: Added and Updated insert the record's address, Removed
    // erases it, and any other change leaves the mirror alone.
    const auto takeChanges = [&shown] {
        bool bOverflow = false;
        for (const DeviceChange& change : TakeDeviceChanges(GetDeviceStore(), bOverflow)) {
            if (change.change == StoreChange::Added || change.change == StoreChange::Updated) {
                shown.insert(RecordText(change.record.ip));
            } else if (change.change == StoreChange::Removed) {
                shown.erase(RecordText(change.record.ip));
            }
        }
        // An overflowed journal would leave the mirror incomplete, so a cut batch fails the test.
        EXPECT_FALSE(bOverflow);
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([w] {
            for (int nRound = 0; nRound < 40; ++nRound) {
                for (int d = 0; d < kDevicesPerWorker; ++d) {
                    // Here every third report is a goodbye, so records keep coming and going for
                    // all 40 rounds.
                    const int nType = (nRound + d) % 3 == 0 ? 4 : 1 + (nRound + d) % 2;
                    const DeviceRecord record = WorkerDevice(w, d, nType);
                    OnFindDevice(&record, 1530 + 20 * w);
                }
            }
        });
    }
    // 200 drains while the workers still run, each followed by a yield to let them in.
    for (int i = 0; i < 200; ++i) {
        takeChanges();
        std::this_thread::yield();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // A last drain after the join picks up whatever the workers left in the journal.
    takeChanges();
    std::set<std::string> stored;
    for (const DeviceRecord& r : CopyDevices(GetDeviceStore())) {
        stored.insert(RecordText(r.ip));
    }
    EXPECT_EQ(shown, stored);
    // Turned off again, since the process-wide store outlives this test and TearDown only clears
    // it.
    SetChangeJournal(GetDeviceStore(), false);
}

// ---------------------------------------------------------------------------------------------
// What each report changed

struct ChangeCase {
    const char* pszName;
    std::vector<RecordRow> before; // applied first, results ignored
    RecordRow report;
    StoreChange expected;
    const char* pszExpectedIp; // the record the change names
    // Number of records after the report, compared with CountDevices.
    size_t nCountAfter;
};

class StoreChangeTest : public testing::TestWithParam<ChangeCase> {};

TEST_P(StoreChangeTest, ReportSaysWhatItChanged) {
    DeviceStore store;
    for (const RecordRow& row : GetParam().before) {
        // Reports go straight to ApplyReport with no origin, unlike the ownership tests, which
        // pass a sender.
        ApplyReport(store, MakeRecord(row), nullptr);
    }
    const DeviceChange change = ApplyReport(store, MakeRecord(GetParam().report), nullptr);
    EXPECT_EQ(change.change, GetParam().expected);
    EXPECT_EQ(RecordText(change.record.ip), GetParam().pszExpectedIp);
    // On failure the whole list is printed.
    EXPECT_EQ(CountDevices(store), GetParam().nCountAfter) << Describe(CopyDevices(store));
}

const ChangeCase kChangeCases[] = {
    {"NewAddressAdded", {}, {"A", "10.0.0.1", "one", "VANTRO", 1, 60}, StoreChange::Added, "10.0.0.1", 1},
    {"SameDeviceUnchanged",
     {{"A", "10.0.0.1", "one", "VANTRO", 1, 60}},
     {"A", "10.0.0.1", "one", "VANTRO", 2, 90},
     StoreChange::Unchanged,
     "10.0.0.1",
     1},
    {"NewHostNameUpdated",
     {{"A", "10.0.0.1", "one", "VANTRO", 1, 60}},
     {"A", "10.0.0.1", "renamed", "VANTRO", 1, 60},
     StoreChange::Updated,
     "10.0.0.1",
     1},
    {"ForeignVendorIgnored",
     {},
     {"A", "10.0.0.1", "one", "ACME", 1, 60},
     StoreChange::Ignored,
     "10.0.0.1",
     0},
    {"GoodbyeRemovesWithTheRecordAsItWas",
     {{"A", "10.0.0.1", "one", "VANTRO", 1, 60}, {"B", "10.0.0.2", "two", "NEXLA", 1, 60}},
     {"A", "", "", "", 4, 0},
     StoreChange::Removed,
     "10.0.0.1",
     1},
    {"GoodbyeOfUnknownIdIgnored",
     {{"A", "10.0.0.1", "one", "VANTRO", 1, 60}},
     {"Z", "", "", "", 4, 0},
     StoreChange::Ignored,
     "",
     1},
    {"OtherTypeIgnored", {}, {"A", "10.0.0.1", "one", "VANTRO", 3, 60}, StoreChange::Ignored, "10.0.0.1", 0},
};

INSTANTIATE_TEST_SUITE_P(Changes, StoreChangeTest, testing::ValuesIn(kChangeCases),
                         [](const testing::TestParamInfo<ChangeCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// The second report keeps the address and changes the id from OLD to NEW. Goodbyes find the record
// by its current id, so OLD no longer matches.
TEST(StoreIndexTest, GoodbyeFollowsAnIdChangedByAnUpdate) {
    DeviceStore store;
    AddOrUpdateDevice(store, MakeRecord({"OLD", "10.0.0.1", "one", "VANTRO", 1, 60}));
    AddOrUpdateDevice(store, MakeRecord({"NEW", "10.0.0.1", "one", "VANTRO", 1, 60}));
    EXPECT_EQ(RemoveDeviceById(store, "OLD").change, StoreChange::Ignored);
    EXPECT_EQ(RemoveDeviceById(store, "NEW").change, StoreChange::Removed);
    EXPECT_EQ(CountDevices(store), 0u);
}

TEST(StoreIndexTest, SharedIdGoesEarliestFirstAndAddressesStayFindable) {
    DeviceStore store;
    AddOrUpdateDevice(store, MakeRecord({"X", "10.0.0.1", "one", "VANTRO", 1, 60}));
    AddOrUpdateDevice(store, MakeRecord({"X", "10.0.0.2", "two", "VANTRO", 1, 60}));
    AddOrUpdateDevice(store, MakeRecord({"Y", "10.0.0.3", "three", "VANTRO", 1, 60}));
    // X is held at .1 and .2, and a goodbye for X removes the earlier one, .1.
    EXPECT_EQ(RecordText(RemoveDeviceById(store, "X").record.ip), "10.0.0.1");
    DeviceRecord found;
    EXPECT_FALSE(FindDeviceByAddress(store, "10.0.0.1", found));
    // The other X record at .2 is still found by its address, with its own host.
    ASSERT_TRUE(FindDeviceByAddress(store, "10.0.0.2", found));
    EXPECT_EQ(RecordText(found.host), "two");
    // A returning address goes to the end: it is accepted anew.
    AddOrUpdateDevice(store, MakeRecord({"X", "10.0.0.1", "back", "VANTRO", 1, 60}));
    // Order is now .2, .3, then the returning .1.
    const std::vector<DeviceRecord> records = CopyDevices(store);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(RecordText(records[0].ip), "10.0.0.2");
    EXPECT_EQ(RecordText(records[2].host), "back");
}

std::string NumberedAddress(size_t n) {
    return "10." + std::to_string(n / 65536 % 256) + "." + std::to_string(n / 256 % 256) + "." +
           std::to_string(n % 256);
}

TEST(StoreCapTest, FullStoreDropsNewAddressesButStillUpdatesAndRemoves) {
    DeviceStore store;
    for (size_t n = 0; n < kMaxStoredDevices; ++n) {
        const std::string strIp = NumberedAddress(n);
        ASSERT_EQ(AddOrUpdateDevice(store, MakeRecord({"ID", strIp.c_str(), "h", "VANTRO", 1, 60})).change,
                  StoreChange::Added);
    }
    testing::internal::CaptureStderr();
    // The first address past the filled range.
    const std::string strLate = NumberedAddress(kMaxStoredDevices);
    // Three tries, each Dropped, yet the log must show only one line.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(
            AddOrUpdateDevice(store, MakeRecord({"L", strLate.c_str(), "late", "VANTRO", 1, 60})).change,
            StoreChange::Dropped);
    }
    const std::string strLog = testing::internal::GetCapturedStderr();
    // One line for the whole flood, not one per report.
    EXPECT_EQ(std::count(strLog.begin(), strLog.end(), '\n'), 1) << strLog;
    EXPECT_EQ(CountDevices(store), kMaxStoredDevices);
    EXPECT_EQ(AddOrUpdateDevice(store, MakeRecord({"ID", "10.0.0.5", "renamed", "VANTRO", 1, 60})).change,
              StoreChange::Updated);
    EXPECT_EQ(RemoveDeviceById(store, "ID").change, StoreChange::Removed);
    EXPECT_EQ(AddOrUpdateDevice(store, MakeRecord({"L", strLate.c_str(), "late", "VANTRO", 1, 60})).change,
              StoreChange::Added);
}

TEST(StoreJournalTest, KeepsChangesInOrderOnlyWhileOnAndMarksOverflow) {
    DeviceStore store;
    // Starts true to show that taking from an off journal resets it.
    bool bOverflow = true;
    AddOrUpdateDevice(store, MakeRecord({"A", "10.0.0.1", "one", "VANTRO", 1, 60}));
    EXPECT_TRUE(TakeDeviceChanges(store, bOverflow).empty()) << "journal is off by default";
    EXPECT_FALSE(bOverflow);

    SetChangeJournal(store, true);
    AddOrUpdateDevice(store, MakeRecord({"B", "10.0.0.2", "two", "VANTRO", 1, 60}));
    // Differs only in reserved value, so it leaves no entry, as the three-entry batch shows.
    AddOrUpdateDevice(store, MakeRecord({"B", "10.0.0.2", "two", "VANTRO", 1, 70})); // unchanged
    AddOrUpdateDevice(store, MakeRecord({"A", "10.0.0.1", "uno", "VANTRO", 1, 60}));
    RemoveDeviceById(store, "B");
    const std::vector<DeviceChange> changes = TakeDeviceChanges(store, bOverflow);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].change, StoreChange::Added);
    EXPECT_EQ(changes[1].change, StoreChange::Updated);
    EXPECT_EQ(RecordText(changes[1].record.host), "uno");
    EXPECT_EQ(changes[2].change, StoreChange::Removed);
    EXPECT_EQ(RecordText(changes[2].record.ip), "10.0.0.2");
    EXPECT_TRUE(TakeDeviceChanges(store, bOverflow).empty());

    // Nobody takes the changes: the journal is cut and says so instead of growing.
    for (size_t n = 0; n < kMaxStoredDevices; ++n) {
        // Each pass adds one record and removes it, two entries per pass, starting at offset 10 so
        // no address meets A at 10.0.0.1. The store stays small while the untaken journal grows
        // past its cut.
        const std::string strIp = NumberedAddress(n + 10);
        AddOrUpdateDevice(store, MakeRecord({"F", strIp.c_str(), "f", "VANTRO", 1, 60}));
        RemoveDeviceById(store, "F");
    }
    // Reported after the cut, and not returned by the next take.
    AddOrUpdateDevice(store, MakeRecord({"G", "10.9.9.9", "g", "VANTRO", 1, 60}));
    EXPECT_TRUE(TakeDeviceChanges(store, bOverflow).empty());
    EXPECT_TRUE(bOverflow);
    ClearDevices(store);
    // Taking the cut batch ended the cut, so changes after it are recorded again.
    AddOrUpdateDevice(store, MakeRecord({"H", "10.9.9.8", "h", "VANTRO", 1, 60}));
    EXPECT_EQ(TakeDeviceChanges(store, bOverflow).size(), 1u);
    EXPECT_FALSE(bOverflow);
}

/// The window sleeps until the store wakes it: once per batch, outside the lock, re-armed when the
/// batch is taken.
TEST(StoreObserverTest, WakesOncePerBatchOutsideTheLockAndAgainAfterTheBatchIsTaken) {
    DeviceStore store;
    int nWakes = 0;
    bool bLockFree = true;
    // Counts wakes, and uses try_lock to check that the store's lock is free while the observer
    // runs.
    SetChangeObserver(store, [&] {
        ++nWakes;
        // A consumer may look at the store at once; the lock must not be held here.
        if (store.m_lock.try_lock())
            store.m_lock.unlock();
        else
            bLockFree = false;
    });
    AddOrUpdateDevice(store, MakeRecord({"A", "10.0.0.1", "one", "VANTRO", 1, 60}));
    EXPECT_EQ(nWakes, 0) << "no journal, nothing to take";

    SetChangeJournal(store, true);
    AddOrUpdateDevice(store, MakeRecord({"B", "10.0.0.2", "two", "VANTRO", 1, 60}));
    AddOrUpdateDevice(store, MakeRecord({"A", "10.0.0.1", "uno", "VANTRO", 1, 60}));
    RemoveDeviceById(store, "B");
    EXPECT_EQ(nWakes, 1) << "one wake for the whole batch";
    // These three change nothing: a new reserved value alone, a rejected vendor, and a goodbye for
    // an unknown id.
    AddOrUpdateDevice(store, MakeRecord({"A", "10.0.0.1", "uno", "VANTRO", 1, 70}));
    AddOrUpdateDevice(store, MakeRecord({"X", "10.0.0.3", "other", "ACME", 1, 60}));
    RemoveDeviceById(store, "unknown");
    EXPECT_EQ(nWakes, 1) << "reports that change nothing do not wake";

    bool bOverflow = false;
    // Taking the three entries re-arms the wake.
    EXPECT_EQ(TakeDeviceChanges(store, bOverflow).size(), 3u);
    RemoveDeviceById(store, "A");
    EXPECT_EQ(nWakes, 2) << "taking the batch re-arms the wake";
    EXPECT_TRUE(bLockFree);

    // A cut journal still wakes, so the consumer learns it must rebuild.
    TakeDeviceChanges(store, bOverflow);
    // kMaxStoredDevices+1 add-and-remove pairs overflow the journal. The first change after the
    // take just above wakes once, and the rest add no wake.
    for (size_t n = 0; n < kMaxStoredDevices + 1; ++n) {
        const std::string strIp = NumberedAddress(n + 10);
        AddOrUpdateDevice(store, MakeRecord({"F", strIp.c_str(), "f", "VANTRO", 1, 60}));
        RemoveDeviceById(store, "F");
    }
    EXPECT_EQ(nWakes, 3);
    EXPECT_TRUE(TakeDeviceChanges(store, bOverflow).empty());
    EXPECT_TRUE(bOverflow);
    // After the cut batch is taken, the next change wakes again.
    AddOrUpdateDevice(store, MakeRecord({"G", "10.9.9.9", "g", "VANTRO", 1, 60}));
    EXPECT_EQ(nWakes, 4);

    SetChangeObserver(store, nullptr);
    // The take re-arms the wake, but with no observer set nothing is called.
    TakeDeviceChanges(store, bOverflow);
    AddOrUpdateDevice(store, MakeRecord({"H", "10.9.9.8", "h", "VANTRO", 1, 60}));
    EXPECT_EQ(nWakes, 4) << "an emptied observer is not called";
}

} // namespace
