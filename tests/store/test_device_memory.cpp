// Remembered devices on the real SQLite: identity, moves, bounds, damaged and foreign files,
// folders that refuse, a full disk, and writers racing each other.

#include "store/device_memory.h"

#include "tests/support/device_records.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The process environment, handed to posix_spawn so the writers inherit the test's variables.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Seconds in a day, for the one-year age bound below.
constexpr int64_t kDay = 24 * 60 * 60;
// DamagedFileTest expects the stamp in the set-aside file's name to come from this clock value.
constexpr int64_t kStart = 1797000000; // 2026-12-11

// Vendor, version and the last text are fixed, so tests vary only id, address, host and type.
DeviceRecord Answer(const std::string& strId, const std::string& strIp, const std::string& strHost = "pocket",
                    const std::string& strType = "RD-300") {
    return MakeDeviceRecord({strId, strIp, strHost, strType, "VANTRO", "2.1.7", "storage"}, kReportAnswer);
}

// The whole file as raw bytes; a missing file gives an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// trunc, so a shorter write leaves none of the old bytes behind.
void WriteFile(const fs::path& path, const std::string& strBytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << strBytes;
}

/// A memory in a folder of its own, with a clock the test moves and the lines it said.
class MemoryTest : public testing::Test {
protected:
    // One folder per test, named after it and cleared first, so files from an earlier run cannot
    // change the result.
    void SetUp() override {
        m_folder = fs::path(testing::TempDir()) /
                   (std::string("memory-") + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        // The file sits two folders down, which the test has just removed, so Open has to create
        // them; FolderAndFileArePrivateWhateverTheUmask checks their modes.
        m_path = m_folder / "Vantro" / "Roamdock" / "devices.sqlite";
    }
    // Write access comes back first: AReadOnlyFolderKeepsWhatIsStoredAndSaysSoOnce takes it away,
    // and remove_all cannot delete inside the folder without it. The error_code overloads keep a
    // missing folder from throwing.
    void TearDown() override {
        std::error_code error;
        fs::permissions(m_path.parent_path(), fs::perms::owner_all, error);
        fs::remove_all(m_folder, error);
    }

    /// A memory object on the test's file, its clock and log wired to the test.
    std::unique_ptr<CDeviceMemory> Make() {
        auto memory = std::make_unique<CDeviceMemory>();
        // The clock reads m_nNow on every call, so a test moves time by changing it. Both lambdas
        // hold this, so a memory must not outlive the fixture.
        memory->SetClock([this] { return m_nNow; });
        memory->SetLog([this](const std::string& strLine) { m_lines.push_back(strLine); });
        return memory;
    }
    // Assigning to m_memory destroys any earlier memory before the new one opens, which gives the
    // restart some tests rely on. Open's result is not checked here; tests read State().
    CDeviceMemory& OpenMemory() {
        m_memory = Make();
        m_memory->Open(m_path.string());
        return *m_memory;
    }
    // rfind at position 0 is a prefix test. Names containing -wal are left out, so only the copy
    // of the main file counts.
    std::vector<fs::path> Aside() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(m_path.parent_path())) {
            if (entry.path().filename().string().rfind("devices.sqlite.broken-", 0) == 0 &&
                entry.path().filename().string().find("-wal") == std::string::npos) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
    // All logged lines joined, for failure messages.
    std::string Lines() const {
        std::string strAll;
        for (const std::string& strLine : m_lines) {
            strAll += strLine + "\n";
        }
        return strAll;
    }

    fs::path m_folder;
    fs::path m_path;
    // The time the memory sees, in seconds; only tests change it.
    int64_t m_nNow = kStart;
    // Every line the memory logged, in order; several tests require exactly one.
    std::vector<std::string> m_lines;
    // The memory made by OpenMemory; reset() closes it.
    std::unique_ptr<CDeviceMemory> m_memory;
};

// ---------------------------------------------------------------------------------------------
// Who a device is, and what an answer changes

TEST(DeviceMemoryKeyTest, IdElseHostAndTypeNeverAddress) {
    // The key is the id when there is one, otherwise host and type joined by '/'. The address
    // never takes part, so one id at two addresses is one device.
    EXPECT_EQ(DeviceMemoryKey(Answer("uuid-1", "10.0.0.5")), "uuid-1");
    EXPECT_EQ(DeviceMemoryKey(Answer("uuid-1", "10.0.0.9", "other")), "uuid-1");
    EXPECT_EQ(DeviceMemoryKey(Answer("", "10.0.0.5", "pocket", "RD-300")), "pocket/RD-300");
    EXPECT_EQ(DeviceMemoryKey(Answer("", "10.0.0.5", "pocket", "NX-1")), "pocket/NX-1");
    // Without a host there is no key, even when a type is given.
    EXPECT_EQ(DeviceMemoryKey(Answer("", "10.0.0.5", "", "RD-300")), "");
}

TEST_F(MemoryTest, AnswersBecomeNewMovedAwayBackAndSeen) {
    CDeviceMemory& memory = OpenMemory();
    ASSERT_EQ(memory.State(), MemoryState::Ready) << Lines();

    // Changes come back one per answer, in batch order.
    auto changes = memory.Remember({Answer("a", "10.0.0.5"), Answer("b", "10.0.0.6")});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].event, MemoryEvent::New);
    EXPECT_EQ(changes[1].event, MemoryEvent::New);

    // A new address is a move: the old address becomes strWas and heads earlierAddresses,
    // nFirstSeen stays, and nLastSeen takes the clock.
    m_nNow += 60;
    changes = memory.Remember({Answer("a", "10.0.0.7")});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].event, MemoryEvent::Moved);
    EXPECT_EQ(changes[0].strWas, "10.0.0.5");
    EXPECT_EQ(changes[0].device.strIp, "10.0.0.7");
    EXPECT_EQ(changes[0].device.earlierAddresses, std::vector<std::string>{"10.0.0.5"});
    EXPECT_EQ(changes[0].device.nFirstSeen, kStart);
    EXPECT_EQ(changes[0].device.nLastSeen, kStart + 60);

    // MarkAway takes the keys that did answer, marks every other remembered device away, and
    // returns those devices.
    const auto away = memory.MarkAway({"a"});
    ASSERT_EQ(away.size(), 1u);
    EXPECT_EQ(away[0].strKey, "b");
    EXPECT_TRUE(memory.Find("b")->bAway);

    // b answers while away, which gives Back; a answers at its current address, which gives Seen.
    changes = memory.Remember({Answer("b", "10.0.0.6"), Answer("a", "10.0.0.7")});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].event, MemoryEvent::Back);
    EXPECT_EQ(changes[1].event, MemoryEvent::Seen);
    EXPECT_FALSE(memory.Find("b")->bAway);
}

TEST_F(MemoryTest, EarlierAddressesAreNewestFirstUniqueAndAtMostEight) {
    CDeviceMemory& memory = OpenMemory();
    for (int i = 1; i <= 12; ++i) {
        // After twelve answers strIp is .12. The earlier list runs from .11 down to .4, since only
        // eight are kept.
        memory.Remember({Answer("roamer", "10.0.0." + std::to_string(i))});
    }
    // Back to an address it had: that address leaves the earlier ones.
    memory.Remember({Answer("roamer", "10.0.0.10")});
    const auto device = memory.Find("roamer");
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->strIp, "10.0.0.10");
    // Moving to .10 puts .12 first and takes .10 out of the earlier list: .12 .11 .9 .8 .7 .6 .5
    // .4, still eight.
    EXPECT_EQ(device->earlierAddresses,
              (std::vector<std::string>{"10.0.0.12", "10.0.0.11", "10.0.0.9", "10.0.0.8", "10.0.0.7",
                                        "10.0.0.6", "10.0.0.5", "10.0.0.4"}));
}

TEST_F(MemoryTest, AKeyTwiceInOneBatchCountsOnceWithItsLatestAnswer) {
    CDeviceMemory& memory = OpenMemory();
    // The later answer for a replaces the earlier one, giving one change in a's position with
    // address .9, still New.
    const auto changes =
        memory.Remember({Answer("a", "10.0.0.5"), Answer("b", "10.0.0.6"), Answer("a", "10.0.0.9")});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].device.strIp, "10.0.0.9");
    EXPECT_EQ(changes[0].event, MemoryEvent::New);
    // Two stored rows, not three.
    EXPECT_EQ(memory.Load().size(), 2u);
}

TEST_F(MemoryTest, NamesNotifyAndTextsSurviveARestart) {
    {
        CDeviceMemory& memory = OpenMemory();
        DeviceRecord record = Answer("a", "10.0.0.5", "Office-Roamdock");
        CopyRecordText(record.extra, "storage/usb");
        memory.Remember({record});
        // Rename and SetNotify succeed only for a remembered key, so "nobody" gives false.
        EXPECT_TRUE(memory.Rename("a", "My router"));
        EXPECT_TRUE(memory.SetNotify("a", true));
        EXPECT_FALSE(memory.Rename("nobody", "x"));
        // Closing and reopening shows these values are on disk and not only in the object.
        m_memory.reset();
    }
    CDeviceMemory& memory = OpenMemory();
    // A later answer changes the device's own texts, never the user's name.
    m_nNow += 10;
    memory.Remember({Answer("a", "10.0.0.5", "Renamed-By-Device")});
    const auto devices = memory.Load();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].strName, "My router");
    EXPECT_EQ(devices[0].strHost, "Renamed-By-Device");
    EXPECT_TRUE(devices[0].bNotify);
    // Vendor and version are overwritten by the later answer, which repeats them.
    EXPECT_EQ(devices[0].strVendor, "VANTRO");
    EXPECT_EQ(devices[0].strVersion, "2.1.7");
    EXPECT_EQ(devices[0].nFirstSeen, kStart);
    EXPECT_EQ(devices[0].nLastSeen, kStart + 10);
}

TEST_F(MemoryTest, ForgetRestoreAndForgetAll) {
    CDeviceMemory& memory = OpenMemory();
    memory.Remember({Answer("a", "10.0.0.5"), Answer("b", "10.0.0.6")});
    memory.Rename("a", "Mine");
    const auto before = memory.Find("a");
    ASSERT_TRUE(before.has_value());

    // Forget is true once; a key already gone gives false.
    EXPECT_TRUE(memory.Forget("a"));
    EXPECT_FALSE(memory.Forget("a"));
    EXPECT_FALSE(memory.Find("a").has_value());
    // Restore puts a saved device back with its name and first-seen time, not as a new device.
    EXPECT_TRUE(memory.Restore(*before));
    const auto after = memory.Find("a");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->strName, "Mine");
    EXPECT_EQ(after->nFirstSeen, before->nFirstSeen);

    EXPECT_TRUE(memory.ForgetAll());
    EXPECT_TRUE(memory.Load().empty());
}

TEST_F(MemoryTest, LoadListsTheMostRecentlySeenFirst) {
    // Load sorts by last seen, newest first.
    CDeviceMemory& memory = OpenMemory();
    memory.Remember({Answer("old", "10.0.0.5")});
    m_nNow += 5;
    memory.Remember({Answer("new", "10.0.0.6")});
    const auto devices = memory.Load();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].strKey, "new");
    EXPECT_EQ(devices[1].strKey, "old");
}

TEST_F(MemoryTest, FolderAndFileArePrivateWhateverTheUmask) {
    // With umask 0, default modes would open new files and folders to everyone, so the memory has
    // to set owner-only modes itself. The mask is restored before the checks.
    const mode_t oldMask = umask(0);
    OpenMemory().Remember({Answer("a", "10.0.0.5")});
    umask(oldMask);
    EXPECT_EQ(fs::status(m_path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(m_path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A write-ahead log exists only if SQLite left one behind; when it does, it must be owner read
    // and write too.
    const fs::path wal = m_path.string() + "-wal";
    if (fs::exists(wal)) {
        EXPECT_EQ(fs::status(wal).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

// ---------------------------------------------------------------------------------------------
// Bounds

TEST_F(MemoryTest, TenThousandAndOneDevicesLeaveTheLongestUnseenOut) {
    CDeviceMemory& memory = OpenMemory();
    std::vector<DeviceRecord> batch;
    // Ten batches of 1000, with the clock one second later after each, so batch n is seen at
    // kStart + n.
    for (size_t i = 0; i < kMaxRememberedDevices; ++i) {
        // i / 250 and i % 250 + 1 keep every octet within 1..250; i = 999, for example, gives
        // 10.1.3.250.
        batch.push_back(Answer("dev-" + std::to_string(i),
                               "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)));
        if (batch.size() == 1000) {
            memory.Remember(batch);
            batch.clear();
            m_nNow += 1; // dev-0 .. dev-999 are the longest unseen
        }
    }
    // The oldest batch answers again, all but dev-0.
    std::vector<DeviceRecord> again;
    // dev-1 to dev-999 answer at kStart + 10, newer than every other batch; dev-0 keeps kStart and
    // is now the only longest unseen device.
    for (int i = 1; i < 1000; ++i) {
        again.push_back(Answer("dev-" + std::to_string(i), "10.1.0." + std::to_string(i % 250 + 1)));
    }
    memory.Remember(again);
    m_nNow += 1;
    // The device one past kMaxRememberedDevices: one must go, and it is dev-0.
    memory.Remember({Answer("one-too-many", "10.2.0.1")});
    const auto devices = memory.Load();
    EXPECT_EQ(devices.size(), kMaxRememberedDevices);
    EXPECT_FALSE(memory.Find("dev-0").has_value());
    EXPECT_TRUE(memory.Find("dev-1").has_value());
    EXPECT_TRUE(memory.Find("one-too-many").has_value());
}

TEST_F(MemoryTest, ADeviceUnseenForAYearIsDropped) {
    CDeviceMemory& memory = OpenMemory();
    memory.Remember({Answer("year-old", "10.0.0.5")});
    m_nNow += 1;
    memory.Remember({Answer("day-younger", "10.0.0.6")});
    // year-old was seen at kStart and day-younger at kStart + 1, so year-old is now exactly 365
    // days old.
    m_nNow = kStart + 365 * kDay;
    memory.Remember({Answer("today", "10.0.0.7")});
    EXPECT_TRUE(memory.Find("year-old").has_value()) << "exactly 365 days stays";
    m_nNow += 1;
    // One second later year-old is 365 days and one second old and is gone after this Remember;
    // day-younger is exactly 365 days old and stays.
    memory.Remember({Answer("today", "10.0.0.7")});
    EXPECT_FALSE(memory.Find("year-old").has_value());
    EXPECT_TRUE(memory.Find("day-younger").has_value());
}

// ---------------------------------------------------------------------------------------------
// Files that are not ours to write

/// A few hundred devices: a file of several pages.
void RememberMany(CDeviceMemory& memory) {
    // Long host names make each row bigger, so the file outgrows the blocks ZeroedPages clears.
    std::vector<DeviceRecord> batch;
    for (int i = 0; i < 400; ++i) {
        batch.push_back(Answer("dev-" + std::to_string(i), "10.0.1." + std::to_string(i % 250 + 1),
                               "a-rather-long-host-name-" + std::to_string(i)));
    }
    memory.Remember(batch);
}

// A test-name suffix and a function that damages the closed memory file at the given path.
struct DamageCase {
    const char* pszName;
    std::function<void(const fs::path& path)> fnDamage;
};

class DamagedFileTest : public MemoryTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFileTest, IsKeptAsideByteForByteAndAFreshFileWorks) {
    OpenMemory();
    RememberMany(*m_memory);
    m_memory.reset(); // closed: the log is folded into the file
    GetParam().fnDamage(m_path);
    // The damaged bytes, to compare with the copy that Open sets aside.
    const std::string strDamaged = ReadFile(m_path);

    CDeviceMemory& memory = OpenMemory();
    // Opening gives a fresh file: the damaged one is moved aside, neither repaired nor deleted.
    EXPECT_EQ(memory.State(), MemoryState::Ready) << Lines();
    const auto aside = Aside();
    ASSERT_EQ(aside.size(), 1u) << Lines();
    EXPECT_EQ(ReadFile(aside[0]), strDamaged);
    // The stamp in the name comes from the test clock, so it is known in advance.
    EXPECT_NE(aside[0].filename().string().find("devices.sqlite.broken-20261211T"), std::string::npos)
        << aside[0];
    // The log names the place the copy went.
    EXPECT_NE(Lines().find("It was kept as " + aside[0].string()), std::string::npos) << Lines();
    EXPECT_TRUE(memory.Load().empty());
    EXPECT_EQ(memory.Remember({Answer("a", "10.0.0.5")}).size(), 1u);
}

// Each row leaves a file that is no usable memory: cut in half, noise, plain text, a valid SQLite
// file holding another program's table, or zeroed pages.
const DamageCase kDamageCases[] = {
    {"Truncated",
     [](const fs::path& path) {
         const std::string strBytes = ReadFile(path);
         WriteFile(path, strBytes.substr(0, strBytes.size() / 2));
     }},
    {"RandomBytes",
     [](const fs::path& path) {
         // A fixed seed, so every run writes the same 20000 bytes.
         std::mt19937 random(7);
         std::string strBytes(20000, '\0');
         for (char& c : strBytes) {
             c = static_cast<char>(random());
         }
         WriteFile(path, strBytes);
     }},
    {"ATextFile", [](const fs::path& path) { WriteFile(path, "not a database\n"); }},
    {"AnotherProgramsDatabase",
     [](const fs::path& path) {
         // Removed first, so sqlite3_open creates a new database instead of opening the memory.
         fs::remove(path);
         sqlite3* pDb = nullptr;
         sqlite3_open(path.c_str(), &pDb);
         sqlite3_exec(pDb, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me')", nullptr,
                      nullptr, nullptr);
         sqlite3_close(pDb);
     }},
    {"ZeroedPages",
     [](const fs::path& path) {
         std::string strBytes = ReadFile(path);
         // Zeroes bytes 4096 up to 12288, the two 4096-byte blocks after the first, and leaves the
         // file's start intact.
         std::fill(strBytes.begin() + 4096, strBytes.begin() + 3 * 4096, '\0');
         WriteFile(path, strBytes);
     }},
};

// Each row's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTest, testing::ValuesIn(kDamageCases),
                         [](const auto& row) { return std::string(row.param.pszName); });

// An empty file is taken as a new memory, not as damage, so nothing is set aside.
TEST_F(MemoryTest, AnEmptyFileBecomesAMemory) {
    fs::create_directories(m_path.parent_path());
    WriteFile(m_path, "");
    EXPECT_EQ(OpenMemory().State(), MemoryState::Ready) << Lines();
    EXPECT_TRUE(Aside().empty());
}

TEST_F(MemoryTest, AFileOfANewerVersionIsReadNeverWritten) {
    OpenMemory().Remember({Answer("a", "10.0.0.5")});
    m_memory.reset();
    {
        sqlite3* pDb = nullptr;
        sqlite3_open(m_path.c_str(), &pDb);
        // Adds a column the memory does not know and sets user_version to 9, which the expected
        // message treats as a newer version.
        sqlite3_exec(pDb, "ALTER TABLE devices ADD COLUMN colour TEXT; PRAGMA user_version = 9", nullptr,
                     nullptr, nullptr);
        sqlite3_close(pDb);
    }
    // The bytes before opening, to show that nothing is written, not even on close.
    const std::string strBefore = ReadFile(m_path);

    CDeviceMemory& memory = OpenMemory();
    // ReadOnly: Load works, and every write returns empty or false.
    EXPECT_EQ(memory.State(), MemoryState::ReadOnly);
    ASSERT_EQ(memory.Load().size(), 1u);
    EXPECT_TRUE(memory.Remember({Answer("b", "10.0.0.6")}).empty());
    EXPECT_FALSE(memory.Rename("a", "x"));
    EXPECT_FALSE(memory.ForgetAll());
    m_memory.reset();
    EXPECT_EQ(ReadFile(m_path), strBefore);
    EXPECT_TRUE(Aside().empty());
    // Exactly one log line, and it names the newer version.
    ASSERT_EQ(m_lines.size(), 1u) << Lines();
    EXPECT_NE(m_lines[0].find("newer version"), std::string::npos);
}

TEST_F(MemoryTest, ASymlinkInTheFilesPlaceIsNeverFollowed) {
    fs::create_directories(m_path.parent_path());
    const fs::path target = m_folder / "elsewhere.txt";
    WriteFile(target, "the user's own file\n");
    // m_path itself becomes a link to a file the user owns.
    fs::create_symlink(target, m_path);

    CDeviceMemory& memory = OpenMemory();
    // Unusable: the target is not read or written, and the link is not replaced.
    EXPECT_EQ(memory.State(), MemoryState::Unusable);
    EXPECT_TRUE(memory.Remember({Answer("a", "10.0.0.5")}).empty());
    EXPECT_NE(memory.Problem().find("symbolic link"), std::string::npos) << memory.Problem();
    EXPECT_EQ(ReadFile(target), "the user's own file\n");
    EXPECT_TRUE(fs::is_symlink(m_path));
    // One line for the refusal, none for the later Remember.
    EXPECT_EQ(m_lines.size(), 1u) << Lines();
}

/// Mounts of the tests below stay in this thread's own mount namespace and vanish with the process.
bool PrivateMounts() {
    // && stops at the first failure, so a non-root process returns false without calling unshare.
    // The static keeps the one result, so unshare runs at most once per process. MS_PRIVATE on /
    // keeps these mounts from spreading outside.
    static const bool bPrivate = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return bPrivate;
}

// Creates the mount point, then mounts a tmpfs with the given options; false if the mount fails.
bool MountTmpfs(const fs::path& folder, const char* pszOptions) {
    fs::create_directories(folder);
    return mount("tmpfs", folder.c_str(), "tmpfs", 0, pszOptions) == 0;
}

TEST_F(MemoryTest, AReadOnlyFolderKeepsWhatIsStoredAndSaysSoOnce) {
    const fs::path folder = m_path.parent_path();
    if (geteuid() == 0) {
        // Root writes through any mode bits: a read-only file system refuses it too.
        if (!PrivateMounts() || !MountTmpfs(folder, "size=1m,mode=0700")) {
            GTEST_SKIP() << "no private tmpfs mount here";
        }
    }
    // Something stored first, to show it survives.
    OpenMemory().Remember({Answer("a", "10.0.0.5")});
    m_memory.reset();
    const std::string strBefore = ReadFile(m_path);
    if (geteuid() == 0) {
        // Root remounts the tmpfs read-only; other users drop write permission from the folder,
        // which TearDown gives back.
        ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    } else {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }

    CDeviceMemory& memory = OpenMemory();
    // Ready is ruled out; whether the state is ReadOnly or Unusable is not pinned down.
    EXPECT_NE(memory.State(), MemoryState::Ready);
    EXPECT_TRUE(memory.Remember({Answer("b", "10.0.0.6")}).empty());
    // Two refused writes but one log line: the problem is said once.
    EXPECT_TRUE(memory.Remember({Answer("c", "10.0.0.7")}).empty());
    EXPECT_FALSE(memory.Problem().empty());
    EXPECT_EQ(m_lines.size(), 1u) << Lines();
    m_memory.reset();
    EXPECT_EQ(ReadFile(m_path), strBefore);
    if (geteuid() == 0) {
        // MNT_DETACH unmounts even while something still holds the mount.
        umount2(folder.c_str(), MNT_DETACH);
    }
}

TEST_F(MemoryTest, AFullDiskLosesNothingStoredAndTakesBatchesAgainWithRoom) {
    const fs::path folder = m_path.parent_path();
    // A 256 KiB tmpfs, so the disk fills with a modest amount of writing.
    if (!PrivateMounts() || !MountTmpfs(folder, "size=256k,mode=0700")) {
        GTEST_SKIP() << "a full disk needs a small tmpfs, which needs root";
    }
    CDeviceMemory& memory = OpenMemory();
    ASSERT_EQ(memory.State(), MemoryState::Ready) << Lines();
    memory.Remember({Answer("kept", "10.0.0.5")});
    // Fill what is left.
    const fs::path filler = folder / "filler";
    {
        // Writes 4096-byte blocks until one fails, taking whatever room is left.
        std::ofstream out(filler, std::ios::binary);
        const std::string strBlock(4096, 'x');
        while (out.write(strBlock.data(), static_cast<std::streamsize>(strBlock.size()))) {
        }
    }
    size_t nLost = 0;
    // 20 batches of 200 rows with 30-character hosts; a batch that comes back empty was refused,
    // and nLost counts those.
    for (int nBatch = 0; nBatch < 20; ++nBatch) {
        std::vector<DeviceRecord> batch;
        for (int i = 0; i < 200; ++i) {
            batch.push_back(Answer("flood-" + std::to_string(nBatch) + "-" + std::to_string(i),
                                   "10.0." + std::to_string(nBatch) + "." + std::to_string(i + 1),
                                   std::string(30, 'h')));
        }
        nLost += memory.Remember(batch).empty() ? 1u : 0u;
    }
    EXPECT_GT(nLost, 0u) << "the disk never filled";
    // Many refusals, one log line.
    EXPECT_EQ(m_lines.size(), 1u) << Lines();
    EXPECT_NE(memory.Problem().find("full"), std::string::npos) << memory.Problem();
    // A refused batch loses nothing stored before it.
    EXPECT_TRUE(memory.Find("kept").has_value());

    // With room again the next batch is taken, and reopening shows both rows on disk.
    fs::remove(filler);
    EXPECT_EQ(memory.Remember({Answer("later", "10.0.9.1")}).size(), 1u);
    m_memory.reset();
    CDeviceMemory& reopened = OpenMemory();
    EXPECT_TRUE(reopened.Find("kept").has_value());
    EXPECT_TRUE(reopened.Find("later").has_value());
    m_memory.reset();
    umount2(folder.c_str(), MNT_DETACH);
}

// ---------------------------------------------------------------------------------------------
// Writers at once

constexpr int kRaceBatches = 60;
// Per writer 60 batches of 5 rows, 300 each and 600 for both.
constexpr int kRaceBatchSize = 5;

// Keys of the form writer-batch-index are unique across both writers; the shared address does not
// merge them, since the key is the id.
void WriteRace(CDeviceMemory& memory, const std::string& strWriter) {
    for (int nBatch = 0; nBatch < kRaceBatches; ++nBatch) {
        std::vector<DeviceRecord> batch;
        for (int i = 0; i < kRaceBatchSize; ++i) {
            batch.push_back(
                Answer(strWriter + "-" + std::to_string(nBatch) + "-" + std::to_string(i), "10.0.0.1"));
        }
        memory.Remember(batch);
        // A Load after each batch mixes reads into the race.
        memory.Load();
    }
}

TEST_F(MemoryTest, TwoThreadsWriteAtOnceAndLoseNoRow) {
    auto first = Make();
    auto second = Make();
    // Both are opened before either thread starts, so only the writes race here.
    ASSERT_EQ(first->Open(m_path.string()), MemoryState::Ready);
    ASSERT_EQ(second->Open(m_path.string()), MemoryState::Ready);
    std::thread other([&] { WriteRace(*second, "second"); });
    WriteRace(*first, "first");
    other.join();
    // 2 × 60 × 5 = 600 rows: every batch of both writers arrived.
    EXPECT_EQ(first->Load().size(), 2u * kRaceBatches * kRaceBatchSize);
    // No line logged, so no write reported a problem.
    EXPECT_TRUE(m_lines.empty()) << Lines();
}

TEST_F(MemoryTest, TwoProcessesWriteAtOnceAndLoseNoRow) {
    // Both start on a file that does not exist yet: making it races too.
    std::vector<pid_t> writers;
    // The helper program is started twice, once per name, and each name prefixes that writer's
    // keys.
    const std::vector<std::string> names = {"left", "right"};
    // Both writers append their standard error to this one log; the helper prints there whatever
    // the memory says.
    const fs::path log = m_folder / "writers.log";
    // Only the test folder exists; the memory's own folders and file are made by the racing
    // writers.
    fs::create_directories(m_folder);
    for (const std::string& strName : names) {
        const std::string strCount = std::to_string(kRaceBatches);
        // The helper's argv order: program path, memory path, name, batch count.
        const char* argv[] = {ROAMDOCK_MEMORY_WRITER, m_path.c_str(), strName.c_str(), strCount.c_str(),
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_APPEND, so lines from the two writers do not overwrite each other.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        pid_t pid = 0;
        // const_cast only because posix_spawn takes char* const*; the strings are not changed.
        ASSERT_EQ(posix_spawn(&pid, ROAMDOCK_MEMORY_WRITER, &actions, nullptr, const_cast<char* const*>(argv),
                              environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        writers.push_back(pid);
    }
    for (pid_t pid : writers) {
        int nStatus = 0;
        // Each writer must exit 0, which the helper does only when every batch was remembered
        // whole.
        ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << ReadFile(log);
    }
    EXPECT_EQ(ReadFile(log), "") << "no writer may say anything, \"database is locked\" least of all";
    // A fresh open sees all 600 rows.
    EXPECT_EQ(OpenMemory().Load().size(), 2u * kRaceBatches * kRaceBatchSize);
}

} // namespace
