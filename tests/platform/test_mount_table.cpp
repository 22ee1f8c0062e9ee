// Reading the SMB mounts: "gio mount -l" output and /proc/self/mountinfo, both as pure parsers.
#include "platform/mount_table.h"

#include "tests/platform/fake_command_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Found by argument-dependent lookup, so beside KernelMount in the global namespace.
void PrintTo(const KernelMount& m, std::ostream* pOut) {
    *pOut << "{" << m.strSource.toStdString() << " at " << m.strMountPoint.toStdString() << " ("
          << m.strFsType.toStdString() << ")}";
}

// EXPECT_EQ on vectors of KernelMount needs this. All three fields must match, and it sits in the
// global namespace beside KernelMount so lookup finds it.
bool operator==(const KernelMount& a, const KernelMount& b) {
    return a.strSource == b.strSource && a.strMountPoint == b.strMountPoint && a.strFsType == b.strFsType;
}

namespace {

// ---- gio mount -l

struct GioCase {
    // The generated test name.
    const char* szName;
    // The full text of one gio listing.
    const char* szText;
    // The smb locations expected, in the order they appear in the text.
    std::vector<const char*> vecLocations;
};

class GioMountListTest : public ::testing::TestWithParam<GioCase> {};

// The expected list is built in row order, so the comparison also checks that the parser keeps the
// listing's order.
TEST_P(GioMountListTest, ListsSmbLocations) {
    QStringList listExpected;
    for (const char* sz : GetParam().vecLocations)
        listExpected.append(QString::fromUtf8(sz));
    EXPECT_EQ(ParseGioMountList(QString::fromUtf8(GetParam().szText)), listExpected);
}

// Indentation as gio prints it: drives at 0, their volumes at 2, volume mounts at 4, and the mounts
// without a volume (where GVfs network mounts appear) at 0 again.
const char kDesktopSession[] = "Drive(0): Samsung SSD 860 EVO 500GB\n"
                               "  Type: GProxyDrive (GProxyVolumeMonitorUDisks2)\n"
                               "  Volume(0): Data\n"
                               "    Type: GProxyVolume (GProxyVolumeMonitorUDisks2)\n"
                               "    Mount(0): Data -> file:///media/user/Data\n"
                               "      Type: GProxyMount (GProxyVolumeMonitorUDisks2)\n"
                               "Volume(0): nas\n"
                               "  Type: GProxyVolume (GProxyVolumeMonitorGoa)\n"
                               "  Mount(0): music on nas -> smb://nas/music/\n"
                               "    Type: GProxyMount (GProxyVolumeMonitorGoa)\n"
                               "Mount(0): share on 10.0.0.2 -> smb://10.0.0.2/share/\n"
                               "  Type: GDaemonMount\n"
                               "Mount(1): sftp as user on 10.0.0.2 -> sftp://user@10.0.0.2/\n"
                               "  Type: GDaemonMount\n"
                               "Mount(2): user on 10.0.0.20 -> smb://WORKGROUP;user@10.0.0.20/user/\n"
                               "  Type: GDaemonMount\n"
                               "Mount(3): docs on 10.0.0.3 -> smb://10.0.0.3/docs/\n"
                               "  Type: GDaemonMount\n";

// Only Mount lines whose location, the text after the last " -> ", has the smb scheme and
// something after it are taken. The mount's name, Type lines, other schemes, error text and lines
// without an arrow never count. A mount under a volume (nas) is included whatever its indentation.
// A missing final newline is accepted and a trailing carriage return is dropped.
const GioCase kGioCases[] = {
    {"Empty", "", {}},
    {"DesktopSession",
     kDesktopSession,
     {"smb://nas/music/", "smb://10.0.0.2/share/", "smb://WORKGROUP;user@10.0.0.20/user/",
      "smb://10.0.0.3/docs/"}},
    {"WithoutTypeLines",
     "Mount(0): a on 10.0.0.2 -> smb://10.0.0.2/a/\nMount(1): b on 10.0.0.2 -> smb://10.0.0.2/b/\n",
     {"smb://10.0.0.2/a/", "smb://10.0.0.2/b/"}},
    {"ArrowInName",
     "Mount(0): x -> y on 10.0.0.5 -> smb://10.0.0.5/x%20-%3E%20y/\n",
     {"smb://10.0.0.5/x%20-%3E%20y/"}},
    {"NoFinalNewline", "Mount(0): share on 10.0.0.2 -> smb://10.0.0.2/share/", {"smb://10.0.0.2/share/"}},
    {"CarriageReturns",
     "Mount(0): share on 10.0.0.2 -> smb://10.0.0.2/share/\r\n",
     {"smb://10.0.0.2/share/"}},
    {"OtherSchemesOnly", "Mount(0): root -> file:///\nMount(1): ftp -> ftp://10.0.0.2/\n", {}},
    {"NameMentionsSmbButLocationDoesNot", "Mount(0): smb://10.0.0.2/ copy -> file:///home/u/smb\n", {}},
    {"TypeLineWithArrowIgnored", "  Type: smb -> smb://10.0.0.2/x/\n", {}},
    {"NoArrow", "Mount(0): smb://10.0.0.2/share/\n", {}},
    {"SchemeOnly", "Mount(0): odd -> smb://\n", {}},
    {"ErrorText", "gio: Operation not supported\n", {}},
};

INSTANTIATE_TEST_SUITE_P(Table, GioMountListTest, ::testing::ValuesIn(kGioCases),
                         [](const ::testing::TestParamInfo<GioCase>& paramInfo) {
                             return paramInfo.param.szName;
                         });

// ---- mountinfo

struct MountInfoCase {
    const char* szName;
    // Raw mountinfo bytes; the parser gets them undecoded.
    const char* szText;
    // The SMB mounts expected, in file order.
    std::vector<KernelMount> vecMounts;
};

class MountInfoTest : public ::testing::TestWithParam<MountInfoCase> {};

TEST_P(MountInfoTest, ListsSmbMounts) {
    // The input stays a QByteArray, so the escape decoding and the UTF-8 reading are both done by
    // ParseMountInfo.
    EXPECT_EQ(ParseMountInfo(QByteArray(GetParam().szText)), GetParam().vecMounts);
}

// Shorthand for an expected KernelMount built from UTF-8 source, mount point and type.
KernelMount Mount(const char* szSource, const char* szPoint, const char* szType) {
    return {QString::fromUtf8(szSource), QString::fromUtf8(szPoint), QString::fromUtf8(szType)};
}

// Each line has an ID, a parent, major:minor, a root, a mount point, options, a varying number of
// optional fields (none, "shared:1", or "shared:61 master:7"), a lone "-", then type, source and
// super options. The parser therefore has to find the dash rather than count fields. Only the cifs
// and smb3 lines survive; the nfs line is dropped even though its address is an SMB host's.
const char kMachine[] =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "60 30 0:48 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:120 - fuse.gvfsd-fuse gvfsd-fuse "
    "rw,user_id=1000,group_id=1000\n"
    "105 27 0:52 / /mnt/nas\\040share rw,relatime shared:60 - cifs //10.0.0.2/share "
    "rw,vers=3.1.1,cache=strict,username=guest,addr=10.0.0.2,soft,nounix,serverino\n"
    "106 27 0:53 / /mnt/other rw,relatime - cifs //10.0.0.9/a rw,vers=3.0,addr=10.0.0.9\n"
    "107 27 0:54 / /media/docs rw,relatime shared:61 master:7 - smb3 //10.0.0.20/docs rw,vers=3.1.1\n"
    "108 27 0:55 / /mnt/nfs rw,relatime - nfs 10.0.0.2:/export rw,vers=4.2,addr=10.0.0.2\n";

// A line is dropped when it has no dash, no source after the type, too few fields, a mount point
// not starting with '/', the type smbfs, or "cifs" only in the source position. That last case
// shows the type is read from the field right after the dash. Escapes are decoded in both source
// and mount point, and UTF-8 bytes come through as text.
const MountInfoCase kMountInfoCases[] = {
    {"Empty", "", {}},
    {"Machine",
     kMachine,
     {Mount("//10.0.0.2/share", "/mnt/nas share", "cifs"), Mount("//10.0.0.9/a", "/mnt/other", "cifs"),
      Mount("//10.0.0.20/docs", "/media/docs", "smb3")}},
    {"EscapesInSourceAndPoint",
     "110 27 0:60 / /mnt/a\\011b\\012c\\134d rw - cifs //10.0.0.2/my\\040share rw\n",
     {Mount("//10.0.0.2/my share", "/mnt/a\tb\nc\\d", "cifs")}},
    {"Utf8MountPoint",
     "111 27 0:61 / /mnt/\xE6\x96\x87\xE4\xBB\xB6 rw - cifs //10.0.0.2/s rw\n",
     {Mount("//10.0.0.2/s", "/mnt/\xE6\x96\x87\xE4\xBB\xB6", "cifs")}},
    {"NoDash", "112 27 0:62 / /mnt/x rw cifs //10.0.0.2/s rw\n", {}},
    {"DashWithoutSource", "113 27 0:63 / /mnt/x rw - cifs\n", {}},
    {"TooFewFields", "114 27 - cifs //10.0.0.2/s rw\n", {}},
    {"RelativeMountPointRefused", "115 27 0:64 / -f rw - cifs //10.0.0.2/s rw\n", {}},
    {"SmbfsIsNotKernelCifs", "116 27 0:65 / /mnt/y rw - smbfs //10.0.0.2/s rw\n", {}},
    {"CifsAsSourceOfOtherType", "117 27 0:66 / /mnt/z rw - fuse cifs rw\n", {}},
};

INSTANTIATE_TEST_SUITE_P(Table, MountInfoTest, ::testing::ValuesIn(kMountInfoCases),
                         [](const ::testing::TestParamInfo<MountInfoCase>& paramInfo) {
                             return paramInfo.param.szName;
                         });

struct EscapeCase {
    const char* szName;
    const char* szField;
    const char* szDecoded;
};

class MountInfoEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(MountInfoEscapeTest, DecodesOctalEscapes) {
    // DecodeMountInfoField is checked alone here, on a single field such as a mount point.
    EXPECT_EQ(DecodeMountInfoField(QByteArray(GetParam().szField)).toStdString(), GetParam().szDecoded);
}

// A backslash followed by exactly three octal digits whose value fits a byte becomes that byte:
// "\040" is a blank and "\134" a backslash. Anything else is kept as written: two digits at the
// end, a lone backslash, "\089" (8 and 9 are not octal), and "\777", which is 511 and so beyond
// 255.
const EscapeCase kEscapeCases[] = {
    {"Plain", "/mnt/a", "/mnt/a"},
    {"Blank", "/mnt/a\\040b", "/mnt/a b"},
    {"Backslash", "\\134\\134", "\\\\"},
    {"AtEnd", "/mnt/a\\040", "/mnt/a "},
    {"TruncatedEscapeKept", "/mnt/a\\04", "/mnt/a\\04"},
    {"LoneBackslashKept", "/mnt/a\\", "/mnt/a\\"},
    {"NotOctalKept", "/mnt/a\\089", "/mnt/a\\089"},
    {"OutOfByteRangeKept", "/mnt/a\\777", "/mnt/a\\777"},
};

INSTANTIATE_TEST_SUITE_P(Table, MountInfoEscapeTest, ::testing::ValuesIn(kEscapeCases),
                         [](const ::testing::TestParamInfo<EscapeCase>& paramInfo) {
                             return paramInfo.param.szName;
                         });

// ---- the host a mount belongs to, compared exactly by My Storage

struct HostCase {
    const char* szName;
    const char* szText;
    // The expected host, or "" when the text yields none.
    const char* szHost;
};

class SmbUriHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(SmbUriHostTest, TakesTheHostOfTheAuthority) {
    EXPECT_EQ(SmbUriHost(QString::fromUtf8(GetParam().szText)).toStdString(), GetParam().szHost);
}

const HostCase kUriCases[] = {
    {"Plain", "smb://10.0.0.21/share/", "10.0.0.21"},
    {"NoPath", "smb://10.0.0.21", "10.0.0.21"},
    {"LongerHost", "smb://10.0.0.210/share/", "10.0.0.210"},
    {"User", "smb://user@10.0.0.21/home/", "10.0.0.21"},
    {"WorkgroupAndUser", "smb://WORKGROUP;user@10.0.0.21/home/", "10.0.0.21"},
    {"AtInUserName", "smb://a@b@10.0.0.21/x/", "10.0.0.21"},
    {"Port", "smb://10.0.0.21:445/share/", "10.0.0.21"},
    {"UserAndPort", "smb://user@10.0.0.21:445/", "10.0.0.21"},
    {"AtInPathIsNotUser", "smb://10.0.0.9/a@10.0.0.21/", "10.0.0.9"},
    {"UpperScheme", "SMB://10.0.0.21/", "10.0.0.21"},
    {"OtherScheme", "sftp://10.0.0.21/", ""},
    {"Empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, SmbUriHostTest, ::testing::ValuesIn(kUriCases),
                         [](const ::testing::TestParamInfo<HostCase>& paramInfo) {
                             return paramInfo.param.szName;
                         });

class CifsSourceHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(CifsSourceHostTest, TakesTheHostBeforeTheShare) {
    EXPECT_EQ(CifsSourceHost(QString::fromUtf8(GetParam().szText)).toStdString(), GetParam().szHost);
}

// The source must start with two slashes or two backslashes, and the host runs to the next
// separator or the end. A share named like an address is not mistaken for the host. One leading
// slash, none, or empty text gives "".
const HostCase kSourceCases[] = {
    {"Plain", "//10.0.0.21/share", "10.0.0.21"},
    {"LongerHost", "//10.0.0.210/share", "10.0.0.210"},
    {"SubFolder", "//10.0.0.21/share/sub", "10.0.0.21"},
    {"HostOnly", "//10.0.0.21", "10.0.0.21"},
    {"Backslashes", "\\\\10.0.0.21\\share", "10.0.0.21"},
    {"HostInShareName", "//10.0.0.9/10.0.0.21", "10.0.0.9"},
    {"OneSlash", "/10.0.0.21/share", ""},
    {"NoSlash", "10.0.0.21/share", ""},
    {"Empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, CifsSourceHostTest, ::testing::ValuesIn(kSourceCases),
                         [](const ::testing::TestParamInfo<HostCase>& paramInfo) {
                             return paramInfo.param.szName;
                         });

// ---- the Linux table over a recording runner: what is run for the GVfs list, and its failure.

TEST(LinuxMountTableTest, AsksGioWithBoundedWait) {
    // The recording runner returns m_captureOutput as the command's output and keeps every call
    // for inspection.
    CRecordingCommandRunner runner;
    runner.m_captureOutput = kDesktopSession;
    CLinuxMountTable table(runner);
    QStringList listLocations;
    ASSERT_TRUE(table.GvfsSmbLocations(listLocations));
    // Four, from the four smb locations in kDesktopSession.
    EXPECT_EQ(listLocations.size(), 4);
    const auto vecCalls = runner.Calls();
    ASSERT_EQ(vecCalls.size(), 1u);
    // The table waits for gio's output rather than detaching it, and the wait has a positive time
    // limit.
    EXPECT_FALSE(vecCalls[0].bDetached);
    EXPECT_EQ(vecCalls[0].listArgv, (QStringList{"gio", "mount", "-l"}));
    EXPECT_GT(vecCalls[0].nTimeoutMs, 0);
}

TEST(LinuxMountTableTest, GioFailureListsNothing) {
    CRecordingCommandRunner runner;
    runner.m_bCaptureResult = false;
    CLinuxMountTable table(runner);
    // Preloaded so the test shows that a failure clears the list instead of leaving old entries in
    // it.
    QStringList listLocations{"stale"};
    EXPECT_FALSE(table.GvfsSmbLocations(listLocations));
    EXPECT_TRUE(listLocations.isEmpty());
}

} // namespace

// The commands are argument lists, not shell lines, so a path with a blank stays one element. The
// table is used through a const CMountTable reference. Building a command must not call the runner
// at all.
TEST(LinuxMountTableTest, ReleaseCommandsKeepTheirOperandOneArgument) {
    CRecordingCommandRunner runner;
    CLinuxMountTable table(runner);
    const CMountTable& base = table;
    EXPECT_EQ(base.GvfsUnmountCommand(QStringLiteral("smb://10.0.0.2/my share/")),
              (QStringList{"gio", "mount", "-u", "smb://10.0.0.2/my share/"}));
    EXPECT_EQ(base.KernelUnmountCommand(QStringLiteral("/mnt/nas share")),
              (QStringList{"umount", "/mnt/nas share"}));
    EXPECT_TRUE(runner.Calls().empty()) << "a command line is only built here, never run";
}
