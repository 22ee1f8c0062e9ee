// The start-up: the data folder and its nine files, the localised failure message, the single
// instance, and that nothing else starts when the folder cannot be prepared.

#include "app/device_watcher.h"
#include "app/quarlo_app.h"
#include "app/quarlo_dlg.h"
#include "app/quarlo_dlg_assist.h"
#include "app/watch_settings.h"
#include "app/window_keeper.h"
#include "discovery/engine.h"
#include "store/device_memory.h"
#include "tests/support/device_records.h"
#include "tests/support/netns.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// One skin file to extract: the resource type and ID it is read from (the Qt resource path
// :/TYPE/ID, see Resource), and where PrepareDataFolder is expected to write it.
struct SkinFile {
    const char* pszType;
    uint16_t nID;
    const char* pszPath; ///< below the data root
};
/// In the order they are written.
const SkinFile kSkinFiles[] = {
    {"XML", 150, "KIRUNSearchTools/WndLayoutInfo.xml"},
    {"BMP", 158, "KIRUNSearchTools/Picture/SearchDevice_BlackGround.bmp"},
    {"PNG", 146, "KIRUNSearchTools/Picture/SearchDevice_BlackGround.png"},
    {"PNG", 139, "KIRUNSearchTools/Picture/Brush.png"},
    {"PNG", 144, "KIRUNSearchTools/Picture/logo.png"},
    {"PNG", 147, "KIRUNSearchTools/Picture/headerbackground.png"},
    {"PNG", 148, "KIRUNSearchTools/Picture/headerclip.png"},
    {"PNG", 141, "KIRUNSearchTools/Picture/close.png"},
    {"PNG", 140, "KIRUNSearchTools/Picture/ButtonMax.png"},
};

// Returns the whole file, or an empty array when it cannot be opened. A missing target therefore
// reads the same as an empty one, so tests that need the difference ask QFileInfo::exists as well.
QByteArray ReadAll(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the embedded resource at :/TYPE/ID; for example ("PNG", 140) reads ":/PNG/140". The result
// is empty when no such resource is registered.
QByteArray Resource(const char* pszType, uint16_t nID) {
    return ReadAll(QStringLiteral(":/%1/%2").arg(QString::fromLatin1(pszType)).arg(nID));
}

/// The application under test, recording instead of running the dialog unless told otherwise.
class CTestApp : public CQuarloApp {
public:
    // Hands the base one argument, the program name in m_szName, followed by a null pointer, the
    // way main's argv ends.
    CTestApp() : CQuarloApp(m_argc, m_argv) {}
    using CQuarloApp::Keeper;
    // Optional. Called with the dialog that start-up built, in place of running it. Left empty,
    // the dialog is never shown, so start-up carries on at once.
    std::function<void(CQuarloDlg&)> fnRunDialog;
    // Counts calls of RunMainDialog. Start-ups that end early must leave it at 0; a normal
    // foreground start leaves it at 1.
    int m_nDialogRuns = 0;

protected:
    // Replaces the step that would run the dialog: it counts the call, lets fnRunDialog act on the
    // dialog, and when that returns InitInstance continues as after a closed dialog.
    void RunMainDialog(CQuarloDlg& dlg) override {
        ++m_nDialogRuns;
        if (fnRunDialog)
            fnRunDialog(dlg);
    }

private:
    int m_argc = 1;
    char m_szName[16] = "test_quarlo_app";
    char* m_argv[2] = {m_szName, nullptr};
};

/// Each test gets its own data root, runtime directory and locale, and answers the message box.
class QuarloAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test before any variable is changed if a temporary directory could not be
        // made.
        ASSERT_TRUE(m_dataRoot.isValid() && m_runtimeDir.isValid());
        ASSERT_TRUE(m_configDir.isValid());
        // Saved in the same order as the names array in TearDown, which restores the variables by
        // index.
        m_savedEnv = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_RUNTIME_DIR"), qgetenv("LC_ALL"),
                      qgetenv("HOME"), qgetenv("XDG_CONFIG_HOME")};
        // The user's own settings stay untouched, and no choice made there reaches a test.
        qputenv("XDG_CONFIG_HOME", m_configDir.path().toLocal8Bit());
        // The data root becomes this test's temporary directory, so DataPath gives exactly where
        // the skin files land.
        qputenv("XDG_DATA_HOME", m_dataRoot.path().toLocal8Bit());
        // The runtime directory holds the single-instance lock and socket (see BlockedStartTest
        // and the second-start tests), so each test has its own and never meets another's
        // instance.
        qputenv("XDG_RUNTIME_DIR", m_runtimeDir.path().toLocal8Bit());
        // A fixed English locale, so messages compare with the English text unless a language test
        // sets LC_ALL itself before making the app.
        qputenv("LC_ALL", "en_US.UTF-8");
        // Collects every message-box text instead of showing a box. Tests compare m_messages with
        // the single message they expect.
        SetMessageBoxHook([this](const QString& strText) { m_messages << strText; });
    }
    // Removes the hook first, then restores all five variables from m_savedEnv by index, including
    // any that a test changed or unset.
    void TearDown() override {
        SetMessageBoxHook(nullptr);
        const char* const names[] = {"XDG_DATA_HOME", "XDG_RUNTIME_DIR", "LC_ALL", "HOME", "XDG_CONFIG_HOME"};
        for (std::size_t i = 0; i < std::size(names); ++i)
            qputenv(names[i], m_savedEnv[i]);
    }
    // Joins a relative path below the data root; it does not check that the path exists.
    QString DataPath(const char* pszPath) const { return m_dataRoot.filePath(QString::fromLatin1(pszPath)); }

    /// Runs the whole start-up as main does; the engine's registry tells whether discovery started.
    int RunStartup(CTestApp& app, bool& bDiscoveryStarted) {
        // Snapshots the engine's worker list and finder callback before start-up, so any change
        // afterwards can be read as discovery having started.
        const size_t nWorkersBefore = g_searchThreads.size();
        const FindDeviceCallback pfnBefore = g_pfnFindDevice;
        // Expected false in these tests. The outcome is read from ExitInstance instead: 1 for a
        // start-up that ended early, 0 for a normal run (see the tests below).
        EXPECT_FALSE(app.InitInstance());
        // Either a new worker or a replaced callback counts as started, so a start that changed
        // only one of the two is still caught.
        bDiscoveryStarted = g_searchThreads.size() != nWorkersBefore || g_pfnFindDevice != pfnBefore;
        return app.ExitInstance();
    }

    QTemporaryDir m_dataRoot;
    QTemporaryDir m_runtimeDir;
    QTemporaryDir m_configDir;
    // Filled by SetUp in the order of TearDown's names array.
    std::vector<QByteArray> m_savedEnv;
    // Texts passed to the message-box hook, in the order they were shown.
    QStringList m_messages;
};

TEST_F(QuarloAppTest, WritesTheNineFilesAndReplacesWhatWasThere) {
    // Both folders exist already and every file holds something else.
    ASSERT_TRUE(QDir().mkpath(DataPath("KIRUNSearchTools/Picture")));
    for (const SkinFile& file : kSkinFiles) {
        QFile stale(DataPath(file.pszPath));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        // 100000 bytes of 'x'. A write that did not truncate would leave this tail after the
        // resource bytes and fail the comparison below.
        stale.write(QByteArray(100000, 'x'));
    }
    CTestApp app;
    // Prepares only the data folder, without the rest of start-up.
    ASSERT_TRUE(app.PrepareDataFolder());
    for (const SkinFile& file : kSkinFiles) {
        SCOPED_TRACE(file.pszPath);
        const QByteArray expected = Resource(file.pszType, file.nID);
        // Guards against two empty arrays comparing equal when the resource is missing.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(ReadAll(DataPath(file.pszPath)), expected) << "shorter content must not leave a tail";
    }
}

TEST_F(QuarloAppTest, PlantedSymlinksAreReplacedNeverWrittenThrough) {
    ASSERT_TRUE(QDir().mkpath(DataPath("KIRUNSearchTools/Picture")));
    QTemporaryDir victims;
    ASSERT_TRUE(victims.isValid());
    // Every second link points at a file that does not exist yet: it must not be created either.
    int nIndex = 0;
    for (const SkinFile& file : kSkinFiles) {
        const QString strVictim = victims.filePath(QString::number(nIndex));
        // Even indexes 0, 2, 4, 6 and 8 get a real victim file holding "precious". The odd indexes
        // 1, 3, 5 and 7 stay dangling links.
        if (nIndex++ % 2 == 0) {
            QFile victim(strVictim);
            ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
            victim.write("precious");
        }
        // QFile::link(target, linkName) makes the skin path a link to the victim.
        ASSERT_TRUE(QFile::link(strVictim, DataPath(file.pszPath)));
    }
    CTestApp app;
    ASSERT_TRUE(app.PrepareDataFolder());
    nIndex = 0;
    for (const SkinFile& file : kSkinFiles) {
        SCOPED_TRACE(file.pszPath);
        const QFileInfo info(DataPath(file.pszPath));
        // The path must now be a regular file of its own rather than the planted link.
        EXPECT_FALSE(info.isSymLink());
        EXPECT_EQ(ReadAll(DataPath(file.pszPath)), Resource(file.pszType, file.nID));
        const QString strVictim = victims.filePath(QString::number(nIndex));
        // The same even/odd split as when planting: existing victims keep their content, and
        // dangling targets are still absent.
        if (nIndex++ % 2 == 0)
            EXPECT_EQ(ReadAll(strVictim), QByteArray("precious"));
        else
            EXPECT_FALSE(QFileInfo::exists(strVictim));
    }
    // No temporary file is left behind beside the nine.
    EXPECT_EQ(QDir(DataPath("KIRUNSearchTools")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"WndLayoutInfo.xml"});
    // Picture must hold exactly the eight image entries of kSkinFiles. QDir::Hidden makes
    // dot-named leftovers count too.
    EXPECT_EQ(QDir(DataPath("KIRUNSearchTools/Picture")).entryList(QDir::Files | QDir::Hidden).size(), 8);
}

TEST_F(QuarloAppTest, AnUnwritableCloseImageStopsBeforeTheButtonImage) {
    // A directory at close.png's path cannot be opened as a file, so writing the eighth entry
    // fails. The seven entries before it are written; ButtonMax.png, the ninth, must not be.
    ASSERT_TRUE(QDir().mkpath(DataPath("KIRUNSearchTools/Picture/close.png"))); // a folder in its way
    CTestApp app;
    bool bDiscoveryStarted = false;
    // ExitInstance returning 1 marks the ended start-up.
    EXPECT_EQ(RunStartup(app, bDiscoveryStarted), 1) << "a failed start-up must not look like success";
    // The English text, because SetUp set LC_ALL to en_US.UTF-8.
    EXPECT_EQ(m_messages, QStringList{"Failed to create the configuration file!"});
    EXPECT_FALSE(bDiscoveryStarted);
    EXPECT_EQ(app.m_nDialogRuns, 0);
    for (const SkinFile& file : kSkinFiles) {
        // Checks only the entries written before close.png.
        if (QByteArray(file.pszPath).endsWith("close.png"))
            break;
        SCOPED_TRACE(file.pszPath);
        EXPECT_EQ(ReadAll(DataPath(file.pszPath)), Resource(file.pszType, file.nID));
    }
    EXPECT_FALSE(QFileInfo::exists(DataPath("KIRUNSearchTools/Picture/ButtonMax.png")));
}

TEST_F(QuarloAppTest, AFreshAccountGetsItsPrivateDataDirectory) {
    // A root three levels below the temporary directory, none of which exist yet, so
    // PrepareDataFolder must create the whole chain.
    const QString strRoot = DataPath("home/.local/share");
    qputenv("XDG_DATA_HOME", strRoot.toLocal8Bit());
    CTestApp app;
    ASSERT_TRUE(app.PrepareDataFolder());
    EXPECT_EQ(ReadAll(strRoot + "/KIRUNSearchTools/Picture/ButtonMax.png"), Resource("PNG", 140));
    // Masks the group and other read bits. Both must be clear on a root the program had to create.
    EXPECT_EQ(QFileInfo(strRoot).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions())
        << "a data directory we create is private";
}

TEST_F(QuarloAppTest, AnExistingDataRootKeepsItsPermissions) {
    // rwx for the owner and r-x for group and others (0755), set on the existing root beforehand.
    const QFileDevice::Permissions perms =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(m_dataRoot.path(), perms));
    CTestApp app;
    ASSERT_TRUE(app.PrepareDataFolder());
    // The user bits describe the current user's access and are not part of perms, so they are
    // masked out before comparing.
    EXPECT_EQ(QFileInfo(m_dataRoot.path()).permissions() &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              perms);
}

TEST_F(QuarloAppTest, WithoutADataRootNothingIsWritten) {
    // With neither XDG_DATA_HOME nor HOME there is no base for the data root, and the test expects
    // failure rather than a folder elsewhere.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("HOME");
    CTestApp app;
    EXPECT_FALSE(app.PrepareDataFolder()) << "must not fall back to the file system root";
    // Checks the file-system root in particular, where the skin folder must not appear.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/KIRUNSearchTools/WndLayoutInfo.xml")));
}

// One locale case: the LC_ALL value, the layout resource ID expected in WndLayoutInfo.xml, and the
// exact failure text expected for that locale.
struct LanguageCase {
    const char* pszName;
    const char* pszLocale;
    uint16_t nLayoutID;
    const char* pszMessage;
};

// Runs each test below once for every entry in kLanguageCases, with the QuarloAppTest fixture
// around it.
class QuarloAppLanguageTest : public QuarloAppTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(QuarloAppLanguageTest, WritesTheLanguagesLayout) {
    // Set before the app is made, since the chosen layout is expected to follow it.
    qputenv("LC_ALL", GetParam().pszLocale);
    CTestApp app;
    ASSERT_TRUE(app.PrepareDataFolder());
    EXPECT_EQ(ReadAll(DataPath("KIRUNSearchTools/WndLayoutInfo.xml")), Resource("XML", GetParam().nLayoutID));
}

TEST_P(QuarloAppLanguageTest, ShowsTheLanguagesMessageWhenTheFolderCannotBeMadeAndStartsNothing) {
    qputenv("LC_ALL", GetParam().pszLocale);
    // A data root below a plain file can never be created.
    QFile blocker(DataPath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A data root below a regular file, blocker/share, which mkpath can never create. The folder
    // step fails and the localised message is the only output.
    qputenv("XDG_DATA_HOME", DataPath("blocker/share").toLocal8Bit());
    CTestApp app;
    bool bDiscoveryStarted = false;
    EXPECT_EQ(RunStartup(app, bDiscoveryStarted), 1);
    // Compared exactly: one message with that text and no other.
    EXPECT_EQ(m_messages, QStringList{QString::fromUtf8(GetParam().pszMessage)});
    EXPECT_FALSE(bDiscoveryStarted);
    EXPECT_EQ(app.m_nDialogRuns, 0) << "no window after the message";
}

// Shared by the locales expected to fall back to English: en_US, C, es_PE, ru_RU, ko_KR, nl_NL and
// pl_PL.
const char kEnglish[] = "Failed to create the configuration file!";
// zh_HK takes the same layout, 149, and message as zh_CN, while zh_TW has 151. Every non-Chinese
// locale uses 150, and es_PE falls back to English although es_ES has its own text.
const LanguageCase kLanguageCases[] = {
    {"English", "en_US.UTF-8", 150, kEnglish},
    {"Posix", "C", 150, kEnglish},
    {"SimplifiedChineseHongKong", "zh_HK.UTF-8", 149, "创建配置文件失败!"},
    {"SimplifiedChinese", "zh_CN.UTF-8", 149, "创建配置文件失败!"},
    {"TraditionalChinese", "zh_TW.UTF-8", 151, "創建配置文件失敗!"},
    {"Japanese", "ja_JP.UTF-8", 150, "設定ファイルの作成に失敗しました!"},
    {"GermanSwiss", "de_CH.UTF-8", 150, "Erstellung Konfigurationsdatei fehlgeschlagen!"},
    {"French", "fr_FR.UTF-8", 150, "La création du fichier de configuration a échoué!"},
    {"Portuguese", "pt_BR.UTF-8", 150, "Falha ao criar ficheiro config!"},
    {"SpanishSpain", "es_ES.UTF-8", 150, "Error al crear el archivo de configuración!"},
    {"SpanishPeru", "es_PE.UTF-8", 150, kEnglish},
    {"Italian", "it_IT.UTF-8", 150, "Impossibile creare il file di configurazione!"},
    {"Russian", "ru_RU.UTF-8", 150, kEnglish},
    {"Korean", "ko_KR.UTF-8", 150, kEnglish},
    {"Dutch", "nl_NL.UTF-8", 150, kEnglish},
    {"Polish", "pl_PL.UTF-8", 150, kEnglish},
};

// Names each instance by pszName, so a failure reads as
// Locales/QuarloAppLanguageTest.WritesTheLanguagesLayout/French.
INSTANTIATE_TEST_SUITE_P(Locales, QuarloAppLanguageTest, ::testing::ValuesIn(kLanguageCases),
                         [](const ::testing::TestParamInfo<LanguageCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// One call of ExtractResourceToFile: resource type and ID, target below the data root, and the
// expected return value.
struct ExtractCase {
    const char* pszName;
    const char* pszType;
    uint16_t nID;
    const char* pszTarget; ///< below the data root; empty: the empty path
    bool bResult;
};

class ExtractResourceTest : public QuarloAppTest, public ::testing::WithParamInterface<ExtractCase> {};

TEST_P(ExtractResourceTest, WritesTheResourceOrFails) {
    const ExtractCase& test = GetParam();
    CTestApp app; // registers the resources
    // An empty pszTarget gives an empty QString rather than the data root itself, so the
    // empty-path case is exercised.
    const QString strTarget = *test.pszTarget ? DataPath(test.pszTarget) : QString();
    EXPECT_EQ(ExtractResourceToFile(test.nID, QString::fromLatin1(test.pszType), strTarget), test.bResult);
    if (test.bResult) {
        EXPECT_EQ(ReadAll(strTarget), Resource(test.pszType, test.nID));
    } else if (!strTarget.isEmpty()) {
        EXPECT_FALSE(QFileInfo::exists(strTarget));
    }
}

// 159 is an XML resource that no locale case uses, while 152 is not found. 158 exists only as BMP,
// so asking for it as PNG fails. In the last case no/such is missing below the data root.
const ExtractCase kExtractCases[] = {
    {"WritesAPicture", "PNG", 146, "out.png", true},
    {"WritesALayoutOfAnotherLanguage", "XML", 159, "out.xml", true},
    {"EmptyPath", "XML", 150, "", false},
    {"UnknownId", "XML", 152, "out.xml", false},
    {"WrongType", "PNG", 158, "out.bmp", false},
    {"FolderMissing", "PNG", 146, "no/such/out.png", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExtractResourceTest, ::testing::ValuesIn(kExtractCases),
                         [](const ::testing::TestParamInfo<ExtractCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// A start-up that must end with a single message before anything starts.
struct BlockedStartCase {
    const char* pszName;
    bool bRuntimeOpenToOthers; ///< else a live holder of the lock that never answers
    const char* pszMessage;    ///< part of the one message shown
};

class BlockedStartTest : public QuarloAppTest, public ::testing::WithParamInterface<BlockedStartCase> {};

TEST_P(BlockedStartTest, SaysWhyItEndsAndStartsNothing) {
    // Taken only in the never-answering case: this process holds the lock file in the runtime
    // directory but runs no listener.
    QLockFile held(m_runtimeDir.filePath(QStringLiteral("Vantro Roamdock.lock")));
    // rwx for the owner and r-x for others, no group bits, so other users can read and search the
    // folder.
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther;
    // Both the runtime directory and the cache folder under the new HOME get the open permissions,
    // so neither of them is private.
    if (GetParam().bRuntimeOpenToOthers) {
        // The home's folder, where a start turns next, is not private either.
        qputenv("HOME", m_dataRoot.path().toLocal8Bit());
        // Unset so the cache folder is taken from HOME, the one the test prepared.
        qunsetenv("XDG_CACHE_HOME");
        ASSERT_TRUE(QDir().mkpath(DataPath(".cache/roamdock")));
        ASSERT_TRUE(QFile::setPermissions(DataPath(".cache/roamdock"), open));
        ASSERT_TRUE(QFile::setPermissions(m_runtimeDir.path(), open));
    } else {
        // tryLock(0) takes the lock at once or fails, without waiting.
        ASSERT_TRUE(held.tryLock(0));
    }
    CTestApp app;
    bool bDiscoveryStarted = false;
    EXPECT_EQ(RunStartup(app, bDiscoveryStarted), 1) << "an ended start must not look like success";
    // Exactly one message, checked by substring so the rest of its wording may change.
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains(QString::fromLatin1(GetParam().pszMessage)))
        << m_messages[0].toStdString();
    EXPECT_FALSE(bDiscoveryStarted);
    EXPECT_EQ(app.m_nDialogRuns, 0);
}

const BlockedStartCase kBlockedStartCases[] = {
    {"RuntimeFolderOpenToOthers", true, "open to other users"},
    {"HolderThatNeverAnswers", false, "already running but does not answer"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BlockedStartTest, ::testing::ValuesIn(kBlockedStartCases),
                         [](const ::testing::TestParamInfo<BlockedStartCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

/// The program started a second time, in the same session, raises the running window and ends.
TEST_F(QuarloAppTest, ASecondStartRaisesTheRunningWindowAndEnds) {
    std::string strWhy;
    // Skips rather than fails when private network namespaces cannot be made; strWhy carries the
    // reason.
    if (!NetnsAvailable(strWhy))
        GTEST_SKIP() << "the running copy searches; needs a private network: " << strWhy;
    CTestNetwork network("appstart");
    ASSERT_GE(network.AddLink("10.0.0.5/24"), 0) << network.Error();
    ASSERT_TRUE(network.EnterHost()) << network.Error();

    // The second copy's own data root, which must stay empty.
    QTemporaryDir secondData;
    ASSERT_TRUE(secondData.isValid());
    // Set only when the second process ends normally by itself within the deadline.
    std::optional<int> nSecondExit;
    bool bRaised = false;
    QRect rcBefore, rcAfter;

    CTestApp app;
    // Runs where the first copy's dialog would run, so the whole second start happens while the
    // first copy is inside it.
    app.fnRunDialog = [&](CQuarloDlg& dlg) {
        // 24 × 3600 × 1000 ms is one day, so the search timer never fires during the test.
        dlg.SetSearchTimerPeriod(24 * 3600 * 1000);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        EXPECT_NE(dlg.findChild<CQuarloDlgAssist*>(), nullptr) << "the application attaches the row menu";
        // Moved, then covered by another active window, so raising shows in the active state and
        // the geometry can be compared.
        dlg.move(40, 30);
        QWidget other;
        other.setGeometry(0, 0, 100, 100);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        rcBefore = dlg.geometry();

        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), secondData.path());
        // The offscreen platform, so the second copy needs no display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        // ROAMDOCK_PROGRAM is the path of the built program, given as a macro.
        second.start(QStringLiteral(ROAMDOCK_PROGRAM), {});
        ASSERT_TRUE(second.waitForStarted(10000));
        // The running copy answers from its event loop, so keep it turning while the second ends.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Alternates event processing with a 20 ms wait so neither process blocks the other; it
        // gives up after 30 s.
        while (second.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < deadline) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            second.waitForFinished(20);
        }
        // Keeps the exit code only for a normal exit. A crash or a timeout leaves nSecondExit
        // empty and the process killed.
        if (second.state() == QProcess::NotRunning && second.exitStatus() == QProcess::NormalExit)
            nSecondExit = second.exitCode();
        else
            second.kill();
        // Waits up to 5 s for the dialog to become active again.
        bRaised = QTest::qWaitForWindowActive(&dlg, 5000);
        rcAfter = dlg.geometry();
        // Ends the dialog so fnRunDialog returns and InitInstance carries on to the end.
        dlg.reject();
    };
    // Exit code 0: a start-up that ran normally.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);

    ASSERT_EQ(app.m_nDialogRuns, 1);
    ASSERT_TRUE(nSecondExit.has_value()) << "the second copy did not end by itself";
    EXPECT_EQ(*nSecondExit, 0);
    EXPECT_TRUE(bRaised) << "the running window comes to the front";
    EXPECT_EQ(rcAfter, rcBefore) << "without moving or resizing";
    // The second copy created nothing at all under its own data root.
    EXPECT_TRUE(QDir(secondData.path()).isEmpty()) << "the second copy writes no files";
}

/// Polls until `fnDone` holds, keeping this process's events turning; false after `timeout`.
bool WaitUntil(const std::function<bool()>& fnDone, std::chrono::milliseconds timeout) {
    // The deadline is fixed before the first check, so a slow fnDone still counts against the
    // timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Up to 50 ms of event processing, then a 20 ms sleep: each poll takes about 70 ms plus
        // fnDone.
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

/// While watching, Close ends only the window: the watcher takes over, a later start's request makes
/// a new window (the watcher pauses), and Quit ends the run. With watching off, Close ends it (the
/// other start-up tests).
TEST_F(QuarloAppTest, WhileWatchingCloseLeavesTheWatcherAndALaterStartMakesTheWindowAgain) {
    std::string strWhy;
    if (!NetnsAvailable(strWhy))
        GTEST_SKIP() << "the watcher searches; needs a private network: " << strWhy;
    CTestNetwork network("appwatch");
    ASSERT_GE(network.AddLink("10.0.0.5/24"), 0) << network.Error();
    ASSERT_TRUE(network.EnterHost()) << network.Error();
    // Turned on before the app is made. The setting lives in the test's own config directory set
    // up in SetUp.
    ASSERT_TRUE(SetWatchInBackground(true));

    CTestApp app;
    // Flags set inside the timers and checked only after the run has ended.
    struct Seen {
        bool bWatcherAfterClose = false;
        bool bNoWindowAfterClose = false;
        bool bNewWindowShown = false;
        bool bWatcherPausedWhileShown = false;
        bool bWatcherAgain = false;
    } seen;
    app.fnRunDialog = [&](CQuarloDlg& dlg) {
        dlg.SetSearchTimerPeriod(24 * 3600 * 1000);
        dlg.show();
        // Closed right after showing. With watching on, this Close must end only the window.
        dlg.reject();
        CWindowKeeper* pKeeper = app.Keeper();
        // 100 ms later, inside the run the watcher keeps going, reads the state after Close and
        // asks for a new window. The keeper as context drops the timer if the keeper goes first.
        QTimer::singleShot(100, pKeeper, [&seen, pKeeper] {
            seen.bWatcherAfterClose = pKeeper->Watcher().IsRunning();
            seen.bNoWindowAfterClose = pKeeper->Window() == nullptr;
            // Asks for a window directly, the way a later start's request does.
            pKeeper->ShowWindow();
            seen.bNewWindowShown = pKeeper->Window() && pKeeper->Window()->isVisible();
            seen.bWatcherPausedWhileShown = !pKeeper->Watcher().IsRunning();
            if (pKeeper->Window())
                pKeeper->Window()->reject();
            // A further 100 ms for the watcher to resume with no window; Quit then ends the run so
            // InitInstance returns.
            QTimer::singleShot(100, pKeeper, [&seen, pKeeper] {
                seen.bWatcherAgain = pKeeper->Watcher().IsRunning() && pKeeper->Window() == nullptr;
                pKeeper->Quit();
            });
        });
    };
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);
    // Only the first dialog goes through RunMainDialog; the window from ShowWindow is not counted.
    EXPECT_EQ(app.m_nDialogRuns, 1);
    EXPECT_TRUE(seen.bWatcherAfterClose);
    EXPECT_TRUE(seen.bNoWindowAfterClose);
    EXPECT_TRUE(seen.bNewWindowShown);
    EXPECT_TRUE(seen.bWatcherPausedWhileShown);
    EXPECT_TRUE(seen.bWatcherAgain);
}

/// A background start makes no window and writes no skin until a notification's action asks for
/// the window; then the device's row is selected.
TEST_F(QuarloAppTest, ABackgroundStartMakesItsWindowForANotificationWithTheRowSelected) {
    std::string strWhy;
    if (!NetnsAvailable(strWhy))
        GTEST_SKIP() << "the watcher searches; needs a private network: " << strWhy;
    CTestNetwork network("appbg");
    ASSERT_GE(network.AddLink("10.0.0.5/24"), 0) << network.Error();
    ASSERT_TRUE(network.EnterHost()) << network.Error();
    {
        CDeviceMemory memory;
        ASSERT_EQ(memory.Open(DefaultDeviceMemoryPath()), MemoryState::Ready);
        memory.Remember(
            {MakeDeviceRecord({"DEV21", "10.0.0.21", "attic", "RD-300", "VANTRO"}, kReportAnswer)});
    }

    CTestApp app;
    // Background mode: no first dialog, only the keeper and its watcher.
    app.SetStartMode(StartMode::Background);
    // Starts true, so a timer that never ran fails the expectations below.
    bool bSkinBeforeShow = true;
    bool bWindowBeforeShow = true;
    QString strSelected;
    // Fires inside the run that InitInstance starts, and Quit at its end lets InitInstance return.
    QTimer::singleShot(100, [&] {
        CWindowKeeper* pKeeper = app.Keeper();
        ASSERT_NE(pKeeper, nullptr);
        bWindowBeforeShow = pKeeper->Window() != nullptr;
        // The whole skin folder must still be absent, because no window exists yet.
        bSkinBeforeShow = QFileInfo::exists(DataPath("KIRUNSearchTools"));
        // DEV21 with the "default" action asks for the window with that device's row selected.
        pKeeper->ActOnNotification(QStringLiteral("DEV21"), QStringLiteral("default"));
        if (pKeeper->Window()) {
            pKeeper->Window()->SetSearchTimerPeriod(24 * 3600 * 1000);
            // Expected to be the remembered address, 10.0.0.21.
            strSelected = pKeeper->Window()->GetSelectedAddress();
        }
        pKeeper->Quit();
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_EQ(app.m_nDialogRuns, 0) << "the background start runs no first dialog";
    EXPECT_FALSE(bWindowBeforeShow);
    EXPECT_FALSE(bSkinBeforeShow) << "no skin is written for the watcher alone";
    EXPECT_TRUE(QFileInfo::exists(DataPath("KIRUNSearchTools/WndLayoutInfo.xml")));
    EXPECT_EQ(strSelected, QStringLiteral("10.0.0.21"));
}

/// The real program: `roamdock --background` runs without a window; a later plain start shows the
/// window in that process and ends; `roamdock --quit` ends it.
TEST_F(QuarloAppTest, ASecondStartShowsTheBackgroundCopysWindowAndQuitEndsIt) {
    std::string strWhy;
    if (!NetnsAvailable(strWhy))
        GTEST_SKIP() << "the watcher searches; needs a private network: " << strWhy;
    CTestNetwork network("appquit");
    ASSERT_GE(network.AddLink("10.0.0.5/24"), 0) << network.Error();
    ASSERT_TRUE(network.EnterHost()) << network.Error();
    QTemporaryDir secondData;
    ASSERT_TRUE(secondData.isValid());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No session bus: the watcher says once why it is silent.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Starts the program with the given arguments and its own data root, and returns the process
    // without waiting for it to start.
    const auto run = [&env](const QStringList& args, const QString& strData) {
        QProcessEnvironment runEnv = env;
        runEnv.insert(QStringLiteral("XDG_DATA_HOME"), strData);
        auto pProcess = std::make_unique<QProcess>();
        pProcess->setProcessEnvironment(runEnv);
        pProcess->start(QStringLiteral(ROAMDOCK_PROGRAM), args);
        return pProcess;
    };
    // True only if the process ended within 30 s and did not crash. Callers check the exit code
    // themselves.
    const auto finishes = [](QProcess& process) {
        return WaitUntil([&process] { return process.state() == QProcess::NotRunning; }, 30s) &&
               process.exitStatus() == QProcess::NormalExit;
    };

    // The watcher uses the fixture's data root, so its files show up under DataPath.
    std::unique_ptr<QProcess> pWatcher = run({QStringLiteral("--background")}, m_dataRoot.path());
    ASSERT_TRUE(pWatcher->waitForStarted(10000));
    const QString strSocket = m_runtimeDir.filePath(QStringLiteral("Vantro Roamdock.socket"));
    // The socket in the runtime directory appears once the watcher listens; the second start is
    // made only after that.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(strSocket); }, 30s)) << "the watcher never listened";
    // No window yet, so no skin folder yet.
    EXPECT_FALSE(QFileInfo::exists(DataPath("KIRUNSearchTools"))) << "no window, no skin yet";

    // The plain start has its own data root, which it must leave empty while it asks the watcher.
    std::unique_ptr<QProcess> pSecond = run({}, secondData.path());
    ASSERT_TRUE(finishes(*pSecond));
    EXPECT_EQ(pSecond->exitCode(), 0);
    EXPECT_TRUE(QDir(secondData.path()).isEmpty()) << "the second start writes nothing of its own";
    // The layout appearing under the watcher's data root shows that the watcher's process made the
    // window.
    EXPECT_TRUE(
        WaitUntil([&] { return QFileInfo::exists(DataPath("KIRUNSearchTools/WndLayoutInfo.xml")); }, 30s))
        << "the watcher's process made its window";
    // Making the window must not end the watcher.
    EXPECT_EQ(pWatcher->state(), QProcess::Running);

    std::unique_ptr<QProcess> pQuit = run({QStringLiteral("--quit")}, secondData.path());
    ASSERT_TRUE(finishes(*pQuit));
    EXPECT_EQ(pQuit->exitCode(), 0);
    ASSERT_TRUE(finishes(*pWatcher)) << "--quit ends the running copy";
    EXPECT_EQ(pWatcher->exitCode(), 0);
    const QString strErr = QString::fromLocal8Bit(pWatcher->readAllStandardError());
    // The missing session bus is reported exactly once over the watcher's whole run.
    EXPECT_EQ(strErr.count(QStringLiteral("nothing will be notified")), 1) << strErr.toStdString();

    // With nothing running, --quit has nothing to do.
    std::unique_ptr<QProcess> pQuitAgain = run({QStringLiteral("--quit")}, secondData.path());
    // A second --quit with nothing running must still finish normally and exit 0.
    ASSERT_TRUE(finishes(*pQuitAgain));
    EXPECT_EQ(pQuitAgain->exitCode(), 0);
}

/// The set the application hands its window leaves nothing the window uses empty.
TEST(SystemWindowServicesTest, EveryServiceIsSet) {
    // Each storage pointer, the sleep function and the notifier must be set.
    const WindowServices services = SystemWindowServices();
    EXPECT_NE(services.storage.pWindows, nullptr);
    EXPECT_NE(services.storage.pMounts, nullptr);
    EXPECT_NE(services.storage.pRunner, nullptr);
    EXPECT_NE(services.storage.pOpener, nullptr);
    EXPECT_TRUE(static_cast<bool>(services.storage.fnSleep));
    EXPECT_NE(services.pNotifier, nullptr);
}

} // namespace
