#pragma once
// The engine's side of roamdock-port67: starts the helper with one end of a socket pair as its
// input and keeps the other end, over which the search query goes out and the replies come back
// (discovery/port67_relay.h). The engine never holds a port-67 socket it did not bind itself.

/// Where an installed program finds the helper when there is none next to its own binary.
constexpr const char kInstalledPort67Helper[] = "/usr/libexec/roamdock/roamdock-port67";

/// Runs the helper at `pszHelperPath` (argument vector, empty environment) and waits for its first
/// message. The engine's end of the pair (close-on-exec) once the helper holds port 67; else
/// -errno: the helper's own error (EACCES when it lacks the capability), -EADDRINUSE with
/// `bHeldByServer` set when it left the port to a DHCP server, or the error of starting it.
/// The helper is reaped when it ends, which it does once the returned end is closed.
int StartPort67Relay(const char* pszHelperPath, bool& bHeldByServer);

/// The helper next to the running program when there is one, else kInstalledPort67Helper.
const char* Port67HelperPath();

/// StartPort67Relay with the helper at Port67HelperPath(): what the window and the scanner set as
/// g_pfnStartPort67Relay.
int StartPort67Helper(bool& bHeldByServer);
