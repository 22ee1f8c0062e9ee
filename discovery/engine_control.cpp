// The engine's face towards the application: start, search, shut down. Free functions over the
// process-wide state; the registry and g_nCommandPort are touched only from the application thread.

#include "discovery/engine_control.h"

#include "discovery/broadcast_thread.h"
#include "discovery/engine.h"
#include "discovery/engine_log.h"
#include "discovery/local_ip.h"
#include "discovery/multicast_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr int kBroadcastPort = 67;
constexpr int kMulticastPort = 1900;
/// How long the search waits for the thread of a worker whose address is gone.
constexpr std::chrono::seconds kRetireWait(2);

/// Workers whose address went away but whose thread did not end in time: stopped, never freed.
std::vector<CSearchDeviceThread*> g_retiredThreads;
/// How long ExitSearchDevice waits, over all workers, for their receive threads to end. A thread
/// can only be held up by a callback that does not return.
constexpr std::chrono::seconds kExitWait(5);

bool HasWorkerFor(const std::string& strIP) {
    for (const SearchThreadEntry& entry : g_searchThreads) {
        if (entry.strIP == strIP) {
            return true;
        }
    }
    return false;
}

/// The lowest port slot no registered worker holds, or -1 when all are taken.
int FreeCommandSlot() {
    for (int nSlot = 0; nSlot < kMaxCommandThreads; ++nSlot) {
        const bool bTaken =
            std::any_of(g_searchThreads.begin(), g_searchThreads.end(),
                        [nSlot](const SearchThreadEntry& entry) { return entry.nSlot == nSlot; });
        if (!bTaken) {
            return nSlot;
        }
    }
    return -1;
}

/// Ends the per-interface workers whose address is no longer in `ipList`, freeing their slots.
void RetireGoneWorkers(const std::vector<std::string>& ipList) {
    for (auto it = g_searchThreads.begin(); it != g_searchThreads.end();) {
        if (it->nSlot < 0 || std::find(ipList.begin(), ipList.end(), it->strIP) != ipList.end()) {
            ++it;
            continue;
        }
        CSearchDeviceThread* pThread = it->pThread;
        WriteLog("SendThread %d : Local IP %s is gone, ending its worker  ", pThread->Port(),
                 it->strIP.c_str());
        pThread->ExitWorkThread();
        if (pThread->WaitForThreadExit(kRetireWait)) {
            delete pThread;
        } else {
            g_retiredThreads.push_back(pThread);
        }
        it = g_searchThreads.erase(it);
    }
}

} // namespace

void CreateCommandThreads() {
    std::vector<std::string> ipList;
    // A list that could not be read says nothing about which addresses are gone.
    if (GetLocalIPList(ipList)) {
        RetireGoneWorkers(ipList);
    }
    for (const std::string& strIP : ipList) {
        if (HasWorkerFor(strIP)) {
            continue;
        }
        const int nSlot = FreeCommandSlot();
        if (nSlot < 0) {
            WriteLog("Get Current Local IP, IP = %s gets no worker: all %d per-interface ports are in use  ",
                     strIP.c_str(), kMaxCommandThreads);
            continue;
        }
        auto* pThread = new CSearchDeviceMultiCommandThead();
        pThread->InitWorkThread(strIP.c_str(), kFirstCommandPort + kCommandPortStep * nSlot, true);
        // Registered even when no port could be opened: later searches log its send error.
        g_searchThreads.push_back(SearchThreadEntry{strIP, pThread, nSlot});
    }
    const int nNextSlot = FreeCommandSlot();
    g_nCommandPort = kFirstCommandPort + kCommandPortStep * (nNextSlot < 0 ? kMaxCommandThreads : nNextSlot);
}

void StartSearchDevice() {
    auto* pBroadcast = new CSearchDeviceBroadcastThread();
    pBroadcast->InitWorkThread(nullptr, kBroadcastPort, false);
    g_searchThreads.push_back(SearchThreadEntry{std::string(), pBroadcast});

    auto* pMulticast = new CSearchDeviceMulticastThread();
    pMulticast->InitWorkThread(nullptr, kMulticastPort, false);
    g_searchThreads.push_back(SearchThreadEntry{std::string(), pMulticast});

    CreateCommandThreads();
}

void SendMessage() {
    WriteLog("SendMessage : pdhcp is NULL ");
    g_nReportsSinceSearch = 0;
    DhcpPacket dhcp;
    InitSearchCommand(&dhcp);
    if (g_bRefreshInterfaces) {
        CreateCommandThreads();
    }
    for (const SearchThreadEntry& entry : g_searchThreads) {
        // A port taken at start may be free now: no worker stays deaf for the whole run.
        entry.pThread->RecreateIfDead();
        entry.pThread->ResetLastDevice();
        entry.pThread->SendSearchCommand(&dhcp);
    }
}

void ExitSearchDevice() {
    for (const SearchThreadEntry& entry : g_searchThreads) {
        entry.pThread->ExitWorkThread();
    }
    // Closing wakes every receive; wait until no worker thread can still run a callback, so the
    // application may tear down what its callback uses.
    const auto deadline = std::chrono::steady_clock::now() + kExitWait;
    for (const SearchThreadEntry& entry : g_searchThreads) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        entry.pThread->WaitForThreadExit(std::max(remaining, std::chrono::milliseconds(0)));
    }

    if (g_bLogEnable && g_szLogPath[0] != '\0') {
        AppendLogFileLine(g_szLogPath, "------Exit Log System-------\r\n");
    }
}

SearchStatus GetSearchStatus() {
    SearchStatus status;
    // Ready unless a broadcast worker exists and could not open its socket.
    status.bBroadcastReady = true;
    std::string strError;
    const std::vector<LocalInterface> interfaces = DistinctInterfaces(GetLocalInterfaces(strError), 0);
    status.nInterfaces = static_cast<int>(interfaces.size());
    for (const SearchThreadEntry& entry : g_searchThreads) {
        CSearchDeviceThread* pThread = entry.pThread;
        status.nDatagramsSent += pThread->SentInLastSearch();
        if (entry.nSlot >= 0) {
            if (pThread->HasSocket()) {
                status.commandPorts.push_back(pThread->Port());
            }
        } else if (auto* pBroadcast = dynamic_cast<CSearchDeviceBroadcastThread*>(pThread)) {
            // Its port is held only while a search runs: ready is whether it could be taken.
            status.bBroadcastReady = pBroadcast->CreateErrorText().empty();
            status.bBroadcastYieldsToServer = pBroadcast->YieldsToServer();
            status.nBroadcastError = pBroadcast->CreateErrorCode();
            status.strBroadcastError = pBroadcast->CreateErrorText();
            status.broadcastInterfaces = pBroadcast->SentInterfaces();
        } else if (auto* pMulticast = dynamic_cast<CSearchDeviceMulticastThread*>(pThread)) {
            const std::vector<std::string> errors = pMulticast->GroupJoinErrors();
            status.groupJoinErrors.insert(status.groupJoinErrors.end(), errors.begin(), errors.end());
            for (unsigned nIndex : pMulticast->JoinedInterfaces()) {
                for (const LocalInterface& local : interfaces) {
                    if (local.nIndex == nIndex) {
                        status.joinedInterfaces.push_back(local.strName);
                    }
                }
            }
        }
    }
    status.nReports = g_nReportsSinceSearch;
    return status;
}
