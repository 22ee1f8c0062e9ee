#pragma once
// The private network of the discovery benchmarks (tests/support/netns.h): they send only inside the
// namespaces they build, so where none can be built they measure nothing and end as skipped. Each
// helper prints why a benchmark cannot go on.

#include "tests/support/netns.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

/// True when namespaces can be built here (root and `ip`); otherwise prints "skipped: <why>", and
/// the benchmark ends with success.
inline bool BenchNetnsAvailable() {
    std::string why;
    if (NetnsAvailable(why)) {
        return true;
    }
    std::printf("skipped: %s\n", why.c_str());
    return false;
}

/// Says on stderr which step of building or entering `net` failed; false, to be returned.
inline bool BenchNetworkFailed(const CTestNetwork& net) {
    std::fprintf(stderr, "network: %s\n", net.Error().c_str());
    return false;
}

/// True when every step of building `net` succeeded; otherwise says which did not.
inline bool BenchNetworkReady(const CTestNetwork& net) {
    return net.Ok() || BenchNetworkFailed(net);
}

/// Moves the calling thread into the host namespace of `net`, where the engine is to run. False,
/// after saying why, when it could not: the benchmark then stops rather than run the engine in this
/// machine's own network.
inline bool BenchEnterHost(CTestNetwork& net) {
    return (net.Ok() && net.EnterHost()) || BenchNetworkFailed(net);
}

/// Starts the device simulator (ROAMDOCK_DEVSIM, set by bench/CMakeLists.txt) with `args` in the
/// device namespace `strDevice` and waits for its ready line; false, after its output on stderr,
/// when that does not come.
inline bool StartBenchSimulator(CTestNetwork& net, const std::string& strDevice,
                                const std::vector<std::string>& args, CNetnsProcess& sim) {
    std::vector<std::string> argv = {ROAMDOCK_DEVSIM};
    argv.insert(argv.end(), args.begin(), args.end());
    sim = net.Start(strDevice, argv);
    if (sim.WaitForLine("ready", std::chrono::seconds(30))) {
        return true;
    }
    std::fprintf(stderr, "simulator: %s\n", sim.Output().c_str());
    return false;
}
