#pragma once
// The broadcast worker: sends the 148-byte search packet to 255.255.255.255:68 and reads the
// devices' 148-byte key=value replies.

#include "discovery/broadcast_parser.h"
#include "discovery/search_thread.h"

#include <string>

class CSearchDeviceBroadcastThread : public CSearchDeviceThread {
public:
    ~CSearchDeviceBroadcastThread() override;
    /// Open with SO_REUSEADDR and SO_BROADCAST, bind 0.0.0.0:nPort; where the process may not bind
    /// port 67 itself, the socket comes from g_pfnObtainPort67Socket instead.
    void CreateWorkThread() override;
    int SendSearchCommand(const DhcpPacket* pdhcp) override;
    void HandleReceiveInfo(const char* data, int nLen, const std::string& strFromIP) override;

private:
    /// Replaces `sock` by the helper's socket and clears `ec`; leaves both when none comes.
    void TakeSocketFromHelper(boost::asio::ip::udp::socket& sock, boost::system::error_code& ec);
};
