// Lab.h: a small LAN built out of network namespaces for tests of real networks, as root.
//
// Hosts are network namespaces. A segment is a Linux bridge inside a "switch" namespace of its
// own, and a card is a veth pair from a host to that bridge, so that nothing is made in the
// machine's own namespace and deleting the namespaces deletes every bridge and veth. Every name
// starts with qlab<pid>-; the Lab removes what it made when it ends (also after a failed
// assertion or an exception), and a new Lab first removes what a killed run left behind.
//
// Addresses come only from the documentation ranges (see LabAddress.h). No host gets a route
// beyond its own links, and IPv6 is off in the lab so that the links carry only what tests send,
// unless a test turns link-local IPv6 on for a host (EnableLinkLocalIpv6).
//
// A Lab is used from one thread, and only one Lab lives in a process at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LabAddress.h"
#include "LabError.h"
#include "LabProcess.h"
#include "NamespaceScope.h"

namespace quorlin::test {

// Empty when a lab can be built here; else one line saying why not, for GTEST_SKIP().
std::string LabUnavailableReason();

enum class LossDirection {
    ToHost,    // frames the segment delivers to the card; each receiver loses its own copy
    FromHost,  // frames the card sends; a lost one reaches nobody on the segment
};

// One network card of a lab host and where it is plugged in.
struct LabCard {
    std::string host;
    std::string segment;
    std::string name;  // the interface inside the host, "eth0"
    std::string port;  // its peer on the segment's bridge, inside the switch namespace
    std::vector<LabAddress> addresses;
    std::map<LossDirection, int> lossPercent;

    // The first address's facts, for the common one-address card.
    const std::string& Address() const { return addresses.at(0).address; }
    const std::string& Broadcast() const { return addresses.at(0).broadcast; }
};

class Lab {
public:
    // Removes stale labs of runs that are no longer alive. Throws LabError when another Lab
    // lives in this process.
    Lab();
    // Stops every process it started, then deletes every namespace it made.
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // Names are 1 to 15 lower-case letters and digits, unique among hosts and among segments.
    void AddHost(const std::string& host);
    // Gives `host`'s cards, those it has and those it gets, their IPv6 link-local address, and
    // nothing more: no router solicitation, no address or route learnt from an advertisement,
    // and no duplicate address detection, so that an address can be bound as soon as it is on.
    void EnableLinkLocalIpv6(const std::string& host);
    void AddSegment(const std::string& segment);

    // Plugs a new card `cardName` (at most 15 characters) of `host` into `segment`, with
    // `addresses` ("192.0.2.10/24", checked by ParseLabAddress) and their directed broadcasts,
    // and brings it up. Every argument is checked before anything is made.
    const LabCard& Connect(const std::string& host, const std::string& segment,
                           const std::string& cardName, const std::vector<std::string>& addresses);
    void AddAddress(const std::string& host, const std::string& cardName, const std::string& cidr);
    void RemoveAddress(const std::string& host, const std::string& cardName,
                       const std::string& cidr);

    // Random loss of IPv4 frames, 0 to 100 percent; 0 removes the rule. Takes effect at once,
    // also while traffic flows.
    void SetLoss(const std::string& host, const std::string& cardName, LossDirection direction,
                 int percent);

    const LabCard& Card(const std::string& host, const std::string& cardName) const;
    std::vector<LabCard> Cards(const std::string& host) const;

    // Runs a program inside `host`, no shell: Run("tool", {"ip", "addr", "add", ...}).
    ProgramResult Run(const std::string& host, const std::vector<std::string>& argv,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // The same, throwing LabError with the program's output unless it exits with 0.
    std::string MustRun(const std::string& host, const std::vector<std::string>& argv) const;

    // Starts a program inside `host` and leaves it running; read its ready line with
    // ReadLine(). It is stopped and reaped by Stop(), or by the Lab's end at the latest.
    LabProcess& Start(const std::string& host, const std::vector<std::string>& argv);

    // Moves the calling thread into `host` until the returned scope ends.
    NamespaceScope Enter(const std::string& host) const;

    const std::string& Prefix() const { return m_prefix; }  // "qlab<pid>-"
    std::string Namespace(const std::string& host) const;   // "qlab<pid>-tool"
    std::string NamespacePath(const std::string& host) const;
    // Every namespace this Lab made, hosts and switches alike.
    const std::vector<std::string>& Namespaces() const { return m_namespaces; }

    // Deletes the lab namespaces of processes that are no longer alive; the names it deleted.
    static std::vector<std::string> SweepStale();

private:
    std::string SwitchNamespace(const std::string& segment) const;
    void MakeNamespace(const std::string& name);
    void ApplyLoss(const std::string& segment) const;
    LabCard& FindCard(const std::string& host, const std::string& cardName);
    void RequireHost(const std::string& host) const;

    std::string m_prefix;
    std::vector<std::string> m_hosts;
    std::vector<std::string> m_segments;
    std::vector<std::string> m_namespaces;
    std::deque<LabCard> m_cards;  // a deque: Connect hands out references that must stay valid
    std::vector<std::unique_ptr<LabProcess>> m_processes;
};

}  // namespace quorlin::test
