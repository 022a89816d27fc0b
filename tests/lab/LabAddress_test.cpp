// The lab's address rules: only the documentation ranges, subnets that stay inside them, and the
// network and broadcast facts tests aim at. No root needed.
#include <gtest/gtest.h>

#include <string>

#include "LabAddress.h"
#include "LabError.h"

using namespace quorlin::test;

namespace {

// One accepted input together with the facts ParseLabAddress must derive from it.
struct Accepted {
    const char* cidr;
    const char* address;
    int prefixLength;
    const char* network;
    const char* broadcast;
};

TEST(LabAddress, AcceptsDocumentationSubnetsWithTheirFacts) {
    // The smaller prefixes check the block arithmetic. A /28 has blocks of 16, so .9 lies in .0 to
    // .15. A /30 has blocks of 4, so .130 lies in .128 to .131.
    const Accepted cases[] = {
        {"192.0.2.10/24", "192.0.2.10", 24, "192.0.2.0", "192.0.2.255"},
        {"198.51.100.1/24", "198.51.100.1", 24, "198.51.100.0", "198.51.100.255"},
        {"203.0.113.254/24", "203.0.113.254", 24, "203.0.113.0", "203.0.113.255"},
        {"203.0.113.9/28", "203.0.113.9", 28, "203.0.113.0", "203.0.113.15"},
        {"192.0.2.130/30", "192.0.2.130", 30, "192.0.2.128", "192.0.2.131"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cidr);
        const LabAddress parsed = ParseLabAddress(c.cidr);
        EXPECT_EQ(parsed.address, c.address);
        EXPECT_EQ(parsed.prefixLength, c.prefixLength);
        EXPECT_EQ(parsed.network, c.network);
        EXPECT_EQ(parsed.broadcast, c.broadcast);
        // Cidr() must give back the input text exactly.
        EXPECT_EQ(parsed.Cidr(), c.cidr);
    }
}

TEST(LabAddress, RejectsAnythingElseSayingWhy) {
    // Each case pairs an input with a fragment of the error text. Only that fragment has to appear
    // in the message. The empty string is reported like an address without a slash.
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.5/24", "only 192.0.2.0/24"},
        {"127.0.0.1/8", "only 192.0.2.0/24"},
        {"192.0.3.1/24", "only 192.0.2.0/24"},
        {"198.51.101.1/24", "only 192.0.2.0/24"},
        {"192.0.2.10/16", "24 to 30"},  // the subnet would reach far beyond the range
        {"192.0.2.10/23", "24 to 30"},
        {"192.0.2.10/31", "24 to 30"},
        {"192.0.2.10/32", "24 to 30"},
        {"192.0.2.0/24", "network or broadcast"},
        {"192.0.2.255/24", "network or broadcast"},
        {"203.0.113.15/28", "network or broadcast"},
        {"192.0.2.10", "needs a prefix length"},
        {"192.0.2.10/", "not a number"},
        {"192.0.2.10/24x", "not a number"},
        {"192.0.2/24", "not a dotted IPv4 address"},
        {"192.0.2.300/24", "not a dotted IPv4 address"},
        {"", "needs a prefix length"},
    };
    for (const auto& [cidr, why] : cases) {
        SCOPED_TRACE(cidr);
        try {
            ParseLabAddress(cidr);
            // Reached only when no exception was thrown.
            ADD_FAILURE() << "accepted";
        } catch (const LabError& error) {
            // An exception other than LabError is not caught here and fails the test.
            EXPECT_NE(std::string(error.what()).find(why), std::string::npos) << error.what();
        }
    }
}

TEST(LabAddress, KnowsBareAddressesOfTheRanges) {
    EXPECT_TRUE(IsLabAddress("192.0.2.1"));
    EXPECT_TRUE(IsLabAddress("198.51.100.255"));
    EXPECT_TRUE(IsLabAddress("203.0.113.0"));
    EXPECT_FALSE(IsLabAddress("203.0.114.1"));
    EXPECT_FALSE(IsLabAddress("255.255.255.255"));
    EXPECT_FALSE(IsLabAddress("127.0.0.1"));
    EXPECT_FALSE(IsLabAddress("not an address"));
}

}  // namespace
