/*
 * Builds and tears down the namespace LAN that Lab.h describes by running the ip and nft programs
 * through RunProgram, where each setup step goes through Must and so throws LabError on a nonzero
 * exit. Each host and each segment's switch is a namespace named from the pid prefix; Connect
 * joins a host to a switch with a veth pair, and SetLoss rebuilds a whole segment's nft bridge
 * rules from every card's loss map through ApplyLoss. The Lab records hosts, segments, namespaces,
 * cards and started processes in order of creation, and its destructor drops the processes before
 * it deletes the namespaces in reverse. A process-wide flag allows one live Lab, and SweepStale
 * reads the same flag to tell this process's live namespaces from leftovers.
 */
#include "Lab.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace quorlin::test {
namespace {

// `ip netns add` keeps named namespaces here, so SweepStale lists this folder and NamespacePath
// builds its paths under it.
constexpr std::string_view kNamespaceFolder = "/var/run/netns";
constexpr std::string_view kNamePrefix = "qlab";
constexpr std::size_t kMaxInterfaceName = 15;  // IFNAMSIZ less the terminating zero
// Every switch namespace holds exactly one bridge, so the name needs no segment in it.
const std::string kBridge = "br0";

// One Lab at a time: its names carry only the process id.
std::atomic<bool> g_labAlive{false};

// Joins the arguments with single spaces for error messages, e.g. {"ip","netns","add","x"} gives
// "ip netns add x"; there is no quoting.
std::string Joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& argument : argv)
        text.append(text.empty() ? "" : " ").append(argument);
    return text;
}

// Throws with the command, its exit code and its output, so a building method stops at the first
// step that fails.
void Must(const std::vector<std::string>& argv, const std::string& input = {}) {
    const ProgramResult result = RunProgram(argv, input);
    if (result.exitCode != 0)
        throw LabError(Joined(argv) + " failed (exit " + std::to_string(result.exitCode) +
                       "): " + result.output);
}

// There is no dash in a valid name, so a host never collides with a "sw-" switch name, and in
// LabPidOf the first dash is always the one after the pid.
bool IsLabName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxInterfaceName &&
           std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::islower(c) || std::isdigit(c); });
}

// Allows letters, digits, _, - and . up to the interface name limit, but rejects "lo" and names
// made only of dots such as "." or "..".
bool IsCardName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxInterfaceName && name != "lo" &&
           std::all_of(name.begin(), name.end(),
                       [](unsigned char c) {
                           return std::isalnum(c) || c == '_' || c == '-' || c == '.';
                       }) &&
           name.find_first_not_of('.') != std::string::npos;
}

// The process id in a lab namespace name, "qlab<pid>-...".
std::optional<pid_t> LabPidOf(std::string_view name) {
    // Example: "qlab4321-tool" is stripped to "4321-tool", the dash is at 4, and the pid is 4321;
    // "qlab-x" (dash at 0) and "qlabfoo" (no dash) yield nothing. The bound of 9 allows at most
    // nine digits, which always fit in a pid_t.
    if (!name.starts_with(kNamePrefix))
        return std::nullopt;
    name.remove_prefix(kNamePrefix.size());
    const auto dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9)
        return std::nullopt;
    pid_t pid = 0;
    for (const char c : name.substr(0, dash)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Signal 0 only probes: success, or EPERM for a process owned by another user, counts as alive,
// and any other failure as gone.
bool IsAlive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Reports on stderr instead of throwing: the destructor and the sweep both call this, and each
// goes on to the next name after a failure.
bool DeleteNamespace(const std::string& name) {
    try {
        const ProgramResult result = RunProgram({"ip", "netns", "del", name});
        if (result.exitCode == 0)
            return true;
        std::fprintf(stderr, "lab: cannot delete namespace %s: %s\n", name.c_str(),
                     result.output.c_str());
    } catch (const LabError& error) {
        std::fprintf(stderr, "lab: cannot delete namespace %s: %s\n", name.c_str(), error.what());
    }
    return false;
}

// Without IPv6 the links carry only what the tests send: no duplicate address detection, no
// router solicitations and no link-local routes.
void TurnOffIpv6(const std::string& namespacePath) {
    // The scope moves this thread into the namespace, so the /proc/sys/net writes below change
    // that namespace and not the machine's own.
    NamespaceScope inside(namespacePath);
    for (const char* path : {"/proc/sys/net/ipv6/conf/all/disable_ipv6",
                             "/proc/sys/net/ipv6/conf/default/disable_ipv6"}) {
        std::ofstream(path) << "1\n";  // absent on a kernel without IPv6, which is as good
    }
}

// Link-local IPv6 only: every interface's settings first ("all", "default" for cards made
// later, and each one there is), then IPv6 itself on.
void TurnOnLinkLocalIpv6(const std::string& namespacePath) {
    NamespaceScope inside(namespacePath);
    const std::filesystem::path conf = "/proc/sys/net/ipv6/conf";
    std::error_code error;
    std::vector<std::filesystem::path> interfaces;
    // Includes "all" and "default" besides each card; a listing error or an empty listing is taken
    // to mean that IPv6 is absent.
    for (const auto& entry : std::filesystem::directory_iterator(conf, error))
        interfaces.push_back(entry.path());
    if (error || interfaces.empty())
        throw LabError("this kernel has no IPv6 to turn on");
    for (const auto& interface : interfaces) {
        for (const char* setting :
             {"accept_ra", "autoconf", "accept_dad", "router_solicitations"}) {
            std::ofstream(interface / setting) << "0\n";
        }
    }
    // These writes are checked, unlike the per-interface ones, because without them no link-local
    // address ever appears.
    for (const char* which : {"default", "all"}) {
        if (!(std::ofstream(conf / which / "disable_ipv6") << "0\n"))
            throw LabError(std::string("cannot turn IPv6 on for ") + which);
    }
}

// Names the chain that AddSegment made: ToHost maps to to_host on the forward hook, and FromHost
// maps to from_host on prerouting.
std::string NftChain(LossDirection direction) {
    return direction == LossDirection::ToHost ? "to_host" : "from_host";
}

}  // namespace

// Names not of the form qlab<digits>- are left alone; an unreadable folder ends the loop at once,
// through the error code, and an empty list is returned.
std::vector<std::string> Lab::SweepStale() {
    std::vector<std::string> deleted;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kNamespaceFolder, error)) {
        const std::string name = entry.path().filename().string();
        const auto pid = LabPidOf(name);
        if (!pid)
            continue;
        // This process's own names are stale too (a reused pid), unless its Lab is alive.
        const bool mine = *pid == ::getpid();
        if ((mine && g_labAlive) || (!mine && IsAlive(*pid)))
            continue;
        if (DeleteNamespace(name))
            deleted.push_back(name);
    }
    return deleted;
}

// The sweep runs before the flag is set, so a leftover namespace under this process's own pid,
// from an earlier process that had the same pid, is deleted as well.
Lab::Lab() : m_prefix(std::string(kNamePrefix) + std::to_string(::getpid()) + "-") {
    if (g_labAlive)
        throw LabError("only one Lab may live in a process at a time");
    SweepStale();
    g_labAlive = true;
}

Lab::~Lab() {
    // Processes first: a simulator must not see its card vanish under it.
    while (!m_processes.empty())
        m_processes.pop_back();
    // Deleting a namespace deletes its veth ends and bridges with it.
    for (auto name = m_namespaces.rbegin(); name != m_namespaces.rend(); ++name)
        DeleteNamespace(*name);
    // Cleared last, so that a new Lab can follow; a namespace that could not be deleted is left
    // for the next SweepStale.
    g_labAlive = false;
}

// For example, host "tool" under pid 4321 gives "qlab4321-tool".
std::string Lab::Namespace(const std::string& host) const {
    return m_prefix + host;
}

std::string Lab::NamespacePath(const std::string& host) const {
    return std::string(kNamespaceFolder) + "/" + Namespace(host);
}

// The dash keeps it apart from every host's name, which has none.
std::string Lab::SwitchNamespace(const std::string& segment) const {
    // For example, segment "lan" under pid 4321 gives "qlab4321-sw-lan".
    return m_prefix + "sw-" + segment;
}

// The name is recorded as soon as the namespace exists, so the destructor still deletes it if
// turning IPv6 off then throws.
void Lab::MakeNamespace(const std::string& name) {
    Must({"ip", "netns", "add", name});
    m_namespaces.push_back(name);
    TurnOffIpv6(std::string(kNamespaceFolder) + "/" + name);
}

void Lab::RequireHost(const std::string& host) const {
    if (std::find(m_hosts.begin(), m_hosts.end(), host) == m_hosts.end())
        throw LabError("no lab host named \"" + host + "\"");
}

void Lab::AddHost(const std::string& host) {
    if (!IsLabName(host))
        throw LabError("lab host name \"" + host + "\": use 1 to 15 lower-case letters and digits");
    if (std::find(m_hosts.begin(), m_hosts.end(), host) != m_hosts.end())
        throw LabError("lab host \"" + host + "\" exists already");
    // The host is listed only once its namespace exists, so a failed add leaves the name free to
    // try again.
    MakeNamespace(Namespace(host));
    m_hosts.push_back(host);
    Must({"ip", "-n", Namespace(host), "link", "set", "lo", "up"});
}

void Lab::EnableLinkLocalIpv6(const std::string& host) {
    RequireHost(host);
    TurnOnLinkLocalIpv6(NamespacePath(host));
}

void Lab::AddSegment(const std::string& segment) {
    if (!IsLabName(segment))
        throw LabError("lab segment name \"" + segment +
                       "\": use 1 to 15 lower-case letters and digits");
    if (std::find(m_segments.begin(), m_segments.end(), segment) != m_segments.end())
        throw LabError("lab segment \"" + segment + "\" exists already");
    const std::string ns = SwitchNamespace(segment);
    // The bridge and the nft table below both live in the switch namespace, so deleting that
    // namespace removes them too.
    MakeNamespace(ns);
    m_segments.push_back(segment);
    Must({"ip", "-n", ns, "link", "add", kBridge, "type", "bridge"});
    Must({"ip", "-n", ns, "link", "set", kBridge, "up"});
    // The loss chains: prerouting sees a frame once as it enters the bridge, so a frame lost
    // there reaches no one; forward sees each copy as it leaves for one port.
    Must({"ip", "netns", "exec", ns, FindProgram("nft"), "-f", "-"},
         "add table bridge qlab\n"
         "add chain bridge qlab from_host { type filter hook prerouting priority 0; }\n"
         "add chain bridge qlab to_host { type filter hook forward priority 0; }\n");
}

const LabCard& Lab::Connect(const std::string& host, const std::string& segment,
                            const std::string& cardName,
                            const std::vector<std::string>& addresses) {
    RequireHost(host);
    if (std::find(m_segments.begin(), m_segments.end(), segment) == m_segments.end())
        throw LabError("no lab segment named \"" + segment + "\"");
    if (!IsCardName(cardName))
        throw LabError("card name \"" + cardName + "\": use 1 to 15 letters, digits, _ - .");
    for (const auto& card : m_cards) {
        if (card.host == host && card.name == cardName)
            throw LabError("lab host \"" + host + "\" has a card \"" + cardName + "\" already");
    }
    // The port name counts every card of the Lab, so it is unique in each switch namespace. Every
    // address goes through ParseLabAddress here, before any ip command runs.
    LabCard card{host, segment, cardName, "port" + std::to_string(m_cards.size()), {}, {}};
    for (const auto& cidr : addresses)
        card.addresses.push_back(ParseLabAddress(cidr));

    const std::string hostNs = Namespace(host);
    const std::string switchNs = SwitchNamespace(segment);
    // Both ends are made where they live: nothing passes through the machine's own namespace.
    Must({"ip", "-n", hostNs, "link", "add", cardName, "type", "veth", "peer", "name", card.port,
          "netns", switchNs});
    // Recorded once the veth exists, so a later failing step still leaves the card findable;
    // deleting the host namespace removes both ends.
    m_cards.push_back(card);
    Must({"ip", "-n", switchNs, "link", "set", card.port, "master", kBridge, "up"});
    for (const auto& address : card.addresses) {
        Must({"ip", "-n", hostNs, "addr", "add", address.Cidr(), "broadcast", address.broadcast,
              "dev", cardName});
    }
    Must({"ip", "-n", hostNs, "link", "set", cardName, "up"});
    // Deque push_back leaves earlier references valid, so references handed out by earlier calls
    // still hold.
    return m_cards.back();
}

// Throws rather than returning null, so every caller can use the reference directly.
LabCard& Lab::FindCard(const std::string& host, const std::string& cardName) {
    for (auto& card : m_cards) {
        if (card.host == host && card.name == cardName)
            return card;
    }
    throw LabError("lab host \"" + host + "\" has no card \"" + cardName + "\"");
}

// FindCard only searches, so the cast lets the const and non-const lookups share one loop.
const LabCard& Lab::Card(const std::string& host, const std::string& cardName) const {
    return const_cast<Lab*>(this)->FindCard(host, cardName);
}

// Copies, in connection order; later changes to the Lab do not reach the returned cards.
std::vector<LabCard> Lab::Cards(const std::string& host) const {
    std::vector<LabCard> cards;
    std::copy_if(m_cards.begin(), m_cards.end(), std::back_inserter(cards),
                 [&](const LabCard& card) { return card.host == host; });
    return cards;
}

void Lab::AddAddress(const std::string& host, const std::string& cardName,
                     const std::string& cidr) {
    LabCard& card = FindCard(host, cardName);
    const LabAddress address = ParseLabAddress(cidr);
    Must({"ip", "-n", Namespace(host), "addr", "add", address.Cidr(), "broadcast",
          address.broadcast, "dev", cardName});
    // Recorded only after ip accepts the address, so the card's list matches the interface.
    card.addresses.push_back(address);
}

void Lab::RemoveAddress(const std::string& host, const std::string& cardName,
                        const std::string& cidr) {
    LabCard& card = FindCard(host, cardName);
    const LabAddress address = ParseLabAddress(cidr);
    const auto held = std::find_if(card.addresses.begin(), card.addresses.end(),
                                   [&](const LabAddress& a) { return a.Cidr() == address.Cidr(); });
    // Throws before running ip when the card holds no such address; the record is dropped only
    // after ip has deleted it.
    if (held == card.addresses.end())
        throw LabError("card \"" + cardName + "\" of \"" + host + "\" has no address " + cidr);
    Must({"ip", "-n", Namespace(host), "addr", "del", address.Cidr(), "dev", cardName});
    card.addresses.erase(held);
}

void Lab::SetLoss(const std::string& host, const std::string& cardName, LossDirection direction,
                  int percent) {
    if (percent < 0 || percent > 100)
        throw LabError("loss must be 0 to 100 percent, not " + std::to_string(percent));
    LabCard& card = FindCard(host, cardName);
    // An entry of 0 is erased, so ApplyLoss writes no rule for it; the whole segment is then
    // rebuilt, not just this card.
    if (percent == 0)
        card.lossPercent.erase(direction);
    else
        card.lossPercent[direction] = percent;
    ApplyLoss(card.segment);
}

// Rewrites the segment's loss rules in one nft transaction, so that a change takes effect
// between two frames and never leaves the rules half written.
void Lab::ApplyLoss(const std::string& segment) const {
    // For example, port0 with ToHost at 30 adds the rule `to_host oifname "port0" ether type ip
    // numgen random mod 100 < 30 drop`, which drops roughly 30 of every 100 IPv4 frames; at 100
    // the chance clause is empty, so every such frame is dropped.
    std::string script = "flush chain bridge qlab from_host\nflush chain bridge qlab to_host\n";
    for (const auto& card : m_cards) {
        if (card.segment != segment)
            continue;
        for (const auto& [direction, percent] : card.lossPercent) {
            // Only IPv4: ARP stays whole so that the loss a test sets is the loss its
            // datagrams see, not compounded by failed address resolution.
            const std::string port = direction == LossDirection::ToHost ? "oifname" : "iifname";
            // nft types the bound by the generator's range 0-99, so 100% is a plain drop.
            const std::string chance =
                percent < 100 ? "numgen random mod 100 < " + std::to_string(percent) + " " : "";
            script += "add rule bridge qlab " + NftChain(direction) + " " + port + " \"" +
                      card.port + "\" ether type ip " + chance + "drop\n";
        }
    }
    Must({"ip", "netns", "exec", SwitchNamespace(segment), FindProgram("nft"), "-f", "-"}, script);
}

namespace {

// Builds "ip netns exec <ns> <program> args…"; when FindProgram returns empty, the bare name is
// kept and ip searches its PATH.
std::vector<std::string> InNamespace(const std::string& ns, const std::vector<std::string>& argv) {
    if (argv.empty())
        throw LabError("no program to run");
    std::vector<std::string> command{"ip", "netns", "exec", ns};
    // `ip netns exec` looks the program up in PATH, which in a test often lacks the sbin folders.
    const std::string program = FindProgram(argv.front());
    command.push_back(program.empty() ? argv.front() : program);
    command.insert(command.end(), argv.begin() + 1, argv.end());
    return command;
}

}  // namespace

ProgramResult Lab::Run(const std::string& host, const std::vector<std::string>& argv,
                       std::chrono::milliseconds timeout) const {
    RequireHost(host);
    // No standard input is passed; the timeout bounds the whole run.
    return RunProgram(InNamespace(Namespace(host), argv), {}, timeout);
}

std::string Lab::MustRun(const std::string& host, const std::vector<std::string>& argv) const {
    const ProgramResult result = Run(host, argv);
    if (result.exitCode != 0)
        throw LabError("in " + host + ": " + Joined(argv) + " failed (exit " +
                       std::to_string(result.exitCode) + "): " + result.output);
    return result.output;
}

LabProcess& Lab::Start(const std::string& host, const std::vector<std::string>& argv) {
    RequireHost(host);
    // The unique_ptr keeps the returned reference valid while m_processes grows, until the
    // destructor pops it.
    m_processes.push_back(std::make_unique<LabProcess>(InNamespace(Namespace(host), argv)));
    return *m_processes.back();
}

NamespaceScope Lab::Enter(const std::string& host) const {
    RequireHost(host);
    // Returned by value; the thread stays inside the host until the caller's scope object is
    // destroyed.
    return NamespaceScope(NamespacePath(host));
}

}  // namespace quorlin::test
