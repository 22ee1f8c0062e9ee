#pragma once
// Another program's socket on UDP port 67, held by a child process: what a DHCP server on all
// addresses looks like to the look at the port, whatever options it set.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

/// How a socket on port 67 is opened for the look at the port.
struct Port67SocketShape {
    uid_t owner = 0;               // the uid the socket is created as
    bool bMulticastAllOff = false; // the option the look once trusted
    bool bOneInterface = false;    // SO_BINDTODEVICE br0, as a server serving one interface
};

/// Opens and binds 0.0.0.0:67 (SO_REUSEADDR, so that every row's sockets coexist) as `shape` says.
/// Only system calls: it runs in forked children. The descriptor, or -1.
inline int OpenPort67As(const Port67SocketShape& shape) {
    // The owner is the file system uid at creation; the bind itself still runs as root.
    setfsuid(shape.owner);
    const int nFd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    setfsuid(0);
    const int nOn = 1;
    const int nOff = 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(67);
    if (nFd < 0 || setsockopt(nFd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn)) != 0 ||
        (shape.bMulticastAllOff && setsockopt(nFd, IPPROTO_IP, IP_MULTICAST_ALL, &nOff, sizeof(nOff)) != 0) ||
        (shape.bOneInterface && setsockopt(nFd, SOL_SOCKET, SO_BINDTODEVICE, "br0", 4) != 0) ||
        bind(nFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return -1;
    }
    return nFd;
}

/// Another program's socket on port 67: a child process that holds it until the object goes.
class CStrangerOnPort67 {
public:
    explicit CStrangerOnPort67(const Port67SocketShape& shape) {
        int readyFds[2];
        int stopFds[2];
        if (pipe2(readyFds, O_CLOEXEC) != 0 || pipe2(stopFds, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            // Only the test's end of the stop pipe may be left, or closing it would end nothing.
            close(stopFds[1]);
            close(readyFds[0]);
            const char cReady = OpenPort67As(shape) >= 0 ? 'y' : 'n';
            char cStop;
            (void)!write(readyFds[1], &cReady, 1);
            (void)!read(stopFds[0], &cStop, 1);
            _exit(0);
        }
        close(readyFds[1]);
        close(stopFds[0]);
        m_nStop = stopFds[1];
        char cReady = 'n';
        m_bHolding = read(readyFds[0], &cReady, 1) == 1 && cReady == 'y';
        close(readyFds[0]);
    }
    ~CStrangerOnPort67() { Stop(); }
    CStrangerOnPort67(const CStrangerOnPort67&) = delete;
    CStrangerOnPort67& operator=(const CStrangerOnPort67&) = delete;

    bool Holding() const { return m_bHolding; }
    /// Ends the child, and with it its socket.
    void Stop() {
        if (m_nStop >= 0) {
            close(m_nStop);
            m_nStop = -1;
        }
        if (m_pid > 0) {
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_nStop = -1;
    bool m_bHolding = false;
};
