// Starts discovery the way the window does (StartDeviceStore, which points the broadcast search at
// the port-67 helper beside this program) and says how it reached port 67 and whether it heard a
// broadcast-only device. Run by test_worker_sockets as an unprivileged user inside a private network.
//
// Prints "port67: held" (this process holds a port-67 socket), "port67: relayed" (the helper holds
// it) or "port67: none", then "found: <id>" for each stored device.

#include "discovery/engine.h"
#include "discovery/engine_control.h"
#include "store/device_store.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

/// True when one of this process's descriptors is a socket bound to UDP port 67.
bool HoldsPort67() {
    DIR* pDir = opendir("/proc/self/fd");
    if (pDir == nullptr) {
        return false;
    }
    bool bFound = false;
    while (dirent* pEntry = readdir(pDir)) {
        const int nFd = std::atoi(pEntry->d_name);
        sockaddr_in address{};
        socklen_t nLength = sizeof(address);
        if (nFd > 2 && getsockname(nFd, reinterpret_cast<sockaddr*>(&address), &nLength) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == 67) {
            bFound = true;
        }
    }
    closedir(pDir);
    return bFound;
}

} // namespace

int main() {
    StartDeviceStore(GetDeviceStore());
    const bool bHeld = HoldsPort67();
    const bool bReady = GetSearchStatus().bBroadcastReady;
    std::printf("port67: %s\n", bHeld ? "held" : (bReady ? "relayed" : "none"));
    std::fflush(stdout);
    if (bReady) {
        SendMessage();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (CopyDevices(GetDeviceStore()).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    for (const DeviceRecord& device : CopyDevices(GetDeviceStore())) {
        std::printf("found: %s\n", device.id);
    }
    std::fflush(stdout);
    ExitSearchDevice();
    return 0;
}
