#pragma once
// The broadcast worker: sends the 148-byte search packet to 255.255.255.255:68 and reads the
// devices' 148-byte key=value replies.
//
// Port 67 is held only for a search: from the creation or the latest search until kSearchSeconds
// later, when the receive thread gives it up; the next search takes it again. A DHCP server that
// listens on port 67 of every address is left alone (it would lose its unicast requests to a
// socket sharing the port): the broadcast search is then skipped. A process that may not bind
// port 67 itself searches through the port-67 helper, which relays the query and the replies. A
// helper holds the port PORT67_HOLD_SECONDS from its bind, however often it is asked, so a search
// that would outlast its helper's hold starts a fresh helper first; one that ended its hold is
// replaced at the next search, never at once.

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
    /// Takes port 67 again when its last hold ran out, or through a fresh helper when the relay's
    /// hold would end within this search, keeps it kSearchSeconds from now, and sends the packet out
    /// of every broadcast-capable interface.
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

    /// True when the relay, started at m_relayStartedAt, would end its hold within a search that
    /// starts now.
    bool RelayEndsWithinASearch() const;

    std::atomic<bool> m_bRelay{false};
    /// When the current helper was started (steady clock ticks): no later than its bind, so its age
    /// is never underestimated. Written by creations on either thread.
    std::atomic<std::chrono::steady_clock::rep> m_relayStartedAt{0};
    std::atomic<bool> m_bYieldsToServer{false};
    std::vector<std::string> m_sentInterfaces;
};
