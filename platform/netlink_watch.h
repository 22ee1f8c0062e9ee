#pragma once
// News that the network may offer new devices: an IPv4 address appearing or a link coming up, read
// from rtnetlink as the kernel announces it, with no polling.

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <vector>

class QSocketNotifier;

/// One announcement of interest in an rtnetlink datagram.
struct NetlinkNews {
    enum EKind { AddressAdded, LinkState };
    EKind kind = AddressAdded;
    int nIndex = 0;        ///< the interface's index
    bool bRunning = false; ///< LinkState: up and with carrier (IFF_UP and IFF_RUNNING)
};

/// Reads one rtnetlink datagram: every RTM_NEWADDR of an IPv4 address and every RTM_NEWLINK, in
/// order. A truncated or malformed message ends the reading; what came before it counts.
std::vector<NetlinkNews> ParseNetlinkNews(const uint8_t* pData, size_t nSize);

class CNetworkWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// Starts listening; false when it cannot (the reason in the log it was given).
    virtual bool Start() = 0;

signals:
    /// An IPv4 address appeared, or a link came up; bursts of the kernel's messages come as one.
    void networkChanged();
};

/// The kernel's rtnetlink groups for IPv4 addresses and links, on one socket.
class CNetlinkWatch : public CNetworkWatch {
    Q_OBJECT
public:
    explicit CNetlinkWatch(QObject* pParent = nullptr);
    ~CNetlinkWatch() override;
    bool Start() override;

private:
    void OnReadable();

    int m_nSocket = -1;
    QSocketNotifier* m_pNotifier = nullptr;
    /// Links seen up and running, so a link's other news (statistics, names) is no news.
    std::vector<int> m_running;
};
