#pragma once
// The discovery engine's process-wide state and the operations the application calls.
// There is one engine per process and no engine object: free functions over globals. The
// application starts, searches and stops through engine_control.h; the log is in engine_log.h.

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

/// Where a report came from, beside the record: the worker knows it, the record does not.
struct ReportOrigin {
    std::string strFromIP; ///< the datagram's sender, dotted
    /// Seconds the report holds: a multicast message's CACHE-CONTROL max-age. 0 for a broadcast
    /// reply, which holds until the list is cleared.
    int nMaxAge = 0;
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
/// The same, with the report's origin, which the callback reads through CurrentReportOrigin().
int OnFindDevice(const DeviceRecord* record, int nPort, const ReportOrigin& origin);
/// The origin of the report being handed to the callback on this thread; null outside a dispatch
/// and for a report dispatched without one.
const ReportOrigin* CurrentReportOrigin();
/// Hands one refused record and the reason to g_pfnDropDevice, if set, under g_findDeviceMutex.
int OnDropDevice(const DeviceRecord* record, int nPort, const char* pszReason);

/// Reports handed over or refused since the last SendMessage: whether anything answered at all.
extern std::atomic<unsigned long> g_nReportsSinceSearch;

/// At most this many per-interface workers, on ports 1530 + 20k for k = 0..31.
constexpr int kMaxCommandThreads = 32;
constexpr int kFirstCommandPort = 1530;
constexpr int kCommandPortStep = 20;
