// The namespace lab built for real, as root: datagrams and broadcasts go where a LAN would take
// them, loss rules drop about what they are set to, programs and threads run inside a host,
// nothing routes beyond the lab's links, and nothing of a lab outlives it or its killed run.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "Lab.h"
#include "LabSockets.h"

using namespace quorlin::test;
using namespace std::chrono_literals;

namespace {

// Each receiver binds this port inside its own host's namespace, so the same number never clashes
// between hosts.
constexpr uint16_t kPort = 41999;

class LabTest : public ::testing::Test {
protected:
    // Every test is skipped, with the given reason, wherever a lab cannot be built.
    void SetUp() override {
        if (const std::string reason = LabUnavailableReason(); !reason.empty())
            GTEST_SKIP() << reason;
    }
};

// The tool with one card on each of two segments, and one device on each segment.
void BuildTwoSegments(Lab& lab) {
    // The tool sits on both segments, and each device on only one. A datagram reaching the wrong
    // device would show that it crossed segments.
    lab.AddSegment("lana");
    lab.AddSegment("lanb");
    for (const char* host : {"tool", "deva", "devb"})
        lab.AddHost(host);
    lab.Connect("tool", "lana", "eth0", {"192.0.2.1/24"});
    lab.Connect("tool", "lanb", "eth1", {"198.51.100.1/24"});
    lab.Connect("deva", "lana", "eth0", {"192.0.2.10/24"});
    lab.Connect("devb", "lanb", "eth0", {"198.51.100.10/24"});
}

std::unique_ptr<UdpSocket> SocketIn(const Lab& lab, const std::string& host, uint16_t port = 0) {
    // The namespace scope ends on return, but the socket stays in the host's namespace.
    const auto inside = lab.Enter(host);
    return std::make_unique<UdpSocket>(port);
}

// The lab namespaces `ip netns list` shows for `prefix`.
std::vector<std::string> ListedNamespaces(const std::string& prefix) {
    // Only the first word of each line is kept, since `ip netns list` may append an id in
    // parentheses.
    const ProgramResult listed = RunProgram({"ip", "netns", "list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    std::vector<std::string> names;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix))
            names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
}

ino_t NamespaceInode(const std::string& path) {
    struct stat status {};
    // Returns 0 when stat fails, for example when the path no longer exists.
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// How many of `count` datagrams sent from `from` to `to` arrive. Sent in bursts that the
// veth backlog always holds, so that only the loss rules drop anything.
int Delivered(const UdpSocket& from, const UdpSocket& to, const std::string& address, int count,
              const std::string& round) {
    // Only payloads starting with `round` are counted, so late datagrams from an earlier round
    // cannot inflate the count.
    int received = 0;
    const auto drain = [&](std::chrono::milliseconds quiet) {
        while (const auto datagram = to.Receive(quiet))
            received += datagram->payload.starts_with(round) ? 1 : 0;
    };
    // The receiver is drained for 20 ms after every 50th send (i = 49, 99, ...), so at most 50
    // datagrams are ever waiting.
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(from.SendTo(address, kPort, round + std::to_string(i)));
        if (i % 50 == 49)
            drain(20ms);
    }
    // A final 150 ms of quiet collects whatever is still in flight. Receive returns nothing once
    // that much time passes without a datagram.
    drain(150ms);
    return received;
}

TEST_F(LabTest, DatagramCrossesASegment) {
    Lab lab;
    BuildTwoSegments(lab);
    const auto device = SocketIn(lab, "deva", kPort);
    const auto tool = SocketIn(lab, "tool");

    // deva is reached only through lana, so the reply's source must be the tool's eth0 address.
    ASSERT_TRUE(tool->SendTo(lab.Card("deva", "eth0").Address(), kPort, "hello"));
    const auto datagram = device->Receive(2s);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->payload, "hello");
    EXPECT_EQ(datagram->source, lab.Card("tool", "eth0").Address());
}

TEST_F(LabTest, LimitedBroadcastLeavesOnlyTheChosenCard) {
    Lab lab;
    BuildTwoSegments(lab);
    // There are two ways to aim a limited broadcast at one card: bind the socket to the card, or
    // pass the card index with each datagram.
    enum class Method { BindToDevice, PacketInfo };
    const struct {
        Method method;
        const char* card;
        const char* reached;
        const char* missed;
    } cases[] = {
        {Method::BindToDevice, "eth0", "deva", "devb"},
        {Method::BindToDevice, "eth1", "devb", "deva"},
        {Method::PacketInfo, "eth0", "deva", "devb"},
        {Method::PacketInfo, "eth1", "devb", "deva"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            std::string(c.method == Method::BindToDevice ? "SO_BINDTODEVICE " : "IP_PKTINFO ") +
            c.card);
        const auto reached = SocketIn(lab, c.reached, kPort);
        const auto missed = SocketIn(lab, c.missed, kPort);
        // Sockets are made fresh for each case. The previous case's sockets are closed at the end
        // of its iteration, which frees kPort again.
        const auto tool = SocketIn(lab, "tool");
        if (c.method == Method::BindToDevice) {
            ASSERT_TRUE(tool->BindToCard(c.card));
            ASSERT_TRUE(tool->SendTo("255.255.255.255", kPort, "who is there"));
        } else {
            // if_nametoindex resolves names in the calling thread's namespace, so the tool's
            // namespace is entered to find its eth0 or eth1.
            const auto inside = lab.Enter("tool");
            ASSERT_TRUE(
                tool->SendVia(::if_nametoindex(c.card), "255.255.255.255", kPort, "who is there"));
        }
        const auto datagram = reached->Receive(2s);
        ASSERT_TRUE(datagram);
        EXPECT_EQ(datagram->payload, "who is there");
        EXPECT_EQ(datagram->source, lab.Card("tool", c.card).Address());
        // 300 ms of silence at the other device shows the broadcast did not also leave by the
        // other card.
        EXPECT_FALSE(missed->Receive(300ms));
    }
}

TEST_F(LabTest, LossDropsAboutTheShareSetAndCanBeChanged) {
    Lab lab;
    BuildTwoSegments(lab);
    const auto device = SocketIn(lab, "deva", kPort);
    const auto tool = SocketIn(lab, "tool");
    const std::string address = lab.Card("deva", "eth0").Address();
    const struct {
        const char* host;
        LossDirection direction;
    } cases[] = {{"deva", LossDirection::ToHost}, {"tool", LossDirection::FromHost}};
    // 400 datagrams at 50%: the standard deviation is 10, so 140 to 260 fails by chance about
    // once in a billion runs.
    constexpr int kCount = 400;
    // Incremented before each use, the round numbers give distinct payload prefixes "1:", "2:",
    // and so on.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // All 20 must arrive before any loss is set, which proves the path is clean.
        ASSERT_EQ(Delivered(*tool, *device, address, 20, std::to_string(++round) + ":"), 20);
        // ToHost on deva's card and FromHost on the tool's card both sit on the path from the tool
        // to deva.
        lab.SetLoss(c.host, "eth0", c.direction, 50);
        const int lossy = Delivered(*tool, *device, address, kCount, std::to_string(++round) + ":");
        EXPECT_GE(lossy, 140);
        EXPECT_LE(lossy, 260);
        // Setting 0 must remove the loss entirely, so every one of the 400 arrives.
        lab.SetLoss(c.host, "eth0", c.direction, 0);
        EXPECT_EQ(Delivered(*tool, *device, address, kCount, std::to_string(++round) + ":"),
                  kCount);
    }
    // Loss toward one card leaves the other direction and the other segment alone.
    lab.SetLoss("tool", "eth0", LossDirection::ToHost, 100);
    // ToHost on the tool's eth0 drops only what reaches the tool. At 100% all 50 still go from
    // tool to deva, and none come back.
    EXPECT_EQ(Delivered(*tool, *device, address, 50, std::to_string(++round) + ":"), 50);
    EXPECT_EQ(Delivered(*device, *tool, lab.Card("tool", "eth0").Address(), 50,
                        std::to_string(++round) + ":"),
              0);
}

TEST_F(LabTest, LossFromAHostTakesAFrameFromEveryReceiverAtOnce) {
    Lab lab;
    lab.AddSegment("lan");
    for (const char* host : {"tool", "deva", "devb"})
        lab.AddHost(host);
    // All three hosts share one segment, so one broadcast frame reaches both devices.
    lab.Connect("tool", "lan", "eth0", {"192.0.2.1/24"});
    lab.Connect("deva", "lan", "eth0", {"192.0.2.10/24"});
    lab.Connect("devb", "lan", "eth0", {"192.0.2.11/24"});
    const auto first = SocketIn(lab, "deva", kPort);
    const auto second = SocketIn(lab, "devb", kPort);
    const auto tool = SocketIn(lab, "tool");
    // Binding to eth0 makes the limited broadcast leave by that card.
    ASSERT_TRUE(tool->BindToCard("eth0"));
    // The loss is applied where the frame leaves the tool, before the segment copies it to each
    // receiver. So a dropped frame is lost to every receiver.
    lab.SetLoss("tool", "eth0", LossDirection::FromHost, 50);

    constexpr int kCount = 100;
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(tool->SendTo("255.255.255.255", kPort, std::to_string(i)));
    const auto heard = [](const UdpSocket& socket) {
        std::set<std::string> payloads;
        while (const auto datagram = socket.Receive(150ms))
            payloads.insert(datagram->payload);
        return payloads;
    };
    const std::set<std::string> heardByFirst = heard(*first);
    // Equal sets show each frame reached either both devices or neither.
    EXPECT_EQ(heard(*second), heardByFirst);
    // With 100 frames at 50%, the bounds of 10 and 90 leave a wide margin for chance.
    EXPECT_GT(heardByFirst.size(), 10u);
    EXPECT_LT(heardByFirst.size(), 90u);
}

TEST_F(LabTest, NoHostHasARouteBeyondItsOwnLinks) {
    Lab lab;
    BuildTwoSegments(lab);
    for (const char* host : {"tool", "deva", "devb"}) {
        SCOPED_TRACE(host);
        std::istringstream routes(
            lab.MustRun(host, {"ip", "-4", "route", "show", "table", "main"}));
        int count = 0;
        for (std::string route; std::getline(routes, route); ++count) {
            EXPECT_EQ(route.find("default"), std::string::npos) << route;
            EXPECT_NE(route.find("scope link"), std::string::npos) << route;
        }
        // There must be exactly one scope-link route per card.
        EXPECT_EQ(count, static_cast<int>(lab.Cards(host).size()));
        // This lab never enables link-local IPv6, so a host has no IPv6 routes in any table.
        EXPECT_EQ(lab.MustRun(host, {"ip", "-6", "route", "show", "table", "all"}), "");
        // A route lookup only; nothing is sent.
        EXPECT_NE(lab.Run(host, {"ip", "route", "get", "203.0.113.77"}).exitCode, 0);
    }
}

TEST_F(LabTest, ProgramsAndThreadsRunInsideAHost) {
    Lab lab;
    BuildTwoSegments(lab);

    // eth1 exists only inside the tool host, so the line shows that Start ran the program there.
    LabProcess& listing = lab.Start("tool", {"ip", "-o", "-4", "addr", "show", "dev", "eth1"});
    const auto line = listing.ReadLine(10s);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("inet 198.51.100.1/24 brd 198.51.100.255"), std::string::npos) << *line;
    EXPECT_EQ(listing.Wait(10s), 0);
    EXPECT_EQ(listing.Stop(), 0);  // the code it ended with

    // The added /24 address must show the broadcast the kernel derives for it, .255.
    lab.AddAddress("deva", "eth0", "192.0.2.77/24");
    EXPECT_NE(lab.MustRun("deva", {"ip", "-o", "-4", "addr", "show", "dev", "eth0"})
                  .find("inet 192.0.2.77/24 brd 192.0.2.255"),
              std::string::npos);
    lab.RemoveAddress("deva", "eth0", "192.0.2.77/24");
    EXPECT_EQ(
        lab.MustRun("deva", {"ip", "-o", "-4", "addr", "show", "dev", "eth0"}).find("192.0.2.77"),
        std::string::npos);

    // thread-self, not self: entering a namespace switches only the current thread.
    const std::string self = "/proc/thread-self/ns/net";
    const ino_t outside = NamespaceInode(self);
    const ino_t toolNamespace = NamespaceInode(lab.NamespacePath("tool"));
    ino_t started = 0;
    std::set<std::pair<std::string, std::string>> broadcastCards;
    std::thread worker;
    {
        const auto inside = lab.Enter("tool");
        EXPECT_EQ(NamespaceInode(self), toolNamespace);
        // A thread started while inside the scope inherits the tool's namespace. Its inode is
        // compared after the join.
        worker = std::thread([&] { started = NamespaceInode("/proc/thread-self/ns/net"); });
        // What the SDK sees when it lists cards.
        ifaddrs* list = nullptr;
        // Called inside the scope, so it lists the tool's cards.
        ASSERT_EQ(::getifaddrs(&list), 0);
        for (const ifaddrs* a = list; a; a = a->ifa_next) {
            if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET &&
                (a->ifa_flags & IFF_BROADCAST) && a->ifa_broadaddr) {
                char text[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_broadaddr)->sin_addr,
                            text, sizeof text);
                broadcastCards.emplace(a->ifa_name, text);
            }
        }
        ::freeifaddrs(list);
    }
    worker.join();
    // Once the scope ends, this thread is back in its original namespace.
    EXPECT_EQ(NamespaceInode(self), outside);
    EXPECT_EQ(started, toolNamespace);
    const std::set<std::pair<std::string, std::string>> expected{
        {"eth0", lab.Card("tool", "eth0").Broadcast()},
        {"eth1", lab.Card("tool", "eth1").Broadcast()}};
    // Loopback has no IFF_BROADCAST, so only the two cards appear.
    EXPECT_EQ(broadcastCards, expected);
}

TEST_F(LabTest, RefusesWhatALabMustNotMake) {
    Lab lab;
    lab.AddSegment("lan");
    lab.AddHost("tool");
    // Each attempt must throw LabError without making anything, which is checked after the loop.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"address outside the ranges",
         [&] { lab.Connect("tool", "lan", "eth0", {"10.0.0.5/24"}); }},
        {"one bad address among good ones",
         [&] {
             // The good address comes first, so Connect must reject the whole list before building
             // any part of the card.
             lab.Connect("tool", "lan", "eth0", {"192.0.2.1/24", "8.8.8.8/24"});
         }},
        {"card name of 16 characters",
         [&] { lab.Connect("tool", "lan", "abcdefghijklmnop", {"192.0.2.1/24"}); }},
        {"card named lo", [&] { lab.Connect("tool", "lan", "lo", {"192.0.2.1/24"}); }},
        {"unknown host", [&] { lab.Connect("nobody", "lan", "eth0", {"192.0.2.1/24"}); }},
        {"unknown segment", [&] { lab.Connect("tool", "nowhere", "eth0", {"192.0.2.1/24"}); }},
        {"host name with a dash", [&] { lab.AddHost("sw-lan"); }},
        {"host twice", [&] { lab.AddHost("tool"); }},
        {"loss over 100", [&] { lab.SetLoss("tool", "eth0", LossDirection::ToHost, 101); }},
        {"a second Lab", [&] { Lab second; }},
    };
    for (const auto& [what, attempt] : cases) {
        SCOPED_TRACE(what);
        // "a second Lab" throws because this lab still exists.
        EXPECT_THROW(attempt(), LabError);
    }
    // Nothing was made by any of them.
    EXPECT_TRUE(lab.Cards("tool").empty());
    EXPECT_EQ(lab.MustRun("tool", {"ip", "-o", "link", "show"}).find("eth0"), std::string::npos);
}

// A lab that is built and then left by a normal end, an exception or a failed assertion.
std::vector<std::string> g_made;
// These are globals because EXPECT_FATAL_FAILURE does not allow its statement to refer to local
// variables of the test.
pid_t g_child = -1;

void BuildWithAProcess(Lab& lab) {
    BuildTwoSegments(lab);
    g_made = lab.Namespaces();
    // The pid is kept so that ExpectNothingLeft can check, after the lab is gone, that the process
    // went with it.
    g_child = lab.Start("deva", {"sleep", "30"}).Pid();
    // The program itself, not a wrapper that would leave it orphaned when killed. Polled: the
    // fork and the two execs take a moment.
    std::string name;
    // At most 500 tries of 10 ms, about 5 s, for the process to show the name sleep.
    for (int tries = 0; tries < 500 && name != "sleep"; ++tries) {
        std::this_thread::sleep_for(10ms);
        std::ifstream comm("/proc/" + std::to_string(g_child) + "/comm");
        std::getline(comm, name);
    }
    EXPECT_EQ(name, "sleep");
}

void ExpectNothingLeft(const std::string& prefix) {
    EXPECT_EQ(g_made.size(), 5u);  // three hosts, two switches
    EXPECT_TRUE(ListedNamespaces(prefix).empty());
    for (const auto& name : g_made)
        EXPECT_FALSE(std::filesystem::exists("/var/run/netns/" + name)) << name;
    // kill with signal 0 only checks whether the process exists. It fails once the process is
    // gone, zombie included.
    EXPECT_NE(::kill(g_child, 0), 0) << "process " << g_child << " outlived the lab";
}

TEST_F(LabTest, NothingRemainsAfterTheLabEnds) {
    // This run's namespaces carry its own pid in their prefix, so other runs' namespaces are not
    // counted.
    const std::string prefix = "qlab" + std::to_string(::getpid()) + "-";
    {
        Lab lab;
        BuildWithAProcess(lab);
        EXPECT_EQ(ListedNamespaces(prefix).size(), 5u);
    }
    ExpectNothingLeft(prefix);

    // The throw leaves the block while the exception unwinds, so the Lab destructor runs on that
    // path too.
    EXPECT_THROW(
        {
            Lab lab;
            BuildWithAProcess(lab);
            throw std::runtime_error("a test that throws");
        },
        std::runtime_error);
    ExpectNothingLeft(prefix);

    // A failed ASSERT returns out of the statement, so the Lab is destroyed on that path too.
    EXPECT_FATAL_FAILURE(
        {
            Lab lab;
            BuildWithAProcess(lab);
            ASSERT_TRUE(false) << "a failed assertion";
        },
        "a failed assertion");
    ExpectNothingLeft(prefix);
}

// Namespaces made by hand for the sweep test, deleted whatever the test's outcome.
struct HandMadeNamespaces {
    std::vector<std::string> names;
    // The destructor runs whatever the test's outcome, including a failed ASSERT in Add.
    ~HandMadeNamespaces() {
        for (const auto& name : names)
            RunProgram({"ip", "netns", "del", name});
    }
    void Add(const std::string& name) {
        // The name is recorded before `ip netns add`, so the destructor tries to delete it even
        // when the add fails.
        names.push_back(name);
        const ProgramResult made = RunProgram({"ip", "netns", "add", name});
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
};

TEST_F(LabTest, LabsLeftByDeadRunsAreSweptAndLiveOnesKept) {
    // A process id that surely belongs to no one now: a child that has ended and been reaped.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const std::string stale = "qlab" + std::to_string(dead) + "-";
    // ctest, or whoever started this test, is alive: its lab is some other run's, in use.
    const std::string live = "qlab" + std::to_string(::getppid()) + "-";

    HandMadeNamespaces made;
    made.Add(stale + "tool");
    made.Add(stale + "sw-lan");
    made.Add(live + "tool");

    // Building a Lab sweeps the namespaces of dead runs and keeps those of live ones.
    Lab lab;
    EXPECT_TRUE(ListedNamespaces(stale).empty());
    // The live run's namespace survives the sweep. HandMadeNamespaces deletes it when the test
    // ends.
    EXPECT_EQ(ListedNamespaces(live), std::vector<std::string>{live + "tool"});
}

}  // namespace
