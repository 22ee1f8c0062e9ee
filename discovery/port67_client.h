#pragma once
// The asking side of roamdock-port67: starts the helper with one end of a socket pair as its
// input and receives the bound port-67 socket it sends back.

/// Where an installed window finds the helper when there is none next to its own binary.
constexpr const char kInstalledPort67Helper[] = "/usr/libexec/roamdock/roamdock-port67";

/// Runs the helper at `pszHelperPath` (argument vector, empty environment) and waits for it.
/// The received descriptor (close-on-exec), or -errno: the helper's own error for its socket
/// steps (EACCES when it lacks the capability), or the error of starting or talking to it.
int ObtainSocketFromHelper(const char* pszHelperPath);

/// The helper next to the running program when there is one, else kInstalledPort67Helper.
const char* Port67HelperPath();
