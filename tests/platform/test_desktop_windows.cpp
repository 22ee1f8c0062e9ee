// Which desktop windows My Storage closes, and the X11 listing and closing under a private Xvfb.
#include "platform/desktop_windows.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// posix_spawnp below passes environ, so Xvfb inherits the test's environment.
extern char** environ;

namespace {

// ---- the matching rule

struct MatchCase {
    // INSTANTIATE_TEST_SUITE_P uses szName as each test's name suffix, so it must be made of
    // letters, digits and underscores.
    const char* szName;
    const char* szInstance;
    const char* szClass;
    const char* szTitle;
    const char* szText;
    bool bCloses;
};

class FileManagerMatchTest : public ::testing::TestWithParam<MatchCase> {};

// Only the instance, class and title take part. nId is an arbitrary value.
TEST_P(FileManagerMatchTest, ClosesOnlyFileManagersShowingTheText) {
    const MatchCase& c = GetParam();
    DesktopWindow wnd;
    wnd.nId = 7;
    wnd.strInstance = QString::fromUtf8(c.szInstance);
    wnd.strClass = QString::fromUtf8(c.szClass);
    wnd.strTitle = QString::fromUtf8(c.szTitle);
    EXPECT_EQ(FileManagerWindowShows(wnd, QString::fromUtf8(c.szText)), c.bCloses);
}

const MatchCase kMatchCases[] = {
    {"Nautilus", "org.gnome.Nautilus", "org.gnome.Nautilus", "share on 10.0.0.2", "10.0.0.2", true},
    {"NautilusOldClass", "nautilus", "Nautilus", "10.0.0.2", "10.0.0.2", true},
    {"Nemo", "nemo", "Nemo", "share on 10.0.0.2", "10.0.0.2", true},
    {"Caja", "caja", "Caja", "10.0.0.2", "10.0.0.2", true},
    {"Thunar", "thunar", "Thunar", "share on 10.0.0.2 - File Manager", "10.0.0.2", true},
    {"Dolphin", "dolphin", "dolphin", "share on 10.0.0.2 \xE2\x80\x94 Dolphin", "10.0.0.2", true},
    {"PcmanfmUpper", "PCMANFM", "PCManFM", "10.0.0.2", "10.0.0.2", true},
    {"MatchOnInstanceOnly", "nemo", "SomethingElse", "10.0.0.2", "10.0.0.2", true},
    {"MatchOnClassOnly", "", "Thunar", "10.0.0.2", "10.0.0.2", true},
    {"LongerLastOctet", "nautilus", "Nautilus", "share on 10.0.0.20", "10.0.0.2", false},
    {"LongerFirstOctet", "nautilus", "Nautilus", "share on 110.0.0.2", "10.0.0.2", false},
    {"InsideLongerDottedName", "nautilus", "Nautilus", "1.10.0.0.2", "10.0.0.2", false},
    {"FollowedByDottedDigit", "nautilus", "Nautilus", "10.0.0.2.5", "10.0.0.2", false},
    {"LongerFirstThenExact", "nautilus", "Nautilus", "10.0.0.20 and 10.0.0.2", "10.0.0.2", true},
    {"Location", "nautilus", "Nautilus", "smb://10.0.0.2/share", "10.0.0.2", true},
    {"SentenceEnd", "nautilus", "Nautilus", "share on 10.0.0.2.", "10.0.0.2", true},
    {"WithPort", "nautilus", "Nautilus", "smb://10.0.0.2:445/", "10.0.0.2", true},
    {"OtherHost", "nautilus", "Nautilus", "share on 10.0.0.3", "10.0.0.2", false},
    {"NotAFileManager", "gedit", "Gedit", "notes about 10.0.0.2", "10.0.0.2", false},
    {"BrowserShowingDevice", "Navigator", "firefox", "http://10.0.0.2/ - Mozilla Firefox", "10.0.0.2", false},
    {"ClassOnlyContainsName", "nautilus-helper", "NautilusHelper", "10.0.0.2", "10.0.0.2", false},
    {"NoClass", "", "", "10.0.0.2", "10.0.0.2", false},
    {"EmptyText", "nautilus", "Nautilus", "Home", "", false},
};

// The generator turns each table row's szName into the name of its test.
INSTANTIATE_TEST_SUITE_P(Table, FileManagerMatchTest, ::testing::ValuesIn(kMatchCases),
                         [](const ::testing::TestParamInfo<MatchCase>& paramInfo) {
                             return paramInfo.param.szName;
                         });

// ---- without a display nothing is listed or closed

TEST(X11WithoutDisplayTest, UnreachableDisplayListsNothing) {
    // No X server is expected on display 4242, so the connection fails. Both calls must cope with
    // that quietly.
    CX11DesktopWindows windows(QStringLiteral(":4242"));
    EXPECT_TRUE(windows.ListTopLevelWindows().empty());
    windows.CloseWindow(1); // must return quietly
}

TEST(X11WithoutDisplayTest, UnsetDisplayListsNothing) {
    // DISPLAY is saved and put back only if it was set before; otherwise it stays unset for the
    // later tests.
    const bool bHad = qEnvironmentVariableIsSet("DISPLAY");
    const QByteArray saved = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    CX11DesktopWindows windows;
    EXPECT_TRUE(windows.ListTopLevelWindows().empty());
    if (bHad)
        qputenv("DISPLAY", saved);
}

// ---- a private X server: the test plays the window manager, setting _NET_CLIENT_LIST itself and taking
// the root window's redirect so that it receives what is sent to the window manager.

class XvfbTest : public ::testing::Test {
protected:
    // One Xvfb serves the whole suite. If it fails to start, s_strDisplay stays empty and every
    // test skips.
    static void SetUpTestSuite() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The pipe's write end becomes fd 3 in the child, matching the "-displayfd 3" argument.
        // Stdout and stderr go to /dev/null.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char szXvfb[] = "Xvfb", szFd[] = "-displayfd", sz3[] = "3", szNoListen[] = "-nolisten",
             szTcp[] = "tcp", szScreen[] = "-screen", sz0[] = "0", szSize[] = "320x240x24";
        char* argv[] = {szXvfb, szFd, sz3, szNoListen, szTcp, szScreen, sz0, szSize, nullptr};
        const int nSpawn = posix_spawnp(&s_nPid, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its copy of the write end, so a read sees end of file when Xvfb dies
        // without writing.
        close(fds[1]);
        if (nSpawn != 0) {
            s_nPid = 0;
            close(fds[0]);
            return;
        }
        // Xvfb writes the display number it chose once it accepts clients.
        std::string strNumber;
        // Xvfb gets up to 20 s in total. Each poll waits up to 200 ms, and each read takes one
        // character, so "1\n" becomes the display ":1".
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{fds[0], POLLIN, 0};
            if (poll(&pfd, 1, 200) <= 0)
                continue;
            char ch = 0;
            // A newline ends the number. End of file or an error also stops the loop, keeping what
            // was read so far.
            if (read(fds[0], &ch, 1) != 1 || ch == '\n')
                break;
            strNumber += ch;
        }
        close(fds[0]);
        // If nothing was read, the display stays empty and the tests skip.
        if (!strNumber.empty())
            s_strDisplay = ":" + strNumber;
    }

    // SIGTERM stops the server, and waitpid collects the child process.
    static void TearDownTestSuite() {
        if (s_nPid > 0) {
            kill(s_nPid, SIGTERM);
            waitpid(s_nPid, nullptr, 0);
            s_nPid = 0;
        }
    }

    void SetUp() override {
        if (s_strDisplay.empty())
            GTEST_SKIP() << "Xvfb could not be started";
        // Each test opens its own connection. Closing it in TearDown lets the server free the
        // windows the test made.
        m_pDisplay = XOpenDisplay(s_strDisplay.c_str());
        ASSERT_NE(m_pDisplay, nullptr);
        m_root = DefaultRootWindow(m_pDisplay);
    }

    void TearDown() override {
        if (!m_pDisplay)
            return;
        // The property lives on the root window and would otherwise outlast the test, and
        // WithoutClientListNothingIsListed relies on it being absent.
        XDeleteProperty(m_pDisplay, m_root, Intern("_NET_CLIENT_LIST"));
        XCloseDisplay(m_pDisplay);
    }

    Atom Intern(const char* szName) { return XInternAtom(m_pDisplay, szName, False); }

    // With a null instance, the window gets no WM_CLASS at all. The strings are copied because
    // XClassHint takes non-const char pointers.
    Window MakeWindow(const char* szInstance, const char* szClass) {
        const Window wnd = XCreateSimpleWindow(m_pDisplay, m_root, 0, 0, 10, 10, 0, 0, 0);
        if (szInstance) {
            XClassHint hint{};
            std::string strInstance = szInstance, strClass = szClass;
            hint.res_name = strInstance.data();
            hint.res_class = strClass.data();
            XSetClassHint(m_pDisplay, wnd, &hint);
        }
        return wnd;
    }

    // The title is stored as UTF8_STRING in format 8; the length counts bytes, not characters.
    void SetNetWmName(Window wnd, const char* szUtf8) {
        XChangeProperty(m_pDisplay, wnd, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(szUtf8), static_cast<int>(strlen(szUtf8)));
    }

    // Xlib takes format-32 property data as an array of long, so the ids are widened first.
    void SetClientList(const std::vector<Window>& vecWindows) {
        std::vector<long> vecIds(vecWindows.begin(), vecWindows.end());
        XChangeProperty(m_pDisplay, m_root, Intern("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(vecIds.data()),
                        static_cast<int>(vecIds.size()));
        // XSync makes sure the server holds the list before another connection reads it.
        XSync(m_pDisplay, False);
    }

    // Each call opens a new connection to the suite's display, apart from m_pDisplay.
    CX11DesktopWindows Windows() const { return CX11DesktopWindows(QString::fromStdString(s_strDisplay)); }

    static pid_t s_nPid;
    static std::string s_strDisplay;
    Display* m_pDisplay = nullptr;
    Window m_root = 0;
};

pid_t XvfbTest::s_nPid = 0;
std::string XvfbTest::s_strDisplay;

// The Nautilus window has both _NET_WM_NAME and a legacy name, and the UTF-8 title is expected.
// The Dolphin window has only the Latin-1 name, which should come back as the same text in UTF-8.
TEST_F(XvfbTest, ListsClientWindowsWithClassAndTitle) {
    const Window nautilus = MakeWindow("org.gnome.Nautilus", "org.gnome.Nautilus");
    SetNetWmName(nautilus, "share on 10.0.0.2 \xE2\x80\x93 \xE6\x96\x87\xE4\xBB\xB6");
    XStoreName(m_pDisplay, nautilus, "legacy title");
    const Window dolphin = MakeWindow("dolphin", "Dolphin");
    XStoreName(m_pDisplay, dolphin, "Caf\xE9 10.0.0.3 - Dolphin"); // STRING is Latin-1
    const Window untitled = MakeWindow(nullptr, nullptr);
    const Window gone = MakeWindow("nemo", "Nemo");
    MakeWindow("thunar", "Thunar"); // not a client: left out of the list
    XDestroyWindow(m_pDisplay, gone);
    // Results follow this order. The destroyed window is still listed, and the Thunar window made
    // above is left out.
    SetClientList({nautilus, gone, dolphin, untitled});

    CX11DesktopWindows windows = Windows();
    const std::vector<DesktopWindow> vecWindows = windows.ListTopLevelWindows();
    ASSERT_EQ(vecWindows.size(), 4u);
    EXPECT_EQ(vecWindows[0].nId, nautilus);
    EXPECT_EQ(vecWindows[0].strInstance, "org.gnome.Nautilus");
    EXPECT_EQ(vecWindows[0].strTitle,
              QString::fromUtf8("share on 10.0.0.2 \xE2\x80\x93 \xE6\x96\x87\xE4\xBB\xB6"));
    // A window destroyed meanwhile reads as empty instead of ending the process.
    EXPECT_EQ(vecWindows[1].nId, gone);
    EXPECT_TRUE(vecWindows[1].strClass.isEmpty());
    EXPECT_TRUE(vecWindows[1].strTitle.isEmpty());
    EXPECT_EQ(vecWindows[2].strInstance, "dolphin");
    EXPECT_EQ(vecWindows[2].strClass, "Dolphin");
    EXPECT_EQ(vecWindows[2].strTitle, QString::fromUtf8("Caf\xC3\xA9 10.0.0.3 - Dolphin"));
    // A window without a class hint or any name gives empty fields, not an error.
    EXPECT_TRUE(vecWindows[3].strClass.isEmpty());
    EXPECT_TRUE(vecWindows[3].strTitle.isEmpty());
}

// A window exists here, but with no _NET_CLIENT_LIST the result is expected to be empty.
TEST_F(XvfbTest, WithoutClientListNothingIsListed) {
    MakeWindow("nautilus", "Nautilus");
    XSync(m_pDisplay, False);
    CX11DesktopWindows windows = Windows();
    EXPECT_TRUE(windows.ListTopLevelWindows().empty());
}

TEST_F(XvfbTest, CloseSendsNetCloseWindowToTheRoot) {
    const Window target = MakeWindow("nautilus", "Nautilus");
    // Only one client may select SubstructureRedirect on the root. Holding it makes this
    // connection the window manager, so the close request is delivered here.
    XSelectInput(m_pDisplay, m_root, SubstructureRedirectMask);
    XSync(m_pDisplay, False);

    CX11DesktopWindows windows = Windows();
    windows.CloseWindow(target);

    bool bReceived = false;
    XEvent event{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // When no event is queued, the loop polls the connection's fd for up to 100 ms and tries again
    // until 10 s have passed. Events other than ClientMessage are skipped.
    while (!bReceived && std::chrono::steady_clock::now() < deadline) {
        if (!XPending(m_pDisplay)) {
            pollfd pfd{ConnectionNumber(m_pDisplay), POLLIN, 0};
            poll(&pfd, 1, 100);
            continue;
        }
        XNextEvent(m_pDisplay, &event);
        bReceived = event.type == ClientMessage;
    }
    ASSERT_TRUE(bReceived);
    EXPECT_EQ(event.xclient.message_type, Intern("_NET_CLOSE_WINDOW"));
    EXPECT_EQ(event.xclient.window, target);
    EXPECT_EQ(event.xclient.format, 32);
    EXPECT_EQ(event.xclient.data.l[1], 2); // a request on the user's behalf
    XSelectInput(m_pDisplay, m_root, NoEventMask);
}

/// Where a window is on the screen, read as the window manager leaves it: unwrapped, wrapped in a
/// frame (the client inside its parent), or gone.
TEST_F(XvfbTest, WindowPlaceIsTheCornerOnTheScreenAlsoInsideAFrame) {
    // Borders are 0, so the corner needs no border offset.
    const Window bare = XCreateSimpleWindow(m_pDisplay, m_root, 37, 21, 50, 40, 0, 0, 0);
    const Window frame = XCreateSimpleWindow(m_pDisplay, m_root, 146, 78, 60, 50, 0, 0, 0);
    const Window client = XCreateSimpleWindow(m_pDisplay, frame, 3, 5, 50, 40, 0, 0, 0);
    const Window gone = XCreateSimpleWindow(m_pDisplay, m_root, 1, 1, 5, 5, 0, 0, 0);
    XDestroyWindow(m_pDisplay, gone);
    XSync(m_pDisplay, False);

    CX11DesktopWindows windows = Windows();
    EXPECT_EQ(windows.WindowPlace(bare), std::optional<QPoint>(QPoint(37, 21)));
    // The frame sits at (146, 78) and the client at (3, 5) inside it, which gives (149, 83) on the
    // screen.
    EXPECT_EQ(windows.WindowPlace(client), std::optional<QPoint>(QPoint(149, 83)));
    EXPECT_EQ(windows.WindowPlace(gone), std::nullopt);
    // A window that was destroyed, the id 0, and an unreachable display all give no place.
    EXPECT_EQ(windows.WindowPlace(0), std::nullopt);
    CX11DesktopWindows unreachable(QStringLiteral(":4242"));
    EXPECT_EQ(unreachable.WindowPlace(bare), std::nullopt);
}

} // namespace
