#pragma once
// The engine's face towards the application: start, search, shut down, and what the last search
// could do. Defined in engine_control.cpp; called from the application thread only.

#include <string>
#include <vector>

/// What the last search could do, for telling a user why the list is empty. Application thread.
struct SearchStatus {
    int nInterfaces = 0;           ///< IPv4 interfaces up, loopback excluded
    bool bBroadcastReady = false;  ///< the broadcast worker could take its port (true when there is none)
    int nBroadcastError = 0;       ///< errno of its failed bind (EACCES: not allowed), 0 when ready
    std::string strBroadcastError; ///< its text, "bind: Permission denied"
    /// The broadcast search was skipped to leave port 67 to a DHCP server listening on all addresses.
    bool bBroadcastYieldsToServer = false;
    std::vector<std::string> groupJoinErrors;     ///< "eth1: set_option: No such device" per failed join
    int nDatagramsSent = 0;                       ///< search datagrams that left in the last SendMessage
    unsigned long nReports = 0;                   ///< reports since the last SendMessage
    std::vector<int> commandPorts;                ///< ports of the per-interface workers that hold a socket
    std::vector<std::string> broadcastInterfaces; ///< interfaces the last broadcast query left through
    std::vector<std::string> joinedInterfaces;    ///< interfaces whose discovery group membership holds
};
/// Reads the workers' state and the interfaces now; on the application thread, after SendMessage.
SearchStatus GetSearchStatus();

/// Creates and starts the broadcast, multicast and per-interface workers; sends nothing.
void StartSearchDevice();
/// Sends one search through every registered worker.
void SendMessage();
/// Stops every worker; returns once no worker thread is left running a callback.
void ExitSearchDevice();

/// One per-interface worker for every local address that has none yet, on the lowest free port
/// slot (at most kMaxCommandThreads); the workers of addresses that are gone end first.
void CreateCommandThreads();
