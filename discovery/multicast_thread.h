#pragma once
// The multicast worker and its per-interface kin: both send the 129-byte M-SEARCH to
// 239.143.255.250:1900 and read the SSDP-style answers and announcements.

#include "discovery/local_ip.h"
#include "discovery/search_thread.h"

#include <mutex>
#include <string>
#include <vector>

/// Member of group 239.143.255.250 on its port (1900 as the engine creates it); hears answers
/// to its own search and every device's alive and byebye announcements.
class CSearchDeviceMulticastThread : public CSearchDeviceThread {
public:
    ~CSearchDeviceMulticastThread() override;
    /// Open, join, bind, start the receive thread; on failure retry upwards when bTestCreate.
    void CreateWorkThread() override;
    /// Leave the group, then the base class's exit with its microsecond line.
    void ExitWorkThread() override;
    /// The M-SEARCH to the group; the packet is ignored. Returns 0.
    int SendSearchCommand(const DhcpPacket* pdhcp) override;
    /// Parses, drops every second of a run of identical reports, dispatches the rest.
    void HandleReceiveInfo(const char* data, int nLen, const std::string& strFromIP) override;

    /// Joins the group on every multicast-capable interface (one membership each), or leaves every
    /// membership held; a failure on one interface is logged and the others go on.
    void AlterMulticastGroup(bool bJoin);
    /// Retries creation one port higher, at most 20 times over the worker's whole life.
    void HandleCreateError();
    /// The joins that failed in the latest round, one "interface: error" each.
    std::vector<std::string> GroupJoinErrors();
    /// The interfaces (by index) whose group membership this worker holds now.
    std::vector<unsigned> JoinedInterfaces();

protected:
    /// Sends the M-SEARCH from this worker's socket as the routing table decides; logs a failure.
    int SendMulticastSearch();

private:
    /// Joins the group on `local` through `sock`; false with `strError` when the membership
    /// does not hold.
    static bool JoinOn(boost::asio::ip::udp::socket& sock, const LocalInterface& local,
                       std::string& strError);
    /// Joins the interfaces that appeared since the last round and forgets those that are gone.
    void FollowInterfaces(const std::vector<LocalInterface>& interfaces);
    /// Writes the join line or the error line of one interface and records the outcome.
    void NoteJoin(const LocalInterface& local, bool bJoined, const std::string& strError);

    /// `type` of the record last stored in lastDevice; read and written on the receive thread only.
    int m_nLastType = 0;
    /// Interfaces (by index) whose membership this worker holds, and the latest round's failures;
    /// touched by the application thread's searches and the receive thread's restarts.
    std::mutex m_groupMutex;
    std::vector<unsigned> m_joinedIndexes;
    std::vector<std::string> m_groupErrors;
};

/// One per local IPv4 address: bound to that address and its own port, no group.
class CSearchDeviceMultiCommandThead : public CSearchDeviceMulticastThread {
public:
    ~CSearchDeviceMultiCommandThead() override;
    /// Open, bind strIP (any address when empty) and nPort, start the receive thread; on
    /// failure climb ports through HandleCreateError.
    void CreateWorkThread() override;
    /// Sets bExitSock and closes the socket; its line is in the day-and-time format.
    void ExitWorkThread() override;
    /// The M-SEARCH from this worker's own address, as the routing table decides. Returns 0.
    int SendSearchCommand(const DhcpPacket* pdhcp) override;
};
