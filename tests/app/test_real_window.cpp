// The real window on an X display: the headless demo (Xvfb inside a private network with simulated
// devices, the window run as an unprivileged user) is run, and its screenshot is compared with what
// the layout says: the cut top corners, the background picture, the list's border and rows, the
// status line's count of devices, the title text, and the devices listed. Driven by xdotool (with openbox,
// without a window manager, and under weston): keys, a second start, the first drag of the title
// and the first row menu.

#include "tests/support/demo_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// Where the demo places the window on the virtual screen.
constexpr int kLeft = 16;
constexpr int kTop = 16;
constexpr int kWidth = 328;
constexpr int kHeight = 245;
constexpr QRgb kListBorder = 0xFF7E9DB9; // "126,157,185"

struct WindowCase {
    const char* pszName;
    const char* pszLocale;
};

class RealWindowTest : public ::testing::TestWithParam<WindowCase> {
protected:
    void SetUp() override {
        const std::string strWhy = DemoUnavailable({"Xvfb"});
        if (!strWhy.empty())
            GTEST_SKIP() << strWhy;
        ASSERT_TRUE(m_work.isValid());
        QProcess demo;
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(QStringLiteral(ROAMDOCK_SOURCE_DIR "/scripts/demo-network.sh"),
                   QStringList{QStringLiteral("--build"), QStringLiteral(ROAMDOCK_BUILD_DIR),
                               QStringLiteral("--shot"), ShotPath(), QStringLiteral("--locale"),
                               QString::fromLatin1(GetParam().pszLocale)} +
                       kQuickSearch);
        ASSERT_TRUE(demo.waitForFinished(120000)) << "the demo did not end";
        m_strOutput = QString::fromLocal8Bit(demo.readAll());
        ASSERT_EQ(demo.exitCode(), 0) << m_strOutput.toStdString();
        ASSERT_TRUE(m_shot.load(ShotPath())) << m_strOutput.toStdString();
        m_shot = m_shot.convertToFormat(QImage::Format_RGB32);
        ASSERT_TRUE(m_skin.load(
            QStringLiteral(ROAMDOCK_SOURCE_DIR "/resources/images/SearchDevice_BlackGround.png")));
        m_skin = m_skin.convertToFormat(QImage::Format_RGB32);
    }

    QString ShotPath() const { return m_work.filePath(QStringLiteral("shot.png")); }
    /// A pixel of the window, in window coordinates.
    QRgb At(int x, int y) const { return m_shot.pixel(kLeft + x, kTop + y); }
    QRgb Screen() const { return m_shot.pixel(2, 2); }

    QTemporaryDir m_work;
    QString m_strOutput;
    QImage m_shot;
    QImage m_skin;
};

TEST_P(RealWindowTest, ListsTheAcceptedDevicesInTheWindowThatTheLayoutDescribes) {
    EXPECT_TRUE(m_strOutput.contains(QStringLiteral("window \"Vantro Roamdock\" at %1,%2, %3x%4")
                                         .arg(kLeft)
                                         .arg(kTop)
                                         .arg(kWidth)
                                         .arg(kHeight)))
        << m_strOutput.toStdString();
    EXPECT_TRUE(m_strOutput.contains(QStringLiteral("3 device(s) listed"))) << m_strOutput.toStdString();
    for (const char* pszListed :
         {"Office-Roamdock      10.0.0.21        RD-300", "Travel-Box           10.0.0.22        OB-5",
          "nexla-pocket         10.0.0.23        NX-1"})
        EXPECT_TRUE(m_strOutput.contains(QString::fromLatin1(pszListed))) << pszListed;
    EXPECT_FALSE(m_strOutput.contains(QStringLiteral("10.0.0.24"))) << "its vendor is not accepted";

    // The top corners are cut along the key pixels of the region bitmap (5, 3, 2, 1 per row).
    const int kCut[] = {5, 3, 2, 1};
    for (int y = 0; y < 4; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(At(kCut[y] - 1, y), Screen()) << "left corner, last cut pixel";
        EXPECT_NE(At(kCut[y], y), Screen()) << "left corner, first window pixel";
        EXPECT_EQ(At(kWidth - kCut[y], y), Screen()) << "right corner";
        EXPECT_NE(At(kWidth - kCut[y] - 1, y), Screen()) << "right corner";
    }
    EXPECT_NE(At(0, 4), Screen()) << "below the corners the window is whole";
    EXPECT_NE(At(0, kHeight - 1), Screen());
    EXPECT_NE(At(kWidth - 1, kHeight - 1), Screen());
    EXPECT_EQ(m_shot.pixel(kLeft + kWidth, kTop + 100), Screen()) << "the window is 328 pixels wide";

    // The background picture where no control covers it.
    for (const QPoint& pt : {QPoint(3, 100), QPoint(320, 120), QPoint(5, 240), QPoint(5, 200)})
        EXPECT_EQ(At(pt.x(), pt.y()), m_skin.pixel(pt)) << pt.x() << "," << pt.y();

    // The status line at (10, 194), 280 x 15, keeps saying how many devices were found, in the
    // layout's light text colour over its brush, where the background picture was.
    int nText = 0;
    int nCovered = 0;
    for (int y = 195; y < 209; ++y) {
        for (int x = 11; x < 289; ++x) {
            nText += qRed(At(x, y)) > 200 && qGreen(At(x, y)) > 200 && qBlue(At(x, y)) > 200;
            nCovered += At(x, y) != m_skin.pixel(x, y);
        }
    }
    EXPECT_GT(nText, 10) << "light text pixels";
    EXPECT_GT(nCovered, 1000) << "the line is shown";

    // The device list at (10, 50), 308 x 141: a one-pixel border, white below its rows.
    EXPECT_EQ(At(10, 120), kListBorder);
    EXPECT_EQ(At(317, 120), kListBorder);
    EXPECT_EQ(At(150, 190), kListBorder);
    EXPECT_EQ(At(150, 180), qRgb(255, 255, 255));

    // The title is drawn in its light text colour inside (30, 4, 270 x 25).
    int nLight = 0;
    for (int y = 4; y < 29; ++y) {
        for (int x = 30; x < 300; ++x)
            nLight += qRed(At(x, y)) > 200 && qGreen(At(x, y)) > 200 && qBlue(At(x, y)) > 200;
    }
    EXPECT_GT(nLight, 100);
}

/// The real window under a window manager (openbox), driven by xdotool: a click on the first row and
/// Enter open that device's page through the desktop's URL handler, and the window stays.
TEST(RealWindowKeysTest, EnterOnASelectedRowOpensItAndTheWindowStays) {
    const std::string strWhy = DemoUnavailable({"Xvfb", "xdotool", "openbox", "xprop"});
    if (!strWhy.empty())
        GTEST_SKIP() << strWhy;
    const QString strOutput =
        RunDemo(QStringList{QStringLiteral("--keys"), QStringLiteral("--wm")} + kQuickSearch, 120000);
    // The first row's device, whichever answered last.
    EXPECT_TRUE(
        strOutput.contains(QRegularExpression(QStringLiteral("\nopened: http://10\\.0\\.0\\.2[123]\n"))))
        << strOutput.toStdString();
    EXPECT_TRUE(strOutput.contains(QStringLiteral("window still shown after Enter")))
        << strOutput.toStdString();
}

/// Under openbox a click at the top left corner of the close button's 24 x 24 target, six pixels
/// left of and above its 11-pixel picture, ends the window.
TEST(RealWindowCloseTest, AClickAtTheCornerOfTheCloseButtonsTargetEndsTheWindow) {
    const std::string strWhy = DemoUnavailable({"Xvfb", "xdotool", "openbox", "xprop", "xwininfo"});
    if (!strWhy.empty())
        GTEST_SKIP() << strWhy;
    const QString strOutput =
        RunDemo(QStringList{QStringLiteral("--close"), QStringLiteral("--wm")} + kQuickSearch, 120000);
    // The picture stands at (300, 10), 11 x 11, as the layout places it.
    EXPECT_TRUE(strOutput.contains(QStringLiteral("close target 24x24, its corner at 294,4 of the window")))
        << strOutput.toStdString();
    EXPECT_TRUE(strOutput.contains(QStringLiteral("window closed by the click"))) << strOutput.toStdString();
    EXPECT_FALSE(strOutput.contains(QStringLiteral("window not closed"))) << strOutput.toStdString();
}

/// Under openbox a window minimised with xdotool comes back when the program is started again.
TEST(RealWindowRestoreTest, ASecondStartBringsAMinimisedWindowBack) {
    const std::string strWhy = DemoUnavailable({"Xvfb", "xdotool", "openbox", "xprop"});
    if (!strWhy.empty())
        GTEST_SKIP() << strWhy;
    const QString strOutput =
        RunDemo(QStringList{QStringLiteral("--restore"), QStringLiteral("--wm")} + kQuickSearch, 120000);
    EXPECT_TRUE(strOutput.contains(QStringLiteral("minimised; start again"))) << strOutput.toStdString();
    EXPECT_TRUE(strOutput.contains(QStringLiteral("restored by the second start")))
        << strOutput.toStdString();
}

/// Qt's wayland platform plugin is installed.
bool HasQtWaylandPlatform() {
    for (const QString& strDir : QCoreApplication::libraryPaths()) {
        if (QFile::exists(strDir + QStringLiteral("/platforms/libqwayland-generic.so")))
            return true;
    }
    return false;
}

/// Weston can run inside an X display (its x11 backend).
bool HasWestonX11Backend() {
    for (const char* pszLibDir :
         {"/usr/lib", "/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64"}) {
        const QDir libDir(QString::fromLatin1(pszLibDir));
        for (const QString& strSub : libDir.entryList({QStringLiteral("libweston-*")}, QDir::Dirs)) {
            if (QFile::exists(libDir.filePath(strSub + QStringLiteral("/x11-backend.so"))))
                return true;
        }
    }
    return false;
}

/// Why the demo cannot run under weston here (empty: it can); `bInsideX`: weston runs inside Xvfb.
std::string WestonUnavailable(bool bInsideX) {
    std::string strWhy = DemoUnavailable({"weston", "weston-screenshooter"});
    if (strWhy.empty() && !HasQtWaylandPlatform())
        strWhy = "Qt's wayland platform plugin (qt6-wayland) is not installed";
    if (strWhy.empty() && bInsideX && !HasWestonX11Backend())
        strWhy = "weston's x11 backend is not installed";
    return strWhy;
}

/// Where the window runs: X with or without a window manager (a system move needs one on X11,
/// without one the window moves itself), or weston, where the compositor's move is the only one.
enum class DisplayKind { Openbox, BareX, Weston };

struct DisplayCase {
    const char* pszName;
    DisplayKind display;
};

const DisplayCase kDragDisplayCases[] = {
    {"WithOpenbox", DisplayKind::Openbox},
    {"WithoutWindowManager", DisplayKind::BareX},
    {"Weston", DisplayKind::Weston},
};

/// A few pixels either way: where the pointer ends and where the window is read are whole pixels.
constexpr int kPointerTolerance = 3;

/// The demo in a pointer mode.
class RealWindowPointerTest : public ::testing::Test {
protected:
    /// Runs the demo in `pszMode` on `display`; skips the test where it cannot run.
    void RunPointerDemo(const char* pszMode, DisplayKind display) {
        std::string strWhy = DemoUnavailable({"Xvfb", "xdotool", "xwininfo"});
        if (strWhy.empty() && display == DisplayKind::Openbox)
            strWhy = DemoUnavailable({"openbox", "xprop"});
        if (strWhy.empty() && display == DisplayKind::Weston)
            strWhy = WestonUnavailable(true);
        if (!strWhy.empty())
            GTEST_SKIP() << strWhy;
        QStringList args{QString::fromLatin1(pszMode)};
        if (display == DisplayKind::Openbox)
            args << QStringLiteral("--wm");
        if (display == DisplayKind::Weston)
            args << QStringLiteral("--wayland");
        m_strOutput = RunDemo(args + kQuickSearch, 120000);
    }

    /// The numbers a line of the output carries, as `pattern` captures them; empty when no line matches.
    std::vector<int> Numbers(const QString& strPattern) const {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("(?m)^") + strPattern + QStringLiteral("$")).match(m_strOutput);
        std::vector<int> numbers;
        for (int i = 1; match.hasMatch() && i <= match.lastCapturedIndex(); ++i)
            numbers.push_back(match.captured(i).toInt());
        return numbers;
    }

    QString m_strOutput;
};

/// The first drag of the title after start moves the window by exactly the pointer's way, as the
/// display server places it and as the window itself believes. Under weston, whose own resize
/// follows, the window also keeps its size: its size hints say minimum = maximum, and a compositor
/// that resizes it all the same sees it return to that size.
class RealWindowDragTest : public RealWindowPointerTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(RealWindowDragTest, FirstDragOfTheTitleMovesTheWindowByThePointersOffset) {
    RunPointerDemo("--drag", GetParam().display);
    if (IsSkipped())
        return;
    const std::string strOutput = m_strOutput.toStdString();
    const std::vector<int> moved =
        Numbers(QStringLiteral("demo-network: the window went from (-?\\d+),(-?\\d+) to (-?\\d+),(-?\\d+); "
                               "the pointer moved by (-?\\d+),(-?\\d+)"));
    ASSERT_EQ(moved.size(), 6u) << strOutput;
    const QPoint ptBefore(moved[0], moved[1]);
    const QPoint ptAfter(moved[2], moved[3]);
    const QPoint ptPointerWay(moved[4], moved[5]);
    ASSERT_NE(ptPointerWay, QPoint(0, 0));
    EXPECT_NEAR(ptAfter.x(), ptBefore.x() + ptPointerWay.x(), kPointerTolerance) << strOutput;
    EXPECT_NEAR(ptAfter.y(), ptBefore.y() + ptPointerWay.y(), kPointerTolerance) << strOutput;
    if (GetParam().display != DisplayKind::Weston) {
        const std::vector<int> reported =
            Numbers(QStringLiteral("window reports itself at (-?\\d+),(-?\\d+)"));
        ASSERT_EQ(reported.size(), 2u) << strOutput;
        EXPECT_NEAR(reported[0], ptAfter.x(), kPointerTolerance) << "the window's own idea of its place";
        EXPECT_NEAR(reported[1], ptAfter.y(), kPointerTolerance) << "the window's own idea of its place";
        return;
    }
    // The compositor's pictures: the whole window before, after the drag and after the resize.
    for (const char* pszWhen : {"", " after the drag", " after the resize"}) {
        const std::vector<int> shown = Numbers(QStringLiteral("window on the screen at (-?\\d+),(-?\\d+), "
                                                              "(\\d+)x(\\d+)") +
                                               QString::fromLatin1(pszWhen));
        ASSERT_EQ(shown.size(), 4u) << pszWhen << "\n" << strOutput;
        EXPECT_EQ(QSize(shown[2], shown[3]), QSize(kWidth, kHeight)) << pszWhen << "\n" << strOutput;
    }
    const std::vector<int> size = Numbers(
        QStringLiteral("window size (\\d+)x(\\d+), resized (\\d+) time\\(s\\) after the first search; "
                       "size hints min (\\d+)x(\\d+), max (\\d+)x(\\d+)"));
    ASSERT_EQ(size.size(), 7u) << strOutput;
    EXPECT_EQ(QSize(size[0], size[1]), QSize(kWidth, kHeight)) << strOutput;
    // How often the compositor resized the window on the way (weston 14 does, 10 does not) says
    // nothing; the window must be back at its size, above and in the compositor's picture.
    EXPECT_EQ(QSize(size[3], size[4]), QSize(kWidth, kHeight)) << "minimum size";
    EXPECT_EQ(QSize(size[5], size[6]), QSize(kWidth, kHeight)) << "maximum size";
}

/// How the first menu after start is asked for on the first row: a right-click, or a click and
/// the Menu key.
struct MenuCase {
    const char* pszName;
    DisplayKind display;
    bool bMenuKey;
};

const MenuCase kMenuCases[] = {
    {"RightClickWithOpenbox", DisplayKind::Openbox, false},
    {"RightClickWithoutWindowManager", DisplayKind::BareX, false},
    {"RightClickWeston", DisplayKind::Weston, false},
    {"MenuKeyWithOpenbox", DisplayKind::Openbox, true},
    {"MenuKeyWithoutWindowManager", DisplayKind::BareX, true},
    {"MenuKeyWeston", DisplayKind::Weston, true},
};

/// The first row menu after start opens where the user looks: a right-click's with its corner at
/// the pointer (the demo's screen is large enough for the whole menu there), the Menu key's on the
/// selected row, inside the window wherever the window manager or compositor put it.
class RealWindowMenuTest : public RealWindowPointerTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(RealWindowMenuTest, FirstRowMenuOpensAtTheRow) {
    RunPointerDemo(GetParam().bMenuKey ? "--menu-key" : "--menu", GetParam().display);
    if (IsSkipped())
        return;
    const std::string strOutput = m_strOutput.toStdString();
    const std::vector<int> pointer = Numbers(QStringLiteral("demo-network: the pointer is at (\\d+),(\\d+)"));
    ASSERT_EQ(pointer.size(), 2u) << strOutput;
    ASSERT_EQ(Numbers(QStringLiteral("menu shown at (-?\\d+),(-?\\d+), (\\d+)x(\\d+): Log In \\|.*")).size(),
              4u)
        << "the row's menu, which starts with Log In\n"
        << strOutput;
    // The program places a popup itself on X; on Wayland the compositor does, and its picture tells.
    const std::vector<int> menu =
        GetParam().display == DisplayKind::Weston
            ? Numbers(QStringLiteral("menu on the screen at (-?\\d+),(-?\\d+), (\\d+)x(\\d+)"))
            : Numbers(QStringLiteral("menu shown at (-?\\d+),(-?\\d+), (\\d+)x(\\d+): .*"));
    ASSERT_EQ(menu.size(), 4u) << strOutput;
    if (!GetParam().bMenuKey) {
        EXPECT_NEAR(menu[0], pointer[0], kPointerTolerance) << strOutput;
        EXPECT_NEAR(menu[1], pointer[1], kPointerTolerance) << strOutput;
        return;
    }
    // The pointer rests on the middle of the selected row, inside the window.
    constexpr int kRowHeight = 16;
    EXPECT_NEAR(menu[1], pointer[1], kRowHeight) << "on the selected row\n" << strOutput;
    EXPECT_GE(menu[0], pointer[0] - kWidth) << "inside the window\n" << strOutput;
    EXPECT_LE(menu[0], pointer[0]) << "inside the window\n" << strOutput;
}

INSTANTIATE_TEST_SUITE_P(Displays, RealWindowDragTest, ::testing::ValuesIn(kDragDisplayCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });
INSTANTIATE_TEST_SUITE_P(Ways, RealWindowMenuTest, ::testing::ValuesIn(kMenuCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.pszName); });

/// The same demo under a headless weston with Qt's wayland platform, where a window mask shapes
/// only the input: the cut corners must show the desktop because the window paints them
/// transparent. The compositor places the window, so it is found by its pixels on the desktop.
class WaylandWindowTest : public ::testing::Test {
protected:
    static constexpr QRgb kDesktop = 0xFF00FF00; // the demo's weston background

    void SetUp() override {
        const std::string strWhy = WestonUnavailable(false);
        if (!strWhy.empty())
            GTEST_SKIP() << strWhy;
        ASSERT_TRUE(m_work.isValid());
        const QString strShot = m_work.filePath(QStringLiteral("shot.png"));
        QProcess demo;
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(QStringLiteral(ROAMDOCK_SOURCE_DIR "/scripts/demo-network.sh"),
                   QStringList{QStringLiteral("--build"), QStringLiteral(ROAMDOCK_BUILD_DIR),
                               QStringLiteral("--shot"), strShot, QStringLiteral("--wayland")} +
                       kQuickSearch);
        ASSERT_TRUE(demo.waitForFinished(120000)) << "the demo did not end";
        m_strOutput = QString::fromLocal8Bit(demo.readAll());
        ASSERT_EQ(demo.exitCode(), 0) << m_strOutput.toStdString();
        ASSERT_TRUE(m_shot.load(strShot)) << m_strOutput.toStdString();
        m_shot = m_shot.convertToFormat(QImage::Format_RGB32);
        // The window: the bounding box of everything that is not the desktop.
        for (int y = 0; y < m_shot.height(); ++y) {
            for (int x = 0; x < m_shot.width(); ++x) {
                if (m_shot.pixel(x, y) != kDesktop)
                    m_rcWindow |= QRect(x, y, 1, 1);
            }
        }
    }

    /// A pixel of the window, in window coordinates.
    QRgb At(int x, int y) const { return m_shot.pixel(m_rcWindow.left() + x, m_rcWindow.top() + y); }

    QTemporaryDir m_work;
    QString m_strOutput;
    QImage m_shot;
    QRect m_rcWindow;
};

TEST_F(WaylandWindowTest, CutCornersShowTheDesktopBehind) {
    EXPECT_TRUE(m_strOutput.contains(QStringLiteral("3 device(s) listed"))) << m_strOutput.toStdString();
    ASSERT_EQ(m_rcWindow.size(), QSize(kWidth, kHeight)) << "the window alone stands on the desktop";
    int nDesktopInside = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            nDesktopInside += At(x, y) == kDesktop;
    }
    EXPECT_EQ(nDesktopInside, 22) << "exactly the cut pixels show the desktop";
    const int kCut[] = {5, 3, 2, 1};
    for (int y = 0; y < 4; ++y) {
        SCOPED_TRACE(y);
        for (int x = 0; x < kCut[y]; ++x) {
            EXPECT_EQ(At(x, y), kDesktop) << "left corner " << x;
            EXPECT_EQ(At(kWidth - 1 - x, y), kDesktop) << "right corner " << x;
        }
        EXPECT_NE(At(kCut[y], y), kDesktop) << "left corner, first window pixel";
        EXPECT_NE(At(kWidth - 1 - kCut[y], y), kDesktop) << "right corner, first window pixel";
    }
    // Not black squares: the pixels next to the cut are the picture's, not a cleared surface.
    EXPECT_NE(At(0, 4), qRgb(0, 0, 0));
    EXPECT_EQ(At(10, 120), kListBorder);
}

const WindowCase kWindowCases[] = {
    {"English", "en_US.UTF-8"},
    {"SimplifiedChinese", "zh_CN.UTF-8"},
};

INSTANTIATE_TEST_SUITE_P(Languages, RealWindowTest, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

} // namespace
