/*
 * Implements roamdock-scan: validates the command line, runs one discovery search, and prints what
 * answered as a table, JSON lines or CSV. It can instead print a diagnosis of the search, or keep
 * watching until SIGINT or SIGTERM. RunScanner sets the engine's globals and callbacks, calls
 * StartSearchDevice and sends the search. It then waits and copies the device store under
 * g_findDeviceMutex to print the list and remember it. Engine threads call OnScanReport and
 * OnScanDrop under that same mutex and share the file-scope flags with the main thread. The flags
 * must be set before the engine starts. In watch mode the main thread ticks once a second to
 * expire devices and batch memory writes.
 */
#include "tools/scan/scanner.h"

#include "discovery/engine.h"
#include "discovery/engine_control.h"
#include "discovery/local_ip.h"
#include "discovery/port67_client.h"
#include "discovery/search_account.h"
#include "discovery/search_thread.h"
#include "roamdock_version.h"
#include "store/device_export.h"
#include "store/device_memory.h"
#include "store/device_store.h"
#include "tools/scan/scan_memory.h"

#include <boost/program_options.hpp>
#include <nlohmann/json.hpp>

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace po = boost::program_options;

namespace {

/// Where --reports and --watch lines go; set before the engine starts, read on its worker threads.
FILE* s_pReportOut = stdout;
// When true, OnScanReport echoes each report as a JSON line before applying it to the store.
bool s_bReports = false;
// Format of watched event lines. RunScanner forces JSON whenever --reports is given.
WatchFormat s_watchFormat = WatchFormat::Text;

/// After a bad command line: one line says what is wrong, this one where to read more.
constexpr char kHelpHint[] = "Try 'roamdock-scan --help' for more information.\n";
/// Set under g_findDeviceMutex once the first list is printed; from then on changes are printed.
bool s_bWatching = false;
/// Set under g_findDeviceMutex when a watched report added or changed a device: the next second's
/// batch goes to the memory.
bool s_bStoreChanged = false;

// Each option writes straight into a field of the given ScanOptions when po::notify runs, so that
// struct must outlive parsing. bool_switch fields stay false unless the flag appears.
po::options_description ScanOptionsDescription(ScanOptions& options) {
    po::options_description desc("Options", 100, 50);
    desc.add_options()                           //
        ("help,h", "show this help and exit")    //
        ("version", "show the version and exit") //
        ("seconds", po::value<int>(&options.nSeconds)->value_name("N"),
         "wait N seconds for answers after the search (default 10)")                                     //
        ("json", po::bool_switch(&options.bJson), "print one JSON object per device instead of a table") //
        ("csv", po::bool_switch(&options.bCsv),
         "print the list as CSV (RFC 4180) with a header line instead of a table") //
        ("watch", po::bool_switch(&options.bWatch),
         "after the list, keep listening and print a line whenever a device appears or says goodbye, "
         "until interrupted") //
        ("reports", po::bool_switch(&options.bReports),
         "print every report as it arrives, before the vendor filter, as JSON lines with the worker's "
         "port") //
        ("log", po::value<std::string>(&options.strLogPath)->value_name("FILE"),
         "write the discovery engine's diagnostic log to FILE (its copy of each line goes to stderr)") //
        ("changes", po::bool_switch(&options.bChanges),
         "after the search, print only what differs from the remembered devices: new, moved (with the "
         "address it had), back, or away (remembered, did not answer)") //
        ("no-remember", po::bool_switch(&options.bNoRemember),
         "neither read nor write the remembered devices")                                            //
        ("known", po::bool_switch(&options.bKnown), "list the remembered devices without searching") //
        ("rename",
         po::value<std::vector<std::string>>(&options.renameArgs)->multitoken()->value_name("ID NAME"),
         "give the remembered device ID your own NAME (an empty NAME clears it)") //
        ("forget", po::value<std::string>(&options.strForget)->value_name("ID"),
         "forget the remembered device ID")                                                    //
        ("forget-all", po::bool_switch(&options.bForgetAll), "forget every remembered device") //
        ("diagnose", po::bool_switch(&options.bDiagnose),
         "search, then tell per interface what ran and what answered, and what on this machine (port 67, "
         "a firewall, a VPN route) may keep the devices' answers out, with the fix to try; with --json as "
         "one JSON object");
    return desc;
}

std::string DumpLine(const nlohmann::ordered_json& object) {
    // ASCII only: invalid UTF-8 becomes \ufffd and no control character (C0, DEL, C1) reaches a terminal.
    return object.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

/// Columns on a terminal: one per code point (continuation bytes take none).
size_t DisplayWidth(const std::string& strText) {
    // Bytes of the form 10xxxxxx are skipped. For example, "café" is 5 bytes but width 4.
    return static_cast<size_t>(std::count_if(strText.begin(), strText.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Flushes after each line so a pipe reader sees reports and events at once, because watch mode
// runs until a signal.
void WriteOut(const std::string& strLine) {
    std::fwrite(strLine.data(), 1, strLine.size(), s_pReportOut);
    std::fflush(s_pReportOut);
}

// Installed only with --reports, so the dropped reports appear next to the accepted ones, with the
// engine's reason in "dropped".
int OnScanDrop(const DeviceRecord* record, int nPort, const char* pszReason) {
    // Called under the engine's dispatch mutex, like the reports themselves.
    WriteOut(FormatDroppedReportJson(*record, nPort, pszReason));
    return 0;
}

// The path is an optional raw echo, then the store update on every report, then, only once
// watching, appeared and goodbye lines. Before watching, reports only fill the store that the
// first list copies.
int OnScanReport(const DeviceRecord* record, int nPort) {
    // Called under the engine's dispatch mutex: lines of different workers never interleave, and
    // the store says what this report changed, so nothing is copied or compared.
    if (s_bReports) {
        WriteOut(FormatReportJson(*record, nPort));
    }
    // This callback replaces OnStoreFindDevice, so it must still apply the report to the store
    // itself. Otherwise the list would be empty.
    const DeviceChange change = ApplyReport(GetDeviceStore(), *record, CurrentReportOrigin());
    if (!s_bWatching) {
        return 0;
    }
    // This OR is sticky until WatchUntilStopped clears it under the same mutex. Many reports in
    // one second therefore cause one memory batch, and a removal alone causes none.
    s_bStoreChanged =
        s_bStoreChanged || change.change == StoreChange::Added || change.change == StoreChange::Updated;
    // The store keeps one record per address and updates it in place, so only a goodbye removes one.
    if (change.change == StoreChange::Added) {
        WriteOut(FormatWatchEvent("appeared", change.record, s_watchFormat));
    } else if (change.change == StoreChange::Removed) {
        WriteOut(FormatWatchEvent("goodbye", change.record, s_watchFormat));
    }
    return 0;
}

/// Waits for SIGINT or SIGTERM (blocked in every thread) for at most `nSeconds`. True when a signal
/// came.
bool WaitForStopSignal(int nSeconds) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A steady-clock deadline keeps wall-clock jumps from stretching or cutting the wait.
    // Recomputing the remainder after each early wake keeps the total at nSeconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        // With nSeconds 0 this returns false at once, without waiting.
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return false;
        }
        const auto nsLeft = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // Splits the remainder into tv_sec and tv_nsec. For example, 1.25 s left gives {1,
        // 250000000}.
        timespec timeout{nsLeft / 1000000000, nsLeft % 1000000000};
        // sigtimedwait returns the signal's number and consumes it. This only works because the
        // caller blocked both signals, so their default action never ends the process.
        if (sigtimedwait(&stopSignals, nullptr, &timeout) > 0) {
            return true;
        }
        // EAGAIN at the deadline, EINTR for another signal: the loop decides.
    }
}

/// The devices of a search, newest first, remembered in one batch; nothing when remembering is off.
std::vector<ScanChange> RememberSearch(CDeviceMemory* pMemory, const std::vector<DeviceRecord>& records) {
    if (pMemory == nullptr) {
        return {};
    }
    // Reversing the store's order gives newest first, the same order the list is printed in.
    const std::vector<DeviceRecord> newestFirst(records.rbegin(), records.rend());
    const std::vector<MemoryChange> remembered = pMemory->Remember(newestFirst);
    std::vector<std::string> answered;
    for (const DeviceRecord& record : newestFirst) {
        // Keys come from DeviceMemoryKey, the memory's own identity, so a device that changed
        // address still counts as answered.
        answered.push_back(DeviceMemoryKey(record));
    }
    // Whatever MarkAway returns becomes the away rows, after the new, moved and back rows.
    return ChangesOfSearch(remembered, pMemory->MarkAway(answered));
}

/// Watches until SIGINT or SIGTERM; once a second, devices whose announced time ran out are printed
/// as gone, under the dispatch mutex like every other watched line, and the second's new answers
/// are remembered in one batch.
void WatchUntilStopped(CDeviceMemory* pMemory) {
    // Each one-second wait is a tick. A stop signal ends the loop at the next wait, and any time
    // spent in the body adds to the tick.
    while (!WaitForStopSignal(1)) {
        std::vector<DeviceRecord> changed;
        {
            // Same lock as OnScanReport, so gone lines never interleave with appeared or goodbye
            // lines.
            std::lock_guard<std::mutex> lock(g_findDeviceMutex);
            for (const DeviceChange& change :
                 ExpireDevices(GetDeviceStore(), std::chrono::steady_clock::now())) {
                WriteOut(FormatWatchEvent("gone", change.record, s_watchFormat));
            }
            if (s_bStoreChanged && pMemory != nullptr) {
                // Copies the whole store while locked. The memory write itself happens after the
                // lock is released, so report dispatch does not wait on it.
                changed = CopyDevices(GetDeviceStore());
            }
            // Cleared every tick, also without a memory, so reports from earlier seconds never
            // trigger a later batch.
            s_bStoreChanged = false;
        }
        if (!changed.empty()) {
            // The MemoryChange list is discarded. Watch output comes from store events, not memory
            // events.
            pMemory->Remember(changed);
        }
    }
}

} // namespace

std::string ScanVersion() {
    // ROAMDOCK_VERSION must expand to a string literal for this concatenation to compile.
    return "roamdock-scan " ROAMDOCK_VERSION "\n";
}

std::string ScanUsage() {
    // Used only so the options description has fields to bind to while rendering the option list.
    ScanOptions options;
    std::ostringstream usage;
    usage << "Usage: roamdock-scan [--seconds N] [--json | --csv] [--reports] [--watch] [--log FILE]\n"
             "                     [--changes] [--no-remember]\n"
             "       roamdock-scan --diagnose [--seconds N] [--json] [--log FILE]\n"
             "       roamdock-scan --known [--json | --csv]\n"
             "       roamdock-scan --rename ID NAME | --forget ID | --forget-all\n"
             "       roamdock-scan --help | --version\n"
             "Searches the local network once for Vantro, Orbit5 and Nexla devices and lists them,\n"
             "most recently found first. Problems (a search that could not run, nothing answering) are\n"
             "explained on standard error. The devices found are remembered (in\n"
             "$XDG_DATA_HOME/Vantro/Roamdock/devices.sqlite, shared with the window) by their own id, so\n"
             "a device that moves to another address stays the same device. Exit status: 0 when a search\n"
             "ran, even if nothing answered; 1 when no search could be sent at all, or when --rename or\n"
             "--forget names an unknown id; 2 on a bad command line. With --diagnose: 0 when a device\n"
             "answered, 1 when none did.\n\n"
          << ScanOptionsDescription(options);
    return usage.str();
}

// Returns -1 to mean "go on and run", 0 after printing help or version, and 2 with a message on
// err. Validation runs before --help is looked at, so "--help --json --csv" still exits 2.
int ParseScanArguments(int argc, const char* const argv[], ScanOptions& options, std::ostream& out,
                       std::ostream& err) {
    // Resets to defaults, because options without a default are written only when they appear on
    // the command line.
    options = ScanOptions();
    po::options_description desc = ScanOptionsDescription(options);
    po::variables_map values;
    try {
        // No abbreviations: a script's "--sec" should fail loudly, not guess.
        const int nStyle = po::command_line_style::default_style & ~po::command_line_style::allow_guessing;
        // An empty positional description makes any stray word an error instead of being ignored.
        const po::positional_options_description noPositional;
        po::store(
            po::command_line_parser(argc, argv).options(desc).positional(noPositional).style(nStyle).run(),
            values);
        // notify is what copies the parsed values into the fields of options. An error here is
        // also reported as a bad command line.
        po::notify(values);
    } catch (const po::error& e) {
        err << "roamdock-scan: " << e.what() << "\n" << kHelpHint;
        return 2;
    }
    std::string strProblem;
    // The checks form an else-if chain, so only the first problem found is reported.
    if (options.bJson && options.bCsv) {
        strProblem = "--json and --csv cannot be combined";
    } else if (options.nSeconds < 0) {
        strProblem = "--seconds must not be negative";
    } else if (values.count("log") != 0 && options.strLogPath.empty()) {
        strProblem = "--log needs a file name";
    } else if (values.count("rename") != 0 && options.renameArgs.size() != 2) {
        strProblem = "--rename needs an id and a name";
    } else if (values.count("forget") != 0 && options.strForget.empty()) {
        strProblem = "--forget needs an id";
    } else if (options.bDiagnose && (options.bCsv || options.bWatch || options.bReports || options.bChanges ||
                                     IsMemoryCommand(options))) {
        strProblem = "--diagnose prints its own account of one search: it cannot be combined with --csv, "
                     "--watch, --reports, --changes, --known, --rename, --forget or --forget-all";
    } else if ((options.bKnown ? 1 : 0) + (values.count("rename") != 0 ? 1 : 0) +
                   (values.count("forget") != 0 ? 1 : 0) + (options.bForgetAll ? 1 : 0) >
               1) {
        strProblem = "--known, --rename, --forget and --forget-all cannot be combined";
    } else if (IsMemoryCommand(options) &&
               (options.bNoRemember || options.bChanges || options.bWatch || options.bReports ||
                values.count("seconds") != 0 || values.count("log") != 0)) {
        strProblem =
            "--known, --rename, --forget and --forget-all do not search: they take no search options";
    } else if (options.bChanges && (options.bNoRemember || options.bWatch || options.bReports)) {
        strProblem = "--changes compares with the remembered devices after one search: it cannot be combined "
                     "with --no-remember, --watch or --reports";
    } else if (options.strLogPath.size() >= sizeof(g_szLogPath) ||
               options.strLogPath.find('\0') != std::string::npos) {
        strProblem = "--log file name is too long or malformed";
    }
    if (!strProblem.empty()) {
        err << "roamdock-scan: " << strProblem << "\n" << kHelpHint;
        return 2;
    }
    if (values.count("help") != 0) {
        out << ScanUsage();
        return 0;
    }
    if (values.count("version") != 0) {
        out << ScanVersion();
        return 0;
    }
    return -1;
}

std::string FormatDeviceJson(const DeviceRecord& record) {
    return DumpLine(DeviceJsonObject(record));
}

std::string FormatReportJson(const DeviceRecord& record, int nPort) {
    nlohmann::ordered_json object = DeviceJsonObject(record);
    object["port"] = nPort;
    return DumpLine(object);
}

std::string FormatDroppedReportJson(const DeviceRecord& record, int nPort, const char* pszReason) {
    nlohmann::ordered_json object = DeviceJsonObject(record);
    object["port"] = nPort;
    object["dropped"] = pszReason;
    return DumpLine(object);
}

// Each problem is its own line with the program prefix, and the result is empty when nothing went
// wrong. The broadcast checks go from most to least specific: a yielding DHCP server, then a
// permission errno, then any other failure.
std::string FormatSearchProblems(const SearchStatus& status) {
    std::string strOut;
    if (status.nInterfaces == 0) {
        strOut +=
            "roamdock-scan: no IPv4 network interface is up (loopback aside): there is nothing to search.\n";
    }
    if (!status.bBroadcastReady) {
        // Empty when no error text exists. Otherwise it is " (text)", appended inside the
        // sentence.
        const std::string strWhy =
            status.strBroadcastError.empty() ? "" : " (" + status.strBroadcastError + ")";
        if (status.bBroadcastYieldsToServer) {
            strOut +=
                "roamdock-scan: the broadcast search did not run: UDP port 67 is taken by a DHCP server "
                "on this machine that listens on all addresses, and sharing the port would take its "
                "clients' requests (a server bound to its interfaces, like dnsmasq --bind-interfaces, "
                "is shared with). The multicast and per-interface searches still run.\n";
        } else if (status.nBroadcastError == EACCES || status.nBroadcastError == EPERM) {
            strOut += "roamdock-scan: the broadcast search did not run: binding UDP port 67 needs the "
                      "cap_net_bind_service capability or root" +
                      strWhy + ". The multicast and per-interface searches still run.\n";
        } else {
            strOut +=
                "roamdock-scan: the broadcast search did not run: UDP port 67 could not be bound" + strWhy +
                "; another program (a DHCP server?) may hold it. The multicast and per-interface searches "
                "still run.\n";
        }
    }
    // One line per failed join. Each entry is inserted as is after "on".
    for (const std::string& strError : status.groupJoinErrors) {
        strOut += "roamdock-scan: could not join the discovery group 239.143.255.250 on " + strError +
                  "; announcements on that network are not heard.\n";
    }
    return strOut;
}

// Lists each cause except NoInterface and Port67 as "cause: fix". A "no device answered" line
// comes first only if a Tunnel, Ufw, Firewalld or Nft cause is among them. For example, {Port67,
// Ufw} gives the lead line plus the ufw line, while {Port67} alone gives an empty string.
std::string FormatNoAnswerHint(const std::vector<SearchCause>& causes) {
    std::string strOut;
    for (const SearchCause& cause : causes) {
        // Port 67 was told of by FormatSearchProblems; the rest is why the answers stayed out.
        if (cause.kind != CauseKind::NoInterface && cause.kind != CauseKind::Port67) {
            strOut += "roamdock-scan: " + cause.strCause + ": " + cause.strFix + ".\n";
        }
    }
    // A named cause follows the plain fact it explains; "no device answered" is that fact itself.
    const bool bNamed = std::any_of(causes.begin(), causes.end(), [](const SearchCause& cause) {
        return cause.kind == CauseKind::Tunnel || cause.kind == CauseKind::Ufw ||
               cause.kind == CauseKind::Firewalld || cause.kind == CauseKind::Nft;
    });
    return bNamed ? "roamdock-scan: no device answered.\n" + strOut : strOut;
}

namespace {

// Failed, and any value not listed, falls through to "could not be bound".
std::string Port67Text(const MachineAccount& machine) {
    const std::string strWhy = machine.strPort67Error.empty() ? "" : " (" + machine.strPort67Error + ")";
    switch (machine.port67) {
    case Port67State::Held:
        return "held for the broadcast search";
    case Port67State::HeldByServer:
        return "held by a DHCP server" + strWhy;
    case Port67State::NoPermission:
        return "refused: no cap_net_bind_service" + strWhy;
    case Port67State::Sandboxed:
        return "refused by a sandbox" + strWhy;
    case Port67State::HelperMissing:
        return "helper roamdock-port67 missing" + strWhy;
    case Port67State::Failed:
        break;
    }
    return "could not be bound" + strWhy;
}

// NotRead, and any value not listed, falls through to the "not read" text.
std::string NftText(NftVerdict verdict) {
    switch (verdict) {
    case NftVerdict::Drops:
        return "drops the answers";
    case NftVerdict::NotFound:
        return "no rule dropping the answers";
    case NftVerdict::NotRead:
        break;
    }
    return "not read (nft missing or not allowed)";
}

/// Text from the system (interface names, error texts) made safe for a terminal.
std::string SafeText(const std::string& strText) {
    // Replaces C0 bytes and DEL with '?'. Bytes 0x80 and above pass unchanged, so multi-byte UTF-8
    // names keep their characters.
    std::string strOut;
    for (char c : strText) {
        const auto u = static_cast<unsigned char>(c);
        strOut += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
    return strOut;
}

} // namespace

// Prints the interface table, or one sentence when there are none. Then come a blank line and a
// two-column table of machine facts, whose labels line up through FormatAlignedTable, and finally
// each cause with its fix.
std::string FormatAccountTable(const SearchAccount& account) {
    std::vector<std::vector<std::string>> rows = {
        {"Interface", "IP Address", "Broadcast", "Group", "Answers"}};
    for (const InterfaceAccount& entry : account.interfaces) {
        rows.push_back({SafeText(entry.strName), entry.strIP, entry.bBroadcastSent ? "sent" : "not sent",
                        entry.bGroupJoined ? "joined" : "not joined", std::to_string(entry.nAnswers)});
    }
    std::string strOut =
        account.interfaces.empty() ? "No IPv4 network interface is up.\n" : FormatAlignedTable(rows);
    const MachineFacts& facts = account.machine.facts;
    strOut += "\n" + FormatAlignedTable({
                         {"Port 67:", SafeText(Port67Text(account.machine))},
                         {"ufw:", facts.bUfwEnabled ? "on" : "off"},
                         {"firewalld:", facts.bFirewalldRunning ? "running" : "not running"},
                         {"nftables:", NftText(facts.nft)},
                         {"Default route:", facts.strTunnel.empty()
                                                ? "not through a VPN"
                                                : "through the VPN interface " + SafeText(facts.strTunnel)},
                         {"Answers:", std::to_string(account.nAnswers)},
                     });
    // The blank line separating causes is added only when there is at least one cause.
    if (!account.causes.empty()) {
        strOut += "\n";
    }
    for (const SearchCause& cause : account.causes) {
        strOut += "Cause: " + SafeText(cause.strCause) + "\n  Try: " + SafeText(cause.strFix) + "\n";
    }
    return strOut;
}

// Produces one compact JSON line. Strings go in without SafeText, because DumpLine escapes control
// characters and non-ASCII.
std::string FormatAccountJson(const SearchAccount& account) {
    nlohmann::ordered_json interfaces = nlohmann::ordered_json::array();
    for (const InterfaceAccount& entry : account.interfaces) {
        nlohmann::ordered_json object;
        object["name"] = entry.strName;
        object["ip"] = entry.strIP;
        object["broadcast_sent"] = entry.bBroadcastSent;
        object["group_joined"] = entry.bGroupJoined;
        object["answers"] = entry.nAnswers;
        interfaces.push_back(object);
    }
    const MachineAccount& machine = account.machine;
    nlohmann::ordered_json machineObject;
    machineObject["port67"] = Port67StateName(machine.port67);
    machineObject["port67_error"] = machine.strPort67Error;
    machineObject["ufw"] = machine.facts.bUfwEnabled;
    machineObject["firewalld"] = machine.facts.bFirewalldRunning;
    machineObject["nftables"] = NftVerdictName(machine.facts.nft);
    // Null rather than an empty string when the default route does not go through a tunnel.
    machineObject["vpn_route"] = machine.facts.strTunnel.empty()
                                     ? nlohmann::ordered_json()
                                     : nlohmann::ordered_json(machine.facts.strTunnel);
    machineObject["no_interface"] = machine.bNoInterface;
    machineObject["answers"] = account.nAnswers;
    nlohmann::ordered_json causes = nlohmann::ordered_json::array();
    for (const SearchCause& cause : account.causes) {
        nlohmann::ordered_json object;
        object["kind"] = CauseKindName(cause.kind);
        object["cause"] = cause.strCause;
        object["fix"] = cause.strFix;
        causes.push_back(object);
    }
    nlohmann::ordered_json root;
    root["interfaces"] = interfaces;
    root["machine"] = machineObject;
    root["causes"] = causes;
    return DumpLine(root);
}

namespace {

/// The account of the search just run, with the devices of the store as its answers.
SearchAccount AccountOfAnswers(const std::vector<DeviceRecord>& records) {
    std::vector<std::string> answeredIPs;
    for (const DeviceRecord& record : records) {
        // strnlen bounds the read to the fixed ip array, so an array filled to its end without a
        // NUL is still read safely.
        answeredIPs.emplace_back(record.ip, strnlen(record.ip, sizeof(record.ip)));
    }
    return AccountOfSearch(GetSearchStatus(), answeredIPs);
}

} // namespace

// The column order here must match the one FormatWatchEvent uses for its CSV lines: "event", then
// kExportFields.
std::string FormatWatchCsvHeader() {
    std::string strLine = "event";
    for (const char* pszField : kExportFields) {
        strLine += std::string(",") + pszField;
    }
    return strLine + "\r\n";
}

// CSV lines turn non-string values into their JSON text. Text lines pad the event, host and IP to
// 8, 16 and 15 display columns plus two spaces, with the product last and unpadded. For example,
// "gone" is width 4, so it gets 4 pad spaces and 2 separator spaces. A value wider than its column
// is not cut, and it shifts the rest of the line.
std::string FormatWatchEvent(const char* pszEvent, const DeviceRecord& record, WatchFormat format) {
    if (format == WatchFormat::Csv) {
        // The device's CSV row, as the list prints it, after the event.
        const nlohmann::ordered_json object = DeviceJsonObject(record);
        std::string strLine = CsvField(pszEvent);
        for (const char* pszField : kExportFields) {
            const auto& value = object[pszField];
            strLine += "," + CsvField(value.is_string() ? value.get<std::string>() : value.dump());
        }
        return strLine + "\r\n";
    }
    if (format == WatchFormat::Json) {
        nlohmann::ordered_json object;
        object["event"] = pszEvent;
        object.update(DeviceJsonObject(record));
        return DumpLine(object);
    }
    std::string strLine;
    const std::string fields[] = {pszEvent, ExportText(record.host), ExportText(record.ip)};
    const size_t nWidths[] = {8, 16, 15};
    for (size_t i = 0; i < 3; ++i) {
        strLine += fields[i] +
                   std::string(
                       nWidths[i] > DisplayWidth(fields[i]) ? nWidths[i] - DisplayWidth(fields[i]) : 0, ' ') +
                   "  ";
    }
    return strLine + ExportText(record.product) + "\n";
}

std::string FormatDeviceLines(const std::vector<DeviceRecord>& records) {
    std::string strOut;
    // Reverse iteration prints the newest device first.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        strOut += FormatDeviceJson(*it);
    }
    return strOut;
}

// Sizes each column to its widest cell across all rows, which may differ in length. Every cell but
// the last in a row is padded and followed by two spaces, so lines have no trailing blanks. For
// example, with a column holding "Id" and "abc" (width 3), "Id" is followed by 1 + 2 spaces.
std::string FormatAlignedTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
        }
    }
    std::string strOut;
    for (const auto& row : rows) {
        std::string strLine;
        for (size_t i = 0; i < row.size(); ++i) {
            strLine += row[i];
            if (i + 1 < row.size()) {
                strLine += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
            }
        }
        strOut += strLine + "\n";
    }
    return strOut;
}

std::string FormatDeviceTable(const std::vector<DeviceRecord>& records) {
    std::vector<std::vector<std::string>> rows = {{"Host Name", "IP Address", "Device Type"}};
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        rows.push_back({ExportText(it->host), ExportText(it->ip), ExportText(it->product)});
    }
    return FormatAlignedTable(rows);
}

int RunScanner(int argc, const char* const argv[]) {
    ScanOptions options;
    const int nExit = ParseScanArguments(argc, argv, options, std::cout, std::cerr);
    // -1 means parsing succeeded and the program should run. 0 and 2 are final exit codes.
    if (nExit >= 0) {
        return nExit;
    }

    CDeviceMemory memory;
    memory.SetLog(
        [](const std::string& strLine) { std::fputs(("roamdock-scan: " + strLine + "\n").c_str(), stderr); });
    if (IsMemoryCommand(options)) {
        // The result of Open is ignored here, because RunMemoryCommand checks the state itself.
        memory.Open(DefaultDeviceMemoryPath());
        return RunMemoryCommand(options, memory, stdout, stderr);
    }
    CDeviceMemory* pMemory = nullptr;
    // A diagnosis asks once and changes nothing: no device is remembered, or marked away.
    if (!options.bNoRemember && !options.bDiagnose) {
        // A memory that cannot be used said why; the search goes on without it.
        pMemory = memory.Open(DefaultDeviceMemoryPath()) == MemoryState::Ready ? &memory : nullptr;
        if (options.bChanges && pMemory == nullptr) {
            std::fputs("roamdock-scan: --changes needs the remembered devices, which cannot be used.\n",
                       stderr);
            return 1;
        }
    }

    FILE* pOut = stdout;
    if (!options.strLogPath.empty()) {
        // The engine copies every log line to standard output; keep that stream for our own output
        // and let the copies go to standard error.
        std::fflush(stdout);
        const int fdOut = dup(STDOUT_FILENO);
        FILE* pDup = fdOut >= 0 ? fdopen(fdOut, "w") : nullptr;
        // Keeps the original stdout as pDup and points fd 1 at stderr. If dup2 fails, pDup is
        // closed and output stays on stdout.
        if (pDup != nullptr && dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) {
            pOut = pDup;
        } else if (pDup != nullptr) {
            std::fclose(pDup);
        }
    }
    s_pReportOut = pOut;
    s_bReports = options.bReports;
    // --reports forces JSON watch lines, so the raw report lines and the event lines share one
    // format.
    s_watchFormat = (options.bJson || options.bReports) ? WatchFormat::Json
                    : options.bCsv                      ? WatchFormat::Csv
                                                        : WatchFormat::Text;
    // Resets the shared flags so that the engine threads, once started, begin from a known state.
    s_bWatching = false;
    s_bStoreChanged = false;
    if (options.bWatch) {
        // Blocked before the engine starts its threads, which inherit the mask: only the main
        // thread takes the stop signal, and it shuts the engine down before leaving.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    }

    // The store's own start, plus the scanner's log and report printer; both must be set before
    // the engine starts.
    g_bLogEnable = false;
    // Clears the buffer so the memcpy below leaves a NUL-terminated path. The parser already
    // limited its length.
    std::memset(g_szLogPath, 0, sizeof(g_szLogPath));
    g_pfnFindDevice = OnStoreFindDevice;
    g_bRefreshInterfaces = true;
    if (!options.strLogPath.empty()) {
        std::memcpy(g_szLogPath, options.strLogPath.data(), options.strLogPath.size());
        g_bLogEnable = true;
    }
    if (options.bReports || options.bWatch) {
        // The scanner's callback takes over store updates whenever reports or watch lines must be
        // printed.
        g_pfnFindDevice = OnScanReport;
    }
    g_pfnDropDevice = options.bReports ? OnScanDrop : nullptr;
    // Like the window, the scanner holds no capability: the broadcast search runs through the
    // port-67 helper when it may not bind the port itself.
    g_pfnStartPort67Relay = StartPort67Helper;
    // Every global and callback above must be set before this call, because the engine's threads
    // read them once started.
    StartSearchDevice();

    // GetSearchStatus is read only after SendMessage, so it covers this search.
    SendMessage();
    // Say once why part of the search, or all of it, could not run; an empty list says nothing.
    const SearchStatus status = GetSearchStatus();
    std::fputs(FormatSearchProblems(status).c_str(), stderr);
    // A search counts as run when at least one datagram went out. That decides the final exit
    // code.
    const bool bSearchRan = status.nDatagramsSent > 0;
    if (!bSearchRan) {
        std::fputs("roamdock-scan: no search could be sent.\n", stderr);
    }
    if (status.nInterfaces == 0) {
        // Nothing can answer: say so now instead of counting down, and leave the memory as it is
        // (nobody is away when nothing was asked).
        if (options.bDiagnose) {
            // The diagnosis is printed even with no interface, with zero answers, and the exit
            // code is still 1.
            const SearchAccount account = AccountOfAnswers({});
            WriteOut(options.bJson ? FormatAccountJson(account) : FormatAccountTable(account));
        }
        ExitSearchDevice();
        return 1;
    }
    if (options.bDiagnose) {
        // The diagnosis sleeps the full --seconds. Its exit code is 0 only if the store holds at
        // least one device.
        std::this_thread::sleep_for(std::chrono::seconds(options.nSeconds));
        std::vector<DeviceRecord> records;
        {
            std::lock_guard<std::mutex> lock(g_findDeviceMutex);
            records = CopyDevices(GetDeviceStore());
        }
        const SearchAccount account = AccountOfAnswers(records);
        WriteOut(options.bJson ? FormatAccountJson(account) : FormatAccountTable(account));
        ExitSearchDevice();
        return records.empty() ? 1 : 0;
    }
    bool bStopped = false;
    if (options.bWatch) {
        // In watch mode a stop signal cuts the first wait short. bStopped then keeps watching from
        // starting.
        bStopped = WaitForStopSignal(options.nSeconds);
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(options.nSeconds));
    }

    {
        // Under the dispatch mutex, so no change falls between the list and the first watched report.
        std::lock_guard<std::mutex> lock(g_findDeviceMutex);
        // With --reports the devices were already printed as they arrived, so no list follows, but
        // the search is still remembered.
        if (options.bReports) {
            RememberSearch(pMemory, CopyDevices(GetDeviceStore()));
        } else {
            // While this lock is held the engine's reports wait. The copy, the memory update, the
            // printed list and the s_bWatching switch therefore form one step.
            const std::vector<DeviceRecord> records = CopyDevices(GetDeviceStore());
            const std::vector<ScanChange> changes = RememberSearch(pMemory, records);
            std::string strText;
            if (options.bChanges) {
                strText = FormatChanges(changes, options.bJson  ? WatchFormat::Json
                                                 : options.bCsv ? WatchFormat::Csv
                                                                : WatchFormat::Text);
            } else if (options.bWatch && !options.bReports && (options.bJson || options.bCsv)) {
                // Watched output stays in one format: the first list is events too, "listed".
                strText = options.bCsv ? FormatWatchCsvHeader() : std::string();
                for (auto it = records.rbegin(); it != records.rend(); ++it) {
                    strText += FormatWatchEvent("listed", *it, s_watchFormat);
                }
            } else {
                strText = options.bJson  ? FormatDeviceLines(records)
                          : options.bCsv ? FormatDevicesCsv({records.rbegin(), records.rend()})
                                         : FormatDeviceTable(records);
            }
            std::fwrite(strText.data(), 1, strText.size(), pOut);
        }
        std::fflush(pOut);
        s_bWatching = options.bWatch && !bStopped;
    }
    // The hint is printed only when a search went out and the engine counted no report at all.
    if (bSearchRan && g_nReportsSinceSearch == 0) {
        std::fputs(FormatNoAnswerHint(AccountOfAnswers({}).causes).c_str(), stderr);
    }
    if (s_bWatching) {
        // Runs only if watch was asked for and no signal came during the first wait.
        WatchUntilStopped(pMemory);
    }
    ExitSearchDevice();
    std::fflush(pOut);
    // Exit 0 whenever a search was sent, even if nothing answered.
    return bSearchRan ? 0 : 1;
}
