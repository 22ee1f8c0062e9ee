#include "discovery/engine.h"
#include "discovery/engine_log.h"

FindDeviceCallback g_pfnFindDevice = nullptr;
bool g_bRefreshInterfaces = false;
bool g_bLogEnable = false;
char g_szLogPath[4096] = {0};
DropDeviceCallback g_pfnDropDevice = nullptr;
std::atomic<unsigned long> g_nReportsSinceSearch{0};

std::vector<SearchThreadEntry> g_searchThreads;
int g_nCommandPort = 1530;

std::mutex g_findDeviceMutex;

int OnDropDevice(const DeviceRecord* record, int nPort, const char* pszReason) {
    ++g_nReportsSinceSearch;
    std::lock_guard<std::mutex> lock(g_findDeviceMutex);
    if (g_pfnDropDevice != nullptr) {
        DeviceRecord device;
        InitDevice(&device);
        AssignDevice(&device, record);
        g_pfnDropDevice(&device, nPort, pszReason);
    }
    return 0;
}

namespace {

/// Per thread: a callback that reports on to another dispatch thread never sees a stale origin.
thread_local const ReportOrigin* t_pReportOrigin = nullptr;

} // namespace

const ReportOrigin* CurrentReportOrigin() {
    return t_pReportOrigin;
}

int OnFindDevice(const DeviceRecord* record, int nPort, const ReportOrigin& origin) {
    struct OriginScope {
        explicit OriginScope(const ReportOrigin* pOrigin) { t_pReportOrigin = pOrigin; }
        ~OriginScope() { t_pReportOrigin = nullptr; }
    } scope(&origin);
    return OnFindDevice(record, nPort);
}

int OnFindDevice(const DeviceRecord* record, int nPort) {
    ++g_nReportsSinceSearch;
    WriteLog("Handle %d : Search %d Thread Find Device and wait for mutex  ", nPort, nPort);
    std::lock_guard<std::mutex> lock(g_findDeviceMutex);
    WriteLog("Handle %d : Search %d Thread Find Device have Mutex  ", nPort, nPort);
    // AssignDevice keeps every text terminated, whatever the worker handed over.
    DeviceRecord device;
    InitDevice(&device);
    AssignDevice(&device, record);
    WriteLog("Handle %d : Search %d Thread Find Device ID : %s, IP : %s  ", nPort, nPort, device.id,
             device.ip);
    // The application registers its callback before starting; without one there is nobody to tell.
    if (g_pfnFindDevice != nullptr) {
        g_pfnFindDevice(&device, nPort);
    }
    WriteLog("Handle %d : Search %d Thread Find Device Success Handle  ", nPort, nPort);
    return 0;
}
