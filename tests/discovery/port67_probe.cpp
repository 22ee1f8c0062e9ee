// Starts discovery the way the window does (StartDeviceStore, which points the broadcast search at
// the port-67 helper beside this program) and says how it reached port 67 and whether it heard a
// broadcast-only device. Run by test_worker_sockets as an unprivileged user inside a private network.
//
// Prints "port67: held" (this process holds a port-67 socket), "port67: relayed" (the helper holds
// it) or "port67: none", then "found: <id>" for each stored device.
//
// Each argument is one more search, that many seconds after the previous one started, with the
// list cleared before it: "search <n>: helper started" when it had to start a helper, then
// "search <n>: found: <id>" for each device it heard.

#include "discovery/engine.h"
#include "discovery/engine_control.h"
#include "discovery/port67_client.h"
#include "discovery/search_thread.h"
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

/// The search now running, for the helper starts it causes.
int s_nSearch = 1;

/// The window's helper start, told on the output.
int CountedHelperStart(bool& bHeldByServer) {
    std::printf("search %d: helper started\n", s_nSearch);
    std::fflush(stdout);
    return StartPort67Helper(bHeldByServer);
}

/// Searches and waits (at most ten seconds) until a device is stored.
void SearchUntilFound() {
    SendMessage();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CopyDevices(GetDeviceStore()).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

int main(int argc, char** argv) {
    StartDeviceStore(GetDeviceStore());
    // From here on every helper start is a search's own.
    g_pfnStartPort67Relay = CountedHelperStart;
    const bool bHeld = HoldsPort67();
    const bool bReady = GetSearchStatus().bBroadcastReady;
    std::printf("port67: %s\n", bHeld ? "held" : (bReady ? "relayed" : "none"));
    std::fflush(stdout);
    auto searchStart = std::chrono::steady_clock::now();
    if (bReady) {
        SearchUntilFound();
    }
    for (const DeviceRecord& device : CopyDevices(GetDeviceStore())) {
        std::printf("found: %s\n", device.id);
    }
    std::fflush(stdout);
    for (int i = 1; bReady && i < argc; ++i) {
        std::this_thread::sleep_until(searchStart + std::chrono::seconds(std::atoi(argv[i])));
        s_nSearch = i + 1;
        ClearDevices(GetDeviceStore());
        searchStart = std::chrono::steady_clock::now();
        SearchUntilFound();
        for (const DeviceRecord& device : CopyDevices(GetDeviceStore())) {
            std::printf("search %d: found: %s\n", s_nSearch, device.id);
        }
        std::fflush(stdout);
    }
    ExitSearchDevice();
    return 0;
}
