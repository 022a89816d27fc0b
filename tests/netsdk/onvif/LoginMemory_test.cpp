// What the SDK offers an ONVIF device across the passes of one run.
#include "LoginMemory.h"

#include <gtest/gtest.h>

namespace quorlin::netsdk::onvif {
namespace {

const Credentials kAnonymous{};
const Credentials kA{"admin", "a"};
const Credentials kB{"admin", "b"};
const Credentials kC{"operator", "c"};

TEST(LoginMemory, EachAddressIsOfferedEachPairOnceAndAWorkingPairAlone) {
    LoginMemory logins({kA, kB, kC});
    const auto plan = [&](const char* endpoint, const char* host) {
        return logins.Plan(endpoint, host).logins;
    };
    using Logins = std::vector<Login>;
    EXPECT_EQ(plan("cam1", "192.0.2.10"), (Logins{kAnonymous, kA, kB, kC}));

    const uint64_t generation = logins.Plan("cam1", "192.0.2.10").generation;
    logins.Refused("192.0.2.10", kAnonymous, generation);
    logins.Refused("192.0.2.10", kA, generation);
    logins.Worked("cam1", kB, generation);
    const struct {
        const char* what;
        const char* endpoint;
        const char* host;
        Logins offered;
    } cases[] = {
        {"the pair that worked first; anonymous carries no secret and stays",
         "cam1",
         "192.0.2.10",
         {kB, kAnonymous, kC}},
        {"another endpoint of that address: not the pair it refused",
         "cam2",
         "192.0.2.10",
         {kAnonymous, kB, kC}},
        {"another address: everything", "cam3", "192.0.2.11", {kAnonymous, kA, kB, kC}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plan(c.endpoint, c.host), c.offered) << c.what;

    // The pair that worked stops working: it is not offered there again either.
    logins.Refused("192.0.2.10", kB, generation);
    logins.Refused("192.0.2.10", kC, generation);
    EXPECT_EQ(plan("cam1", "192.0.2.10"), (Logins{kAnonymous}));
    EXPECT_EQ(plan("cam2", "192.0.2.10"), (Logins{kAnonymous}));

    // The same pairs again change nothing; new pairs forget the refusals, and what a read planned
    // under the old ones found is not recorded.
    logins.SetPairs({kA, kB, kC});
    EXPECT_EQ(plan("cam2", "192.0.2.10"), (Logins{kAnonymous}));
    logins.SetPairs({kC, kA});
    logins.Refused("192.0.2.10", kC, generation);
    logins.Worked("cam2", kA, generation);
    EXPECT_EQ(plan("cam2", "192.0.2.10"), (Logins{kAnonymous, kC, kA}));
    EXPECT_EQ(logins.Pairs(), (std::vector<Credentials>{kC, kA}));
}

TEST(LoginMemory, APairThatWorkedIsForgottenOnlyWhenItIsNoLongerGiven) {
    LoginMemory logins({kA, kB});
    logins.Worked("cam1", kB, logins.Plan("cam1", "h").generation);
    logins.Worked("cam2", kAnonymous, logins.Plan("cam2", "h").generation);
    logins.SetPairs({kB, kC});
    EXPECT_EQ(logins.Plan("cam1", "h").logins, (std::vector<Login>{kB, kAnonymous, kC}));
    logins.SetPairs({kC});
    EXPECT_EQ(logins.Plan("cam1", "h").logins, (std::vector<Login>{kAnonymous, kC}));
    EXPECT_EQ(logins.Plan("cam2", "h").logins, (std::vector<Login>{kAnonymous, kC}));
}

}  // namespace
}  // namespace quorlin::netsdk::onvif
