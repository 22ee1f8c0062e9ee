#pragma once
// The port-67 helper as the tests run it: started over a socket pair the way StartPort67Relay
// starts it (as root, or as nobody through setpriv from a folder of its own where it holds its
// grant), and a listener for what a device namespace hears on UDP port 68.

#include "discovery/port67_relay.h"
#include "tests/support/netns.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/// setpriv as nobody, without supplementary groups or inheritable capabilities.
inline std::vector<std::string> AsNobody() {
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all"};
}

/// Empty when setpriv and setcap are there; else what to say when skipping.
inline std::string MissingUserTools() {
    if (access("/usr/bin/setpriv", X_OK) != 0 || access("/usr/sbin/setcap", X_OK) != 0) {
        return "needs setpriv (util-linux) and setcap (libcap2-bin)";
    }
    return std::string();
}

/// A folder every user may read and run from, removed with the object; programs are copied into it,
/// the helper granted cap_net_bind_service=p as the package grants it.
class CUserFolder {
public:
    explicit CUserFolder(const std::string& strTag) {
        namespace fs = std::filesystem;
        m_dir = fs::temp_directory_path() / ("roamdock-" + strTag + "-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }
    ~CUserFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    CUserFolder(const CUserFolder&) = delete;
    CUserFolder& operator=(const CUserFolder&) = delete;

    /// Copies `strProgram` in as `strName`; with `bGrant` it gets cap_net_bind_service=p. Its path,
    /// empty on failure (Error() says why).
    std::string Add(const std::string& strProgram, const std::string& strName, bool bGrant) {
        const std::filesystem::path target = m_dir / strName;
        std::error_code ec;
        std::filesystem::copy_file(strProgram, target, ec);
        if (ec) {
            m_strError = ec.message();
            return std::string();
        }
        if (bGrant &&
            RunCommand({"/usr/sbin/setcap", "cap_net_bind_service=p", target.string()}, &m_strError) != 0) {
            return std::string();
        }
        return target.string();
    }
    const std::string& Error() const { return m_strError; }

private:
    std::filesystem::path m_dir;
    std::string m_strError;
};

/// How a test runs the helper: as root from the build, or (`bAsUser`) as nobody from a copy in
/// `folder` granted cap_net_bind_service=p, as the package grants it.
struct HelperLaunch {
    std::vector<std::string> prefix;
    std::string strHelper;
    std::string strSkip;  ///< the tools to run it as a user are missing
    std::string strError; ///< the copy could not be made
};

inline HelperLaunch PrepareHelper(bool bAsUser, CUserFolder& folder, const std::string& strBuilt) {
    HelperLaunch launch;
    launch.strHelper = strBuilt;
    if (!bAsUser) {
        return launch;
    }
    launch.strSkip = MissingUserTools();
    if (launch.strSkip.empty()) {
        launch.strHelper = folder.Add(strBuilt, "roamdock-port67", true);
        launch.strError = launch.strHelper.empty() ? folder.Error() : std::string();
        launch.prefix = AsNobody();
    }
    return launch;
}

/// The helper started the way StartPort67Relay starts it, as `prefix` says (setpriv as a user, say),
/// with one end of a socket pair as its input; the test holds the other end.
class CHelperRun {
public:
    CHelperRun(const std::vector<std::string>& prefix, const std::string& strHelper) {
        int pairFds[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pairFds) != 0) {
            return;
        }
        std::vector<std::string> args = prefix;
        args.push_back(strHelper);
        std::vector<char*> argv;
        for (std::string& strArg : args) {
            argv.push_back(strArg.data());
        }
        argv.push_back(nullptr);
        // Forked from the test thread, which stands in the host namespace: so does the helper.
        m_pid = fork();
        if (m_pid == 0) {
            dup2(pairFds[1], STDIN_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pairFds[1]);
        m_nChannel = pairFds[0];
    }
    ~CHelperRun() {
        if (m_nChannel >= 0) {
            close(m_nChannel);
        }
        if (m_pid > 0) {
            waitpid(m_pid, nullptr, 0);
        }
    }
    CHelperRun(const CHelperRun&) = delete;
    CHelperRun& operator=(const CHelperRun&) = delete;

    /// The next message within `timeout`; false when none came or the helper's end closed.
    bool Receive(Port67Message& message, std::chrono::milliseconds timeout) {
        pollfd wait{m_nChannel, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(timeout.count())) != 1) {
            return false;
        }
        return recv(m_nChannel, &message, sizeof(message), 0) == static_cast<ssize_t>(sizeof(message));
    }
    /// Sends one query; false when the helper's end is gone.
    bool Query(unsigned nInterface, const void* pPacket) {
        Port67Query query{};
        query.nInterface = nInterface;
        std::memcpy(query.packet, pPacket, sizeof(query.packet));
        return send(m_nChannel, &query, sizeof(query), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(query));
    }
    /// True once the helper's end of the pair has closed (its messages read and dropped on the way),
    /// waiting at most `timeout`.
    bool WaitForEnd(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wait{m_nChannel, POLLIN, 0};
            if (left.count() < 0 || poll(&wait, 1, static_cast<int>(left.count())) != 1) {
                return false;
            }
            Port67Message message{};
            if (recv(m_nChannel, &message, sizeof(message), MSG_DONTWAIT) == 0) {
                return true;
            }
        }
    }
    /// True when the helper has exited (reaped here), waiting at most `timeout`; its status in
    /// `nStatus`.
    bool WaitForExit(std::chrono::milliseconds timeout, int& nStatus) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (waitpid(m_pid, &nStatus, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = -1;
        return true;
    }
    /// The helper's capability sets and its no_new_privs flag, as /proc shows them.
    std::string Privileges() const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string strOut;
        for (std::string strLine; std::getline(status, strLine);) {
            if (strLine.rfind("CapInh:", 0) == 0 || strLine.rfind("CapPrm:", 0) == 0 ||
                strLine.rfind("CapEff:", 0) == 0 || strLine.rfind("CapAmb:", 0) == 0 ||
                strLine.rfind("NoNewPrivs:", 0) == 0) {
                strOut += strLine + "\n";
            }
        }
        return strOut;
    }
    /// Closes our end; the helper then ends. Its exit status.
    int Finish() {
        close(m_nChannel);
        m_nChannel = -1;
        int nStatus = -1;
        waitpid(m_pid, &nStatus, 0);
        m_pid = -1;
        return nStatus;
    }

private:
    pid_t m_pid = -1;
    int m_nChannel = -1;
};

/// Everything a device namespace hears on UDP port 68, with the sender's port.
class CPort68Listener {
public:
    explicit CPort68Listener(CTestNetwork& net, const std::string& strNamespace) {
        m_thread = std::thread([&net, strNamespace, this] {
            net.RunIn(strNamespace, [this] {
                boost::asio::io_context io;
                boost::asio::ip::udp::socket sock(
                    io, boost::asio::ip::udp::endpoint(boost::asio::ip::udp::v4(), 68));
                m_bReady = true;
                timeval timeout{0, 100000};
                setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
                while (!m_bStop) {
                    // Asio would wait past the receive time-out: the system's own call keeps it.
                    char buffer[2048];
                    sockaddr_in from{};
                    socklen_t nFromLen = sizeof(from);
                    const ssize_t nLen = recvfrom(sock.native_handle(), buffer, sizeof(buffer), 0,
                                                  reinterpret_cast<sockaddr*>(&from), &nFromLen);
                    if (nLen >= 0) {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_heard.emplace_back(std::string(buffer, static_cast<std::size_t>(nLen)),
                                             ntohs(from.sin_port));
                    }
                }
            });
        });
        while (!m_bReady) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~CPort68Listener() {
        m_bStop = true;
        m_thread.join();
    }
    CPort68Listener(const CPort68Listener&) = delete;
    CPort68Listener& operator=(const CPort68Listener&) = delete;

    std::vector<std::pair<std::string, unsigned short>> Heard() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heard;
    }

private:
    std::atomic<bool> m_bReady{false};
    std::atomic<bool> m_bStop{false};
    std::mutex m_mutex;
    std::vector<std::pair<std::string, unsigned short>> m_heard;
    std::thread m_thread;
};
