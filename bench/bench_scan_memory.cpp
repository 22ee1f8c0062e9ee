// What remembering costs the scanner: roamdock-scan hears a burst of 1,000 devices in a private
// network, with --no-remember, with a fresh memory (every device new), and again with that memory
// (every device known). Reports the scanner process's CPU time (user + system, all its threads)
// and the devices it listed, median of the rounds, and each memory run against --no-remember.
// The store keeps only a few devices per sender, so every device answers the M-SEARCH from an
// address of its own: the device namespace holds one address per device and a socket on each.
// Runs only as root, inside a private network it builds and removes.
//
// Usage: bench_scan_memory [devices] [rounds]   (defaults: 1000 5)

#include "bench/bench_netns.h"
#include "tests/discovery/burst_answers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ScanRun {
    double dCpuMs = -1;
    int nListed = -1;
};

/// Runs the scanner once in the calling thread's namespace with `strDataHome` as its data folder,
/// its CSV list written to `strOutput`.
ScanRun RunScanner(const std::vector<std::string>& args, const std::string& strDataHome,
                   const std::string& strOutput) {
    std::vector<std::string> argv = {ROAMDOCK_SCAN, "--seconds", "2", "--csv"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPtrs;
    for (std::string& arg : argv) {
        argvPtrs.push_back(arg.data());
    }
    argvPtrs.push_back(nullptr);
    std::vector<std::string> env = {"XDG_DATA_HOME=" + strDataHome, "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                    "LC_ALL=C.UTF-8"};
    std::vector<char*> envPtrs;
    for (std::string& entry : env) {
        envPtrs.push_back(entry.data());
    }
    envPtrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, strOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int nError = posix_spawn(&pid, argvPtrs[0], &actions, nullptr, argvPtrs.data(), envPtrs.data());
    posix_spawn_file_actions_destroy(&actions);
    ScanRun run;
    if (nError != 0) {
        return run;
    }
    int nStatus = 0;
    rusage usage{};
    if (wait4(pid, &nStatus, 0, &usage) != pid || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        return run;
    }
    const auto ms = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
    };
    run.dCpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    std::ifstream output(strOutput);
    std::string strLine;
    int nLines = 0;
    while (std::getline(output, strLine)) {
        ++nLines;
    }
    run.nListed = nLines > 0 ? nLines - 1 : 0; // the header line
    return run;
}

/// Device i's own address on the device side of the /16 link: 10.81.1.0 onwards.
std::string DeviceAddress(int i) {
    return "10.81." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

/// Gives the device namespace one address per device, in one `ip -batch` run.
bool AddDeviceAddresses(const std::string& strNamespace, int nDevices, const fs::path& batchFile) {
    std::string strOutput;
    RunCommand({"ip", "-n", strNamespace, "-o", "-4", "addr", "show"}, &strOutput);
    // "2: eth0    inet 10.81.0.2/16 ...": the interface that holds the device's first address.
    const std::size_t nAt = strOutput.find("inet 10.81.0.2/");
    const std::size_t nLineStart =
        strOutput.rfind('\n', nAt) == std::string::npos ? 0 : strOutput.rfind('\n', nAt) + 1;
    if (nAt == std::string::npos) {
        return false;
    }
    const std::string strLine = strOutput.substr(nLineStart, nAt - nLineStart);
    const std::size_t nNameStart = strLine.find(": ") + 2;
    std::string strInterface =
        strLine.substr(nNameStart, strLine.find_first_of(" \t@", nNameStart) - nNameStart);
    std::ofstream batch(batchFile);
    for (int i = 0; i < nDevices; ++i) {
        batch << "addr add " << DeviceAddress(i) << "/16 dev " << strInterface << "\n";
    }
    batch.close();
    return RunCommand({"ip", "-n", strNamespace, "-batch", batchFile.string()}) == 0;
}

/// Answers every M-SEARCH heard on the group: device i from its own address, with its own LOCATION.
class CManyAddressResponder {
public:
    CManyAddressResponder(CTestNetwork& net, const std::string& strNamespace, int nDevices)
        : m_thread(
              [this, &net, strNamespace, nDevices] { net.RunIn(strNamespace, [&] { Run(nDevices); }); }) {}
    ~CManyAddressResponder() {
        m_bStop = true;
        m_thread.join();
    }
    CManyAddressResponder(const CManyAddressResponder&) = delete;
    CManyAddressResponder& operator=(const CManyAddressResponder&) = delete;
    int Answered() const { return m_nAnswered; }
    /// Waits until every socket is open (at most 10 s); false when that did not happen.
    bool WaitReady() const {
        for (int i = 0; i < 1000 && !m_bReady; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_bReady;
    }

private:
    void Run(int nDevices) {
        std::vector<int> senders;
        std::vector<std::string> answers;
        for (int i = 0; i < nDevices; ++i) {
            const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, DeviceAddress(i).c_str(), &local.sin_addr);
            if (nFd >= 0 && bind(nFd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0) {
                senders.push_back(nFd);
                char szId[16];
                std::snprintf(szId, sizeof(szId), "S%05d", i);
                answers.push_back(SsdpMessage(szId, DeviceAddress(i), "sim-" + std::to_string(i), 1800));
            } else if (nFd >= 0) {
                close(nFd);
            }
        }
        const int nListener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int nOn = 1;
        setsockopt(nListener, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(1900);
        bind(nListener, reinterpret_cast<sockaddr*>(&group), sizeof(group));
        ip_mreq join{};
        inet_pton(AF_INET, "239.143.255.250", &join.imr_multiaddr);
        inet_pton(AF_INET, "10.81.0.2", &join.imr_interface);
        setsockopt(nListener, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof(join));
        timeval tick{0, 100 * 1000};
        setsockopt(nListener, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof(tick));
        char buffer[2048];
        m_bReady = true;
        while (!m_bStop) {
            sockaddr_in from{};
            socklen_t nFromLen = sizeof(from);
            const ssize_t nRead = recvfrom(nListener, buffer, sizeof(buffer) - 1, 0,
                                           reinterpret_cast<sockaddr*>(&from), &nFromLen);
            if (nRead <= 0 ||
                std::string(buffer, static_cast<std::size_t>(nRead)).rfind("M-SEARCH", 0) != 0) {
                continue;
            }
            for (std::size_t i = 0; i < senders.size(); ++i) {
                sendto(senders[i], answers[i].data(), answers[i].size(), 0,
                       reinterpret_cast<sockaddr*>(&from), sizeof(from));
            }
            m_nAnswered += 1;
        }
        close(nListener);
        for (int nFd : senders) {
            close(nFd);
        }
    }

    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bReady{false};
    std::atomic<int> m_nAnswered{0};
    std::thread m_thread;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchNetnsAvailable()) {
        return 0;
    }
    const int nDevices = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int nRounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    CTestNetwork net("scanmem");
    const int nLink = net.AddLink("10.81.0.1/16");
    const std::string strDevice = net.AddDevice(nLink, "10.81.0.2/16");
    if (!BenchNetworkReady(net)) {
        return 1;
    }
    const fs::path folder = fs::temp_directory_path() / ("roamdock-bench-scan-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (!AddDeviceAddresses(strDevice, nDevices, folder / "addresses")) {
        std::fprintf(stderr, "network: the device addresses could not be added\n");
        return 1;
    }
    CManyAddressResponder responder(net, strDevice, nDevices);
    if (!responder.WaitReady()) {
        std::fprintf(stderr, "the devices' sockets did not open\n");
        return 1;
    }
    const std::string strOutput = (folder / "list.csv").string();

    struct Mode {
        const char* pszName;
        std::vector<std::string> args;
        bool bFreshMemory;
    };
    const Mode modes[] = {
        {"--no-remember", {"--no-remember"}, true},
        {"remember, every device new", {}, true},
        {"remember, every device known", {}, false},
    };
    std::vector<std::vector<double>> cpu(std::size(modes));
    std::vector<int> listed(std::size(modes), -1);
    bool bOk = true;
    for (int nRound = 0; nRound < nRounds && bOk; ++nRound) {
        // The known run reads the memory the new run of the same round wrote.
        const std::string strDataHome = (folder / ("data-" + std::to_string(nRound))).string();
        for (std::size_t i = 0; i < std::size(modes); ++i) {
            if (modes[i].bFreshMemory) {
                fs::remove_all(strDataHome);
                fs::create_directories(strDataHome);
            }
            ScanRun run;
            net.RunIn(net.HostNamespace(), [&] { run = RunScanner(modes[i].args, strDataHome, strOutput); });
            if (run.dCpuMs < 0) {
                std::fprintf(stderr, "roamdock-scan failed (%s)\n", modes[i].pszName);
                bOk = false;
                break;
            }
            cpu[i].push_back(run.dCpuMs);
            listed[i] = std::min(listed[i] < 0 ? run.nListed : listed[i], run.nListed);
        }
    }
    fs::remove_all(folder);
    std::printf("M-SEARCH rounds answered: %d\n", responder.Answered());
    if (!bOk) {
        return 1;
    }
    const double dBase = Median(cpu[0]);
    for (std::size_t i = 0; i < std::size(modes); ++i) {
        std::printf("%-30s %5d devices listed (fewest of %d rounds), scanner CPU %7.1f ms (median), %.2fx of "
                    "--no-remember\n",
                    modes[i].pszName, listed[i], nRounds, Median(cpu[i]), Median(cpu[i]) / dBase);
    }
    return 0;
}
