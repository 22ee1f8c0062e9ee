#pragma once
// The broadcast worker: sends the 148-byte search packet to 255.255.255.255:68 and reads the
// devices' 148-byte key=value replies.
//
// Port 67 is held only for a search: from the creation or the latest search until kSearchSeconds
// later, when the receive thread gives it up; the next search takes it again. A DHCP server that
// listens on port 67 of every address is left alone (it would lose its unicast requests to a
// socket sharing the port): the broadcast search is then skipped. A process that may not bind
// port 67 itself searches through the port-67 helper, which relays the query and the replies.

#include "discovery/broadcast_parser.h"
#include "discovery/search_thread.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

class CSearchDeviceBroadcastThread : public CSearchDeviceThread {
public:
    /// How long a search holds port 67: the window's countdown.
    static constexpr std::chrono::seconds kSearchSeconds{10};

    ~CSearchDeviceBroadcastThread() override;
    /// Leaves port 67 to a DHCP server on all addresses; otherwise opens with SO_REUSEADDR and
    /// SO_BROADCAST and binds 0.0.0.0:nPort, or, where the process may not bind port 67 itself,
    /// relays through g_pfnStartPort67Relay.
    void CreateWorkThread() override;
    /// Takes port 67 again when its last hold ran out, keeps it kSearchSeconds from now, and sends
    /// the packet out of every broadcast-capable interface.
    int SendSearchCommand(const DhcpPacket* pdhcp) override;
    void HandleReceiveInfo(const char* data, int nLen, const std::string& strFromIP) override;

    /// True when the last creation left port 67 to a DHCP server listening on all addresses.
    bool YieldsToServer() const { return m_bYieldsToServer; }
    /// True while the socket is the helper's relay rather than a port-67 socket of our own.
    bool Relayed() const { return m_bRelay; }
    /// The interfaces the last search's query left through (handed to the helper when relayed).
    /// Application thread, like the search itself.
    std::vector<std::string> SentInterfaces() const { return m_sentInterfaces; }

protected:
    MessageUse UnwrapMessage(const char* pMessage, int nLen, const sockaddr_storage& from, socklen_t nFromLen,
                             ReceivedDatagram& datagram) override;

private:
    /// The socket steps of CreateWorkThread, under the socket lock.
    void OpenPort67(boost::asio::ip::udp::socket& sock);
    /// Hands the query for one interface to the helper; throws boost::system::system_error.
    void SendThroughRelay(const DhcpPacket* pdhcp, unsigned nIndex);

    std::atomic<bool> m_bRelay{false};
    std::atomic<bool> m_bYieldsToServer{false};
    std::vector<std::string> m_sentInterfaces;
};
