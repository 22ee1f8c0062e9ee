/*
 * Decides, from the raw arguments and the environment, whether the window program starts and how,
 * before any platform plugin is loaded. ParseWindowArguments answers --help and --version with an
 * exit code, ReadStartMode picks the window, the background watcher or quitting, and HasDisplay
 * checks for somewhere to draw; the two message functions give the lines printed when that check
 * or the display itself fails.
 */
#include "app/command_line.h"

#include "roamdock_version.h"

#include <cstring>

namespace {

bool IsSet(const char* pszValue) {
    return pszValue != nullptr && *pszValue != '\0';
}

} // namespace

const char* WindowUsage() {
    return "Usage: roamdock [--background | --quit] [--help] [--version]\n"
           "Lists the Vantro, Orbit5 and Nexla devices on the local network and opens their\n"
           "administration page or their shared storage. Needs a desktop session; roamdock-scan\n"
           "searches from a terminal.\n\n"
           "      --background  watch without a window and notify; a later roamdock shows it\n"
           "      --quit        end the running roamdock, window and watcher alike\n"
           "  -h, --help        show this help and exit\n"
           "      --version     show the version and exit\n";
}

// The first of --help, -h and --version in argument order wins: "roamdock --version --help" prints
// only the version. Every other argument, Qt's own included, is passed over, and then -1 is
// returned.
int ParseWindowArguments(int argc, const char* const argv[], std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            out << WindowUsage();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            out << "roamdock " ROAMDOCK_VERSION "\n";
            return 0;
        }
    }
    return -1;
}

StartMode ReadStartMode(int argc, const char* const argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--background") == 0)
            return StartMode::Background;
        if (std::strcmp(argv[i], "--quit") == 0)
            return StartMode::Quit;
    }
    return StartMode::Window;
}

bool HasDisplay(int argc, const char* const argv[], const char* (*getEnv)(const char*)) {
    // The loop stops one short of argc so argv[i + 1] always exists; a trailing "-platform" with
    // no value counts for nothing, and the environment decides.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 && IsSet(argv[i + 1])) {
            return true;
        }
    }
    return IsSet(getEnv("DISPLAY")) || IsSet(getEnv("WAYLAND_DISPLAY")) || IsSet(getEnv("QT_QPA_PLATFORM"));
}

const char* NoDisplayMessage() {
    return "roamdock: no display; set DISPLAY or WAYLAND_DISPLAY, or use roamdock-scan\n";
}

const char* DisplayFailedMessage() {
    return "roamdock: cannot open the display; check DISPLAY or WAYLAND_DISPLAY, or use roamdock-scan\n";
}
