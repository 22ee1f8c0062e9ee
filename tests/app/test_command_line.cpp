// The window's command line: --help and --version without a display, one clear line and status 1
// when there is no display or it cannot be opened.
#include "app/command_line.h"
#include "roamdock_version.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The exact line --version prints, ending in a newline; the in-process parser cases and the built
// program's cases both compare stdout with it byte for byte.
const std::string kVersionLine = "roamdock " ROAMDOCK_VERSION "\n";

// One command line for ParseWindowArguments: the case name, the arguments after the program name,
// the value it must return and the exact text it must write to the stream. In the table, cases
// that write nothing expect -1, and cases that print help or the version expect 0.
struct ArgumentCase {
    const char* pszName;
    std::vector<const char*> args;
    int nExpectedExit;
    std::string strOut;
};

class WindowArgumentsTest : public testing::TestWithParam<ArgumentCase> {};

// Element 0 of argv is a program name, as main would receive it, so the parser sees the case's
// arguments only from index 1 on; the ostringstream collects what the parser writes.
TEST_P(WindowArgumentsTest, ExitCodeAndOutput) {
    const ArgumentCase& c = GetParam();
    std::vector<const char*> argv = {"roamdock"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::ostringstream out;
    EXPECT_EQ(ParseWindowArguments(static_cast<int>(argv.size()), argv.data(), out), c.nExpectedExit);
    EXPECT_EQ(out.str(), c.strOut);
}

// Qt's own options such as -platform and -style are passed through without output. --help is still
// found after a Qt option. When both --version and --help are given, the first one decides, so
// only the version line is printed.
const ArgumentCase kArgumentCases[] = {
    {"NoArguments", {}, -1, ""},
    {"QtOwnArguments", {"-platform", "offscreen", "-style", "fusion"}, -1, ""},
    {"Help", {"--help"}, 0, WindowUsage()},
    {"HelpShort", {"-h"}, 0, WindowUsage()},
    {"HelpAfterQtArgument", {"-platform", "xcb", "--help"}, 0, WindowUsage()},
    {"Version", {"--version"}, 0, kVersionLine},
    {"FirstOfHelpAndVersion", {"--version", "--help"}, 0, kVersionLine},
};

struct StartModeCase {
    const char* pszName;
    std::vector<const char*> args;
    StartMode mode;
};

class StartModeTest : public testing::TestWithParam<StartModeCase> {};

TEST_P(StartModeTest, Mode) {
    std::vector<const char*> argv = {"roamdock"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    EXPECT_EQ(ReadStartMode(static_cast<int>(argv.size()), argv.data()), GetParam().mode);
}

// Options must match whole words: "--back" and "--quitting" select nothing and leave the plain
// window. When two modes are given, the first one wins, so "--quit --background" gives Quit.
const StartModeCase kStartModeCases[] = {
    {"Plain", {}, StartMode::Window},
    {"QtArguments", {"-platform", "offscreen"}, StartMode::Window},
    {"Background", {"--background"}, StartMode::Background},
    {"Quit", {"--quit"}, StartMode::Quit},
    {"FirstOfTheTwo", {"--quit", "--background"}, StartMode::Quit},
    {"NotAPrefix", {"--back", "--quitting"}, StartMode::Window},
};

// Each instance is named after pszName, for example Window/StartModeTest.Mode/Quit; the names must
// be unique and may contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Window, StartModeTest, testing::ValuesIn(kStartModeCases),
                         [](const testing::TestParamInfo<StartModeCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

/// The long options named in `strText`, each written starting with `strDashes`.
std::set<std::string> LongOptions(const std::string& strText, const std::string& strDashes) {
    std::set<std::string> options;
    for (size_t nAt = strText.find(strDashes); nAt != std::string::npos;
         nAt = strText.find(strDashes, nAt + 1)) {
        size_t nEnd = nAt + strDashes.size();
        while (nEnd < strText.size() &&
               (std::islower(static_cast<unsigned char>(strText[nEnd])) || strText[nEnd] == '-'))
            ++nEnd;
        // Only a non-empty name counts, so a dash run followed by a space, a digit or an
        // upper-case letter adds nothing.
        if (nEnd > nAt + strDashes.size())
            options.insert("--" + strText.substr(nAt + strDashes.size(), nEnd - nAt - strDashes.size()));
    }
    return options;
}

/// The man page names exactly the options --help does, so they cannot drift.
TEST(WindowDocumentation, ManPageNamesEveryOptionOfTheHelp) {
    // Requiring the two program options first means an empty or unreadable help text cannot pass
    // by equalling an equally empty set from the page.
    const std::set<std::string> help = LongOptions(WindowUsage(), "--");
    ASSERT_TRUE(help.count("--background") && help.count("--quit")) << WindowUsage();
    // A missing page gives an empty string, and the ASSERT below stops the test there instead of
    // comparing an empty set.
    std::ifstream page(ROAMDOCK_SOURCE_DIR "/packaging/roamdock.1");
    const std::string strPage((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(strPage.empty());
    // The man page writes each dash as "\-".
    EXPECT_EQ(LongOptions(strPage, "\\-\\-"), help);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowArgumentsTest, testing::ValuesIn(kArgumentCases),
                         [](const testing::TestParamInfo<ArgumentCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// An environment and a command line for HasDisplay, and whether it must find a display.
struct DisplayCase {
    const char* pszName;
    std::map<std::string, std::string> env;
    std::vector<const char*> args;
    bool bHasDisplay;
};

/// The environment of the case under test, read by HasDisplay.
const std::map<std::string, std::string>* s_pEnv = nullptr;

// Stands in for getenv when HasDisplay is called. An unset name gives nullptr; a set name gives
// the map's own string. It dereferences s_pEnv, so it may only run while a DisplayTest case has
// set that pointer.
const char* FakeGetEnv(const char* pszName) {
    const auto it = s_pEnv->find(pszName);
    return it == s_pEnv->end() ? nullptr : it->second.c_str();
}

class DisplayTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayTest, FoundWhereQtLooks) {
    const DisplayCase& c = GetParam();
    // The case's map lives in the static table, so the pointer stays valid during the call; it is
    // cleared afterwards so no later call can read a stale case.
    s_pEnv = &c.env;
    std::vector<const char*> argv = {"roamdock"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(HasDisplay(static_cast<int>(argv.size()), argv.data(), FakeGetEnv), c.bHasDisplay);
    s_pEnv = nullptr;
}

// Empty variables count as unset. "-platform" on the command line counts like QT_QPA_PLATFORM, but
// only when a non-empty value follows it.
const DisplayCase kDisplayCases[] = {
    {"Nothing", {}, {}, false},
    {"EmptyVariables", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, {}, false},
    {"X11", {{"DISPLAY", ":0"}}, {}, true},
    {"Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, true},
    {"PlatformVariable", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, true},
    {"PlatformArgument", {}, {"-platform", "offscreen"}, true},
    {"PlatformArgumentWithoutValue", {}, {"-platform"}, false},
    {"PlatformArgumentEmpty", {}, {"-platform", ""}, false},
};

INSTANTIATE_TEST_SUITE_P(Window, DisplayTest, testing::ValuesIn(kDisplayCases),
                         [](const testing::TestParamInfo<DisplayCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// ---- The built program, in a clean environment.

struct ProgramCase {
    const char* pszName;
    const char* pszEnv; // variables for env -i, besides PATH
    const char* pszArgs;
    int nExpectedExit;
    std::string strOut;
    std::string strErr;
};

// Reads the file in binary so that the bytes compare exactly; a file that cannot be opened gives
// an empty string.
std::string ReadFile(const std::string& strPath) {
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class WindowProgramTest : public testing::TestWithParam<ProgramCase> {};

TEST_P(WindowProgramTest, ExitCodeAndOutput) {
    const ProgramCase& c = GetParam();
    // Each case has its own file base under the gtest temp folder, so cases never read each
    // other's output.
    const std::string strBase = testing::TempDir() + "roamdock_cli_" + c.pszName;
    // A clean environment, apart from the sanitizer settings of the tree under test.
    std::string strSanitizers;
    // Each set sanitizer variable is passed on as NAME='value', so an instrumented build keeps its
    // settings even though env -i clears the rest of the environment.
    for (const char* pszName : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* pszValue = std::getenv(pszName)) {
            strSanitizers += std::string(pszName) + "='" + pszValue + "' ";
        }
    }
    // env -i starts from nothing, with PATH fixed and only the case's variables added; stdin comes
    // from /dev/null, and stdout and stderr go to separate files so each can be compared.
    const std::string strCommand = "env -i PATH=/usr/bin:/bin " + strSanitizers + c.pszEnv +
                                   " " ROAMDOCK_PROGRAM " " + c.pszArgs + " >" + strBase + ".out 2>" +
                                   strBase + ".err </dev/null";
    const int nStatus = std::system(strCommand.c_str());
    // std::system returns a wait status. WIFEXITED is false when the program died from a signal,
    // for example an abort, and the test stops there with the command in the message.
    ASSERT_TRUE(WIFEXITED(nStatus)) << strCommand << " ended by a signal, status " << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), c.nExpectedExit);
    EXPECT_EQ(ReadFile(strBase + ".out"), c.strOut);
    EXPECT_EQ(ReadFile(strBase + ".err"), c.strErr);
    std::remove((strBase + ".out").c_str());
    std::remove((strBase + ".err").c_str());
}

// Without a display the program ends with status 1, an empty stdout and a single line on stderr.
// --background needs a display just as the plain window does.
const ProgramCase kProgramCases[] = {
    {"Help", "", "--help", 0, WindowUsage(), ""},
    {"Version", "", "--version", 0, kVersionLine, ""},
    {"NoDisplay", "", "", 1, "", NoDisplayMessage()},
    {"BackgroundNeedsADisplayToo", "", "--background", 1, "", NoDisplayMessage()},
    // --quit needs no display, only the user's private folder where a running copy listens.
    // A UTF-8 locale: newer Qt warns about any other one as the application starts.
    {"QuitWithoutAPrivateFolder", "LC_ALL=C.UTF-8", "--quit", 1, "",
     "roamdock: no private XDG_RUNTIME_DIR, and HOME is not set\n"},
    // No X server listens on this display: Qt would abort; the program ends with its line instead.
    {"UnreachableX11Display", "DISPLAY=:4093 QT_QPA_PLATFORM=xcb", "", 1, "", DisplayFailedMessage()},
};

INSTANTIATE_TEST_SUITE_P(Window, WindowProgramTest, testing::ValuesIn(kProgramCases),
                         [](const testing::TestParamInfo<ProgramCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

} // namespace
