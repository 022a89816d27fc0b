// The simulator's own decisions, in-process: how it takes a round of probes, and which
// namespaces it takes for a test's own.
#include <gtest/gtest.h>

#include "CardAddresses.h"
#include "DeviceAddressRules.h"
#include "Ipv4.h"
#include "ProbeRounds.h"

using namespace quorlin;
using namespace quorlin::devsim;

namespace {

TEST(ProbeRounds, AnswersAWholeRoundOnceWithEveryKeyItLists) {
    ProbeRounds rounds;
    using V = ProbeRounds::Verdict;
    // One part: answered at once, then a repeat, from whichever address it comes again.
    auto single = rounds.Take(5000, 1, {0, 1, {11}});
    EXPECT_EQ(single.verdict, V::Answer);
    EXPECT_EQ(single.known, (std::unordered_set<uint64_t>{11}));
    EXPECT_EQ(rounds.Take(5000, 1, {0, 1, {11}}).verdict, V::Repeat);
    // The same number from another prober is another round.
    EXPECT_EQ(rounds.Take(5001, 1, {}).verdict, V::Answer);

    // Three parts, in any order, a part twice: answered when the last one is in.
    EXPECT_EQ(rounds.Take(5000, 2, {2, 3, {30}}).verdict, V::Wait);
    EXPECT_EQ(rounds.Take(5000, 2, {2, 3, {30}}).verdict, V::Wait);
    EXPECT_EQ(rounds.Take(5000, 2, {0, 3, {10, 11}}).verdict, V::Wait);
    // A part that disagrees on the count is not taken.
    EXPECT_EQ(rounds.Take(5000, 2, {1, 2, {99}}).verdict, V::Wait);
    auto whole = rounds.Take(5000, 2, {1, 3, {20}});
    EXPECT_EQ(whole.verdict, V::Answer);
    EXPECT_EQ(whole.known, (std::unordered_set<uint64_t>{10, 11, 20, 30}));
    EXPECT_EQ(rounds.Take(5000, 2, {0, 3, {}}).verdict, V::Repeat);
}

TEST(ProbeRounds, ForgetsTheOldestRoundsOnly) {
    ProbeRounds rounds;
    for (uint32_t id = 0; id < 5000; ++id)
        ASSERT_EQ(rounds.Take(7, id, {}).verdict, ProbeRounds::Verdict::Answer);
    EXPECT_EQ(rounds.Take(7, 4999, {}).verdict, ProbeRounds::Verdict::Repeat);
    EXPECT_EQ(rounds.Take(7, 0, {}).verdict, ProbeRounds::Verdict::Answer);
}

constexpr const char* kIpv4Header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(TestNamespace, OnlyANamespaceWithoutRoutesBeyondItsLinksIsATestsOwn) {
    // As read on a machine and in namespaces made by a test.
    const std::string machine4 = std::string(kIpv4Header) +
                                 "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                                 "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const std::string lab4 =
        std::string(kIpv4Header) + "lab0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const std::string gateway4 =
        std::string(kIpv4Header) + "lab0\t00007100\t010200C0\t0003\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const std::string unreachable6 =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n"
        "00000000000000000000000000000001 80 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000000 00000002 00000000 80200001       lo\n";
    const std::string default6 =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";
    struct Case {
        const char* name;
        std::string ipv4;
        std::string ipv6;
        std::optional<std::string> route;
    };
    const Case cases[] = {
        {"the machine's", machine4, default6, "an IPv4 default route on eth0"},
        {"a lab host", lab4, unreachable6, std::nullopt},
        {"a fresh namespace", kIpv4Header, unreachable6, std::nullopt},
        {"no IPv6 at all", lab4, "", std::nullopt},
        {"a gateway to elsewhere", gateway4, "", "an IPv4 route via a gateway on lab0"},
        {"an IPv6 default only", lab4, default6, "an IPv6 default route on eth0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RouteBeyondOwnLinks(c.ipv4, c.ipv6), c.route) << c.name;
    // The tests run in the machine's own namespace, which is never a test's.
    std::string why;
    EXPECT_FALSE(InTestNetworkNamespace(&why));
    EXPECT_FALSE(why.empty());
}

TEST(CardAddresses, PrefixLengthOfContiguousMasksOnly) {
    EXPECT_EQ(PrefixLength(0xFFFFFF00u), 24);
    EXPECT_EQ(PrefixLength(0xFFFFFFFFu), 32);
    EXPECT_EQ(PrefixLength(0), 0);
    EXPECT_EQ(PrefixLength(0xFF00FF00u), std::nullopt);
    EXPECT_EQ(PrefixLength(0x00FFFFFFu), std::nullopt);
}

TEST(AddressRules, LimitedBroadcastIsABroadcastAndLoopbackIsNot) {
    EXPECT_TRUE(IsBroadcastAddress(0xFFFFFFFFu));
    EXPECT_FALSE(IsBroadcastAddress(0x7F0000FFu));
    EXPECT_FALSE(IsBroadcastAddress(0x7F000001u));
}

}  // namespace
