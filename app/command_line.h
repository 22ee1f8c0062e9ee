#pragma once
// The window's command line and display check, decided before Qt starts so that --help, --version
// and a missing display never open (or abort on) a platform plugin.

#include <ostream>

/// Reads the window's arguments. -1: start the window; otherwise the exit code: 0 after --help
/// (usage on out) or --version (version on out). Arguments Qt knows (-platform, -style, ...) pass.
int ParseWindowArguments(int argc, const char* const argv[], std::ostream& out);

/// How this start runs: the window, the watcher alone (--background), or only ending a running copy
/// (--quit).
enum class StartMode { Window, Background, Quit };
/// The first of --background and --quit decides; neither: the window.
StartMode ReadStartMode(int argc, const char* const argv[]);

/// The window's usage text.
const char* WindowUsage();

/// True when Qt has somewhere to draw: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM set and not
/// empty, or a -platform argument. `getEnv` reads one variable (getenv in the program).
bool HasDisplay(int argc, const char* const argv[], const char* (*getEnv)(const char*));

/// The one line printed when there is no display, newline included.
const char* NoDisplayMessage();
/// The one line printed when the display given cannot be opened, newline included.
const char* DisplayFailedMessage();
