/*
 * Builds private Linux network namespaces for tests and runs programs inside them. RunCommand
 * forks a command, collects its combined output and returns its exit code. CNetnsProcess starts a
 * longer-lived program through `ip netns exec` and reads its output only when a Wait call asks.
 * CTestNetwork makes one host namespace holding numbered bridges and device namespaces joined to
 * them by veth pairs, deletes them all on destruction, and keeps only the first error that Fail
 * reports. Namespaces left by dead test processes are swept under a shared file lock each time a
 * network is made.
 */
#include "tests/support/netns.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

/// Every namespace of these tests starts with this, followed by the owner's pid and a dash.
const char kNamePrefix[] = "rdtest-";

// Gives each network made in this process its own number, so two networks with the same tag in one
// process still get different names; the pid in the name keeps processes apart.
std::atomic<int> g_nNetworkCounter{0};

// The first executable path among these wins; the bare name is the fallback, and execvp in
// RunCommand resolves it through PATH.
std::string IpTool() {
    for (const char* pszPath : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(pszPath, X_OK) == 0) {
            return pszPath;
        }
    }
    return "ip";
}

/// argv as the char* array execv wants; built before fork so the child only calls exec.
std::vector<char*> ArgvPointers(std::vector<std::string>& args) {
    // The pointers point into the strings of `args`, so `args` must outlive the result and must
    // not change size while the result is in use.
    std::vector<char*> pointers;
    for (std::string& arg : args) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

/// Namespace names may hold only a few safe characters; the tag is for people reading `ip netns`.
std::string CleanTag(const std::string& strTag) {
    // Every character other than an ASCII letter or digit becomes '_', and the result stops at 24
    // characters; for example "smb share.v2" becomes "smb_share_v2".
    std::string strClean;
    for (char c : strTag) {
        const bool bKeep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        strClean += bKeep ? c : '_';
        if (strClean.size() >= 24) {
            break;
        }
    }
    return strClean;
}

/// Test processes run side by side: one process's sweep must never see another's namespace between
/// its creation and its mount (a half-made one looks stale and is taken away). Adding and sweeping
/// hold this lock; without the lock file they go on unlocked.
class CNamespaceLock {
public:
    // When the file cannot be opened, m_nFd is -1 and no lock is taken. flock is retried only on
    // EINTR; on any other error the descriptor is still held, but unlocked. The lock is released
    // when the descriptor closes in the destructor.
    CNamespaceLock() : m_nFd(open("/run/rdtest-netns.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        while (m_nFd >= 0 && flock(m_nFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~CNamespaceLock() {
        if (m_nFd >= 0) {
            close(m_nFd);
        }
    }
    CNamespaceLock(const CNamespaceLock&) = delete;
    CNamespaceLock& operator=(const CNamespaceLock&) = delete;

private:
    int m_nFd;
};

// Both exit codes are ignored, so deleting a namespace that is already gone does no harm.
void DeleteNamespace(const std::string& strName) {
    RunCommand({IpTool(), "netns", "del", strName});
    RunCommand({"rm", "-rf", "/etc/netns/" + strName});
}

/// Removes namespaces left by test processes that no longer exist.
void RemoveStaleNamespaces() {
    // The lock is held for the whole sweep, deletes included. For "rdtest-4321-0-tag", strtol
    // reads 4321 and stops at the dash. A name without a number gives 0 and is kept. Only ESRCH
    // counts as gone: EPERM means the process lives under another user. Names are collected first
    // and deleted after closedir, so the directory is not changed while it is being read.
    const CNamespaceLock lock;
    DIR* pDir = opendir("/run/netns");
    if (pDir == nullptr) {
        return;
    }
    std::vector<std::string> stale;
    const std::size_t nPrefix = std::strlen(kNamePrefix);
    while (dirent* pEntry = readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        if (strName.compare(0, nPrefix, kNamePrefix) != 0) {
            continue;
        }
        const long nPid = std::strtol(strName.c_str() + nPrefix, nullptr, 10);
        if (nPid > 0 && kill(static_cast<pid_t>(nPid), 0) != 0 && errno == ESRCH) {
            stale.push_back(strName);
        }
    }
    closedir(pDir);
    for (const std::string& strName : stale) {
        DeleteNamespace(strName);
    }
}

// setns switches only the calling thread's network namespace. The descriptor can be closed right
// after, because the switch does not depend on it.
bool EnterNamespaceFile(const std::string& strPath) {
    const int nFd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFd < 0) {
        return false;
    }
    const bool bOk = setns(nFd, CLONE_NEWNET) == 0;
    close(nFd);
    return bOk;
}

} // namespace

/// Adds a namespace. Programs started in it with `ip netns exec` see /etc/netns/<name>/hosts and
/// resolv.conf instead of the machine's: the machine's own host name resolves, and no name server is
/// waited for, so a server that looks itself up (smbd) starts at once whatever the machine's DNS is.
int AddDroppingFirewall(const std::string& strNamespace, std::string* pOutput) {
    // The rule file is named after the pid and the namespace, so concurrent callers do not
    // collide. Its input chain drops everything except loopback and replies to connections the
    // namespace opened itself. The file is removed whether or not nft accepted it, and nft's exit
    // code is returned.
    const std::string strRules = (std::filesystem::temp_directory_path() /
                                  ("rdtest-fw-" + std::to_string(getpid()) + "-" + strNamespace + ".nft"))
                                     .string();
    std::ofstream(strRules) << "table inet rdtest {\n"
                               "  chain input {\n"
                               "    type filter hook input priority 0; policy drop;\n"
                               "    ct state established,related accept\n"
                               "    iif lo accept\n"
                               "  }\n"
                               "}\n";
    const int nStatus = RunCommand({"ip", "netns", "exec", strNamespace, "nft", "-f", strRules}, pOutput);
    std::remove(strRules.c_str());
    return nStatus;
}

// The lock covers both the add and the writes under /etc/netns, so a sweep never sees the
// namespace half made. If mkdir fails, the namespace still counts as added, just without its own
// hosts and resolv.conf.
bool AddNamespace(const std::string& strName) {
    const CNamespaceLock lock;
    if (RunCommand({IpTool(), "netns", "add", strName}) != 0) {
        return false;
    }
    char szHost[256] = {};
    // The buffer is zeroed and one byte is kept back, so szHost stays terminated even if the name
    // is cut short.
    gethostname(szHost, sizeof(szHost) - 1);
    const std::string strEtc = "/etc/netns/" + strName;
    if (RunCommand({"mkdir", "-p", strEtc}) == 0) {
        std::ofstream(strEtc + "/hosts")
            << "127.0.0.1\tlocalhost\n::1\tlocalhost\n127.0.1.1\t" << szHost << "\n";
        std::ofstream(strEtc + "/resolv.conf") << "options attempts:1 timeout:1\n";
    }
    return true;
}

// The root check comes first, so `why` names the real obstacle before the ip tool is even tried.
bool NetnsAvailable(std::string& why) {
    if (geteuid() != 0) {
        why = "needs root: these tests build private network namespaces (ip netns, veth pairs)";
        return false;
    }
    std::string strOutput;
    if (RunCommand({IpTool(), "netns", "list"}, &strOutput) != 0) {
        why = "the ip tool (iproute2) cannot list network namespaces: " + strOutput;
        return false;
    }
    return true;
}

// Returns -1 for an empty argv, for a pipe or fork failure, or when the child dies from a signal.
// It returns 127 when exec fails.
int RunCommand(const std::vector<std::string>& argv, std::string* pOutput) {
    if (argv.empty()) {
        return -1;
    }
    std::vector<std::string> args = argv;
    std::vector<char*> pointers = ArgvPointers(args);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return -1;
    }
    if (pid == 0) {
        // dup2 leaves the O_CLOEXEC flag off the new stdout and stderr, so only these two pipe
        // ends survive exec; close_range then closes the originals.
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        // Sockets of the test (the engine's among them) must not live on in the child.
        close_range(3, ~0U, 0);
        execvp(pointers[0], pointers.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string strOutput;
    char buffer[4096];
    // The pipe is drained to EOF before waitpid, so a child with a lot of output never blocks on a
    // full pipe. EOF comes only once every process holding the write end has closed it.
    for (;;) {
        const ssize_t nRead = read(pipeFds[0], buffer, sizeof(buffer));
        if (nRead > 0) {
            strOutput.append(buffer, static_cast<std::size_t>(nRead));
        } else if (nRead == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    if (pOutput != nullptr) {
        *pOutput = strOutput;
    }
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// On a pipe or fork failure the constructor returns without recording a child, and later Wait
// calls then have no output to read.
CNetnsProcess::CNetnsProcess(const std::string& strNamespace, const std::vector<std::string>& argv,
                             bool bWithStderr) {
    std::vector<std::string> args = {IpTool(), "netns", "exec", strNamespace};
    args.insert(args.end(), argv.begin(), argv.end());
    std::vector<char*> pointers = ArgvPointers(args);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return;
    }
    if (pid == 0) {
        // A killed test must not leave the program running: it dies with its parent.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Closes the race where the parent died before prctl took effect: the child has already
        // been reparented, so it exits instead of running on.
        if (getppid() != parent) {
            _exit(127);
        }
        dup2(pipeFds[1], STDOUT_FILENO);
        if (bWithStderr) {
            dup2(pipeFds[1], STDERR_FILENO);
        }
        close_range(3, ~0U, 0);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    close(pipeFds[1]);
    m_pid = pid;
    m_nOutputFd = pipeFds[0];
}

// The moved-from object gets -1 for both, so its destructor's Stop neither signals the child nor
// closes the descriptor.
CNetnsProcess::CNetnsProcess(CNetnsProcess&& other) noexcept
    : m_pid(other.m_pid), m_nOutputFd(other.m_nOutputFd), m_strOutput(std::move(other.m_strOutput)) {
    other.m_pid = -1;
    other.m_nOutputFd = -1;
}

CNetnsProcess& CNetnsProcess::operator=(CNetnsProcess&& other) noexcept {
    if (this != &other) {
        // Any child this object already owns is ended and reaped before it takes over the other's.
        Stop();
        m_pid = other.m_pid;
        m_nOutputFd = other.m_nOutputFd;
        m_strOutput = std::move(other.m_strOutput);
        other.m_pid = -1;
        other.m_nOutputFd = -1;
    }
    return *this;
}

CNetnsProcess::~CNetnsProcess() {
    Stop();
}

bool CNetnsProcess::WaitForLine(const std::string& strText, std::chrono::milliseconds timeout) {
    return WaitForCount(strText, 1, timeout);
}

// Each pass counts occurrences in the buffered text, reads at most one 4096-byte chunk, and counts
// again. Matches may overlap, because the search resumes one past the last hit: "aa" is found
// twice in "aaa".
bool CNetnsProcess::WaitForCount(const std::string& strText, int nTimes, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int nFound = 0;
        for (std::size_t nPos = m_strOutput.find(strText); nPos != std::string::npos && nFound < nTimes;
             nPos = m_strOutput.find(strText, nPos + 1)) {
            ++nFound;
        }
        if (nFound >= nTimes) {
            return true;
        }
        if (m_nOutputFd < 0) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd pfd{m_nOutputFd, POLLIN, 0};
        const int nReady = poll(&pfd, 1, static_cast<int>(left.count()));
        if (nReady < 0 && errno == EINTR) {
            continue;
        }
        if (nReady <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t nRead = read(m_nOutputFd, buffer, sizeof(buffer));
        // At EOF or on a read error the descriptor is closed, and the loop goes round once more,
        // so a match already buffered still succeeds before the method returns false.
        if (nRead <= 0) {
            close(m_nOutputFd);
            m_nOutputFd = -1;
            continue;
        }
        m_strOutput.append(buffer, static_cast<std::size_t>(nRead));
    }
}

// Sends SIGTERM and polls every 10 ms until `grace` runs out; a waitpid error other than EINTR,
// such as ECHILD, counts as ended. After that comes SIGKILL and a blocking wait. Returns the raw
// wait status, or -1 when there was no child.
int CNetnsProcess::Stop(std::chrono::milliseconds grace) {
    int nStatus = -1;
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + grace;
        bool bEnded = false;
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t done = waitpid(m_pid, &nStatus, WNOHANG);
            if (done == m_pid || (done < 0 && errno != EINTR)) {
                bEnded = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!bEnded) {
            kill(m_pid, SIGKILL);
            while (waitpid(m_pid, &nStatus, 0) < 0 && errno == EINTR) {
            }
        }
        m_pid = -1;
    }
    if (m_nOutputFd >= 0) {
        close(m_nOutputFd);
        m_nOutputFd = -1;
    }
    return nStatus;
}

std::string CopyForAnyUser(const std::string& strProgram) {
    const char* pszTmp = std::getenv("TMPDIR");
    // TMPDIR is used only if it holds an absolute path. For "/opt/build/srv" under pid 42 with no
    // TMPDIR, the copy is "/tmp/42-srv". An empty string means cp failed.
    const std::string strDir = pszTmp != nullptr && pszTmp[0] == '/' ? pszTmp : "/tmp";
    const std::string strCopy =
        strDir + "/" + std::to_string(getpid()) + "-" + std::filesystem::path(strProgram).filename().string();
    return RunCommand({"cp", "--preserve=mode,xattr", strProgram, strCopy}) == 0 ? strCopy : std::string();
}

CTestNetwork::CTestNetwork(const std::string& strTag) {
    // Every new network sweeps: a test run may start long after the run that was killed.
    RemoveStaleNamespaces();
    // For pid 4321, the first network in the process and tag "smb share", this gives
    // "rdtest-4321-0-smb_share", and the host namespace is "rdtest-4321-0-smb_share-h".
    m_strPrefix = std::string(kNamePrefix) + std::to_string(getpid()) + "-" +
                  std::to_string(g_nNetworkCounter.fetch_add(1)) + "-" + CleanTag(strTag);
    m_strHost = m_strPrefix + "-h";
    if (!AddNamespace(m_strHost)) {
        Fail("ip netns add " + m_strHost);
        // An empty host name makes AddLink return -1 and EnterHost return false, so a failed
        // network refuses further setup.
        m_strHost.clear();
        return;
    }
    Ip({"-n", m_strHost, "link", "set", "lo", "up"});
}

CTestNetwork::~CTestNetwork() {
    // The thread returns to its own namespace before the namespaces it might be in are deleted.
    LeaveHost();
    for (const std::string& strDevice : m_devices) {
        DeleteNamespace(strDevice);
    }
    if (!m_strHost.empty()) {
        DeleteNamespace(m_strHost);
    }
}

int CTestNetwork::AddLink(const std::string& strHostCidr) {
    if (m_strHost.empty()) {
        return -1;
    }
    // Link n is bridge "brn" in the host namespace. The index is used up even if a later step
    // fails, and only link 0 gets the default route.
    const int nLink = m_nLinks++;
    const std::string strBridge = "br" + std::to_string(nLink);
    // Snooping off: every port hears every group, as on a plain segment.
    bool bOk = Ip({"-n", m_strHost, "link", "add", strBridge, "type", "bridge", "mcast_snooping", "0"}) &&
               Ip({"-n", m_strHost, "addr", "add", strHostCidr, "dev", strBridge}) &&
               Ip({"-n", m_strHost, "link", "set", strBridge, "up"});
    if (bOk && nLink == 0) {
        bOk = Ip({"-n", m_strHost, "route", "add", "default", "dev", strBridge});
    }
    return bOk ? nLink : -1;
}

bool CTestNetwork::AddHostAddress(int nLink, const std::string& strCidr) {
    if (nLink < 0 || nLink >= m_nLinks) {
        Fail("no link " + std::to_string(nLink));
        return false;
    }
    return Ip({"-n", m_strHost, "addr", "add", strCidr, "dev", "br" + std::to_string(nLink)});
}

bool CTestNetwork::SetLinkUp(int nLink, bool bUp) {
    if (nLink < 0 || nLink >= m_nLinks) {
        Fail("no link " + std::to_string(nLink));
        return false;
    }
    return Ip({"-n", m_strHost, "link", "set", "br" + std::to_string(nLink), bUp ? "up" : "down"});
}

bool CTestNetwork::RemoveHostAddress(int nLink, const std::string& strCidr) {
    if (nLink < 0 || nLink >= m_nLinks) {
        Fail("no link " + std::to_string(nLink));
        return false;
    }
    return Ip({"-n", m_strHost, "addr", "del", strCidr, "dev", "br" + std::to_string(nLink)});
}

// A negative nLink is allowed here and means "no default route": SetDefaultRoute(-1) only deletes
// the current one.
bool CTestNetwork::SetDefaultRoute(int nLink) {
    if (nLink >= m_nLinks) {
        Fail("no link " + std::to_string(nLink));
        return false;
    }
    // A missing default route is no failure here: the wanted state is reached either way.
    RunCommand({IpTool(), "-n", m_strHost, "route", "del", "default"});
    return nLink < 0 || Ip({"-n", m_strHost, "route", "add", "default", "dev", "br" + std::to_string(nLink)});
}

bool CTestNetwork::DeleteLink(int nLink) {
    if (nLink < 0 || nLink >= m_nLinks) {
        Fail("no link " + std::to_string(nLink));
        return false;
    }
    return Ip({"-n", m_strHost, "link", "del", "br" + std::to_string(nLink)});
}

std::string CTestNetwork::AddDevice(int nLink, const std::string& strDeviceCidr) {
    if (nLink < 0 || nLink >= m_nLinks) {
        Fail("no link " + std::to_string(nLink));
        return std::string();
    }
    // Devices are numbered from 1, so the first one is "<prefix>-d1" with host end "vh1".
    const int nVeth = ++m_nVeths;
    const std::string strDevice = m_strPrefix + "-d" + std::to_string(nVeth);
    if (!AddNamespace(strDevice)) {
        Fail("ip netns add " + strDevice);
        return std::string();
    }
    // The device is recorded before it is wired, so the destructor deletes its namespace even when
    // a later step fails.
    m_devices.push_back(strDevice);
    const std::string strHostEnd = "vh" + std::to_string(nVeth);
    const bool bOk =
        Ip({"-n", strDevice, "link", "set", "lo", "up"}) &&
        Ip({"-n", m_strHost, "link", "add", strHostEnd, "type", "veth", "peer", "name", "eth0", "netns",
            strDevice}) &&
        Ip({"-n", m_strHost, "link", "set", strHostEnd, "master", "br" + std::to_string(nLink)}) &&
        Ip({"-n", m_strHost, "link", "set", strHostEnd, "up"}) &&
        Ip({"-n", strDevice, "addr", "add", strDeviceCidr, "dev", "eth0"}) &&
        Ip({"-n", strDevice, "link", "set", "eth0", "up"}) &&
        Ip({"-n", strDevice, "route", "add", "default", "dev", "eth0"});
    return bOk ? strDevice : std::string();
}

bool CTestNetwork::EnterHost() {
    if (m_strHost.empty()) {
        return false;
    }
    // Only the first entry saves the thread's original namespace, so repeated EnterHost calls
    // still return to that first namespace on LeaveHost. thread-self makes this per thread,
    // matching what setns changes.
    if (m_nSavedNetFd < 0) {
        m_nSavedNetFd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_nSavedNetFd < 0) {
            Fail("cannot open this thread's network namespace");
            return false;
        }
    }
    if (!EnterNamespaceFile("/run/netns/" + m_strHost)) {
        Fail("setns into " + m_strHost + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool CTestNetwork::LeaveHost() {
    if (m_nSavedNetFd < 0) {
        return true;
    }
    // The saved descriptor is closed and forgotten even when setns fails, so the next EnterHost
    // saves whatever namespace the thread is in then.
    const bool bOk = setns(m_nSavedNetFd, CLONE_NEWNET) == 0;
    close(m_nSavedNetFd);
    m_nSavedNetFd = -1;
    return bOk;
}

bool CTestNetwork::RunIn(const std::string& strNamespace, const std::function<void()>& fn) {
    bool bEntered = false;
    // A fresh thread enters the namespace, so the caller's thread is never moved. fn runs only if
    // entry succeeded, and join makes the call synchronous.
    std::thread worker([&] {
        bEntered = EnterNamespaceFile("/run/netns/" + strNamespace);
        if (bEntered) {
            fn();
        }
    });
    worker.join();
    return bEntered;
}

CNetnsProcess CTestNetwork::Start(const std::string& strNamespace, const std::vector<std::string>& argv,
                                  bool bWithStderr) {
    return CNetnsProcess(strNamespace, argv, bWithStderr);
}

bool CTestNetwork::Ip(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {IpTool()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string strOutput;
    // The failure message repeats the arguments after "ip", for example "ip -n rdtest-…-h link set
    // lo up: <output>".
    if (RunCommand(argv, &strOutput) != 0) {
        std::string strLine;
        for (const std::string& arg : args) {
            strLine += " " + arg;
        }
        Fail("ip" + strLine + ": " + strOutput);
        return false;
    }
    return true;
}

void CTestNetwork::Fail(const std::string& strWhat) {
    // Only the first error is kept, since later failures usually follow from it.
    if (m_strError.empty()) {
        m_strError = strWhat;
    }
}
