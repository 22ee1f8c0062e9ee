#pragma once
// The discovery engine's process-wide state and the operations the application calls.
// There is one engine per process and no engine object: free functions over globals.

#include "discovery/device_record.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class CSearchDeviceThread;

/// One registered worker: the local address it is bound to (empty for broadcast and multicast).
struct SearchThreadEntry {
    std::string strIP;
    CSearchDeviceThread* pThread;
    /// Port slot k of a per-interface worker (port 1530 + 20k); -1 for the other workers.
    int nSlot = -1;
};

/// A report the engine refused, with the worker's port and the reason; called under
/// g_findDeviceMutex like the found-device callback.
using DropDeviceCallback = int (*)(const DeviceRecord* record, int nPort, const char* pszReason);

// Configuration the application sets before StartSearchDevice.
extern FindDeviceCallback g_pfnFindDevice;
extern bool g_bRefreshInterfaces;
extern bool g_bLogEnable;
extern char g_szLogPath[4096];
/// Optional: told about every refused report (the scanner's --reports shows them).
extern DropDeviceCallback g_pfnDropDevice;

// Touched only from the application thread.
extern std::vector<SearchThreadEntry> g_searchThreads;
/// Port of the lowest free per-interface slot: the next per-interface worker's port.
extern int g_nCommandPort;

/// Serialises every found-device report across all workers.
extern std::mutex g_findDeviceMutex;

/// Hands one record to the registered callback under g_findDeviceMutex.
int OnFindDevice(const DeviceRecord* record, int nPort);
/// Hands one refused record and the reason to g_pfnDropDevice, if set, under g_findDeviceMutex.
int OnDropDevice(const DeviceRecord* record, int nPort, const char* pszReason);

/// Reports handed over or refused since the last SendMessage: whether anything answered at all.
extern std::atomic<unsigned long> g_nReportsSinceSearch;

/// At most this many per-interface workers, on ports 1530 + 20k for k = 0..31.
constexpr int kMaxCommandThreads = 32;
constexpr int kFirstCommandPort = 1530;
constexpr int kCommandPortStep = 20;

/// What the last search could do, for telling a user why the list is empty. Application thread.
struct SearchStatus {
    int nInterfaces = 0;           ///< IPv4 interfaces up, loopback excluded
    bool bBroadcastReady = false;  ///< the broadcast worker holds its port (true when there is none)
    int nBroadcastError = 0;       ///< errno of its failed bind (EACCES: not allowed), 0 when ready
    std::string strBroadcastError; ///< its text, "bind: Permission denied"
    std::vector<std::string> groupJoinErrors; ///< "eth1: set_option: No such device" per failed join
    int nDatagramsSent = 0;                   ///< search datagrams that left in the last SendMessage
    unsigned long nReports = 0;               ///< reports since the last SendMessage
    std::vector<int> commandPorts;            ///< ports of the per-interface workers that hold a socket
};
/// Reads the workers' state and the interfaces now; on the application thread, after SendMessage.
SearchStatus GetSearchStatus();

/// "%s*[%02d::%02d:%02d:%02d]\r\n" line; 1 when a line was produced, 0 otherwise.
int WriteLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
/// "[--%s--]*%s\r\n" line with the microsecond time of day; same result.
int WriteTimeLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

/// Creates and starts the broadcast, multicast and per-interface workers; sends nothing.
void StartSearchDevice();
/// Sends one search through every registered worker.
void SendMessage();
/// Stops every worker; returns once no worker thread is left running a callback.
void ExitSearchDevice();

/// The IPv4 addresses of the interfaces that are up, loopback excluded, in interface order.
void GetLocalIPList(std::vector<std::string>& ipList);
/// One per-interface worker for every local address that has none yet, on the lowest free port
/// slot (at most kMaxCommandThreads); the workers of addresses that are gone end first.
void CreateCommandThreads();
