// The site's passwords without a Secret Service: the rules a pair keeps, the list's add and
// remove, the one-a-line text, and a keyring that does not answer reported as such, the pairs kept
// for the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "DevsimProcess.h"
#include "SitePasswords.h"

using namespace quorlin::site;

// The user must be non-empty, at most 31 bytes and free of ':'. The password may be empty or hold
// ':' but is at most 15 bytes. Neither may hold a control character. The limits leave room for a
// terminator in SdkUsers' fields.
TEST(UserPassword, APairIsTakenOnlyWhenTheSdkCanReportItBack) {
    struct Case {
        UserPassword pair;
        std::string problem;
    };
    const Case cases[] = {
        {{"admin", "admin"}, ""},
        {{"admin", ""}, ""},
        {{"admin", "p:w:c"}, ""},
        {{std::string(31, 'u'), std::string(15, 'p')}, ""},
        {{"", "secret"}, "the user is empty"},
        {{"ad:min", "x"}, "the user holds a ':'"},
        {{"admin", "new\nline"}, "the user or password holds a control character"},
        {{std::string(32, 'u'), "x"}, "the user is longer than 31 bytes"},
        {{"admin", std::string(16, 'p')}, "the password is longer than 15 bytes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PairProblem(c.pair), c.problem) << c.pair.user;
}

// The round trip must give back the exact list, including an empty password and a ':' inside one.
TEST(UserPassword, LinesReadBackWhatWasWrittenAndNameABadLineWithoutItsPassword) {
    const std::vector<UserPassword> pairs{{"admin", "admin"}, {"root", ""}, {"op", "a:b"}};
    EXPECT_EQ(ParsePairLines(PairLines(pairs)).pairs, pairs);

    // Lines starting with '#', blank lines and CRLF endings are skipped or trimmed. The repeated
    // admin:admin is kept once.
    const ParsedPairs read = ParsePairLines("# site A\r\nadmin:admin\r\n\nadmin:admin\nroot:\n");
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.pairs, (std::vector<UserPassword>{{"admin", "admin"}, {"root", ""}}));

    // One bad line voids the whole parse, so no pairs come back. The problem text names the line
    // number, not the line, so "hunter2" never appears in it.
    const ParsedPairs bad = ParsePairLines("admin:admin\nhunter2\n");
    EXPECT_EQ(bad.problem, "line 2: no ':' between user and password");
    EXPECT_TRUE(bad.pairs.empty());
    EXPECT_EQ(ParsePairLines("admin:" + std::string(16, 'p')).problem,
              "line 1: the password is longer than 15 bytes");

    // With i from 0 to 64 this builds 65 lines. The 65th is the first over the limit.
    std::string many;
    for (int i = 0; i <= 64; ++i)
        many += "user" + std::to_string(i) + ":x\n";
    EXPECT_EQ(ParsePairLines(many).problem, "line 65: more than 64 pairs");
}

TEST(UserPassword, TheSdkFormKeepsATerminatorInEachField) {
    // 31 and 15 bytes are the longest PairProblem allows. Each must still fit with its terminator.
    const auto users = SdkUsers({{std::string(31, 'u'), std::string(15, 'p')}, {"a", ""}});
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(std::strlen(users[0].U), 31u);
    EXPECT_EQ(std::strlen(users[0].P), 15u);
    EXPECT_STREQ(users[1].U, "a");
    EXPECT_STREQ(users[1].P, "");
}

// The folder needs no existence check here; Add and Remove work on the in-memory list.
TEST(SitePasswords, AddsAndRemovesPairsAndRefusesRepeatsAndBadOnes) {
    SitePasswords site("/srv/site");
    EXPECT_EQ(site.Add({"admin", "admin"}), "");
    // The same user with another password is a different pair and is accepted.
    EXPECT_EQ(site.Add({"admin", "12345"}), "");
    EXPECT_EQ(site.Add({"admin", "admin"}), "this user and password are listed already");
    EXPECT_EQ(site.Add({"", "x"}), "the user is empty");
    EXPECT_TRUE(site.Remove({"admin", "admin"}));
    EXPECT_FALSE(site.Remove({"admin", "admin"}));
    EXPECT_EQ(site.Pairs(), (std::vector<UserPassword>{{"admin", "12345"}}));
    // After one removal, one pair is left. Adding 63 more reaches exactly 64, so the next Add is
    // refused.
    for (int i = 1; i < 64; ++i)
        ASSERT_EQ(site.Add({"user" + std::to_string(i), "x"}), "");
    EXPECT_EQ(site.Add({"one", "more"}), "the list holds 64 pairs already");
}

// The key is absolute, and a trailing "/" or a "sub/.." detour gives the same key as the plain
// path.
TEST(SitePasswords, TheKeyIsTheFolderAbsolutePathHoweverItIsSpelled) {
    quorlin::test::TempDir folder;
    const std::string path = folder.Path();
    EXPECT_EQ(SitePasswords(path + "/").Key(), SitePasswords(path).Key());
    EXPECT_EQ(SitePasswords(path + "/sub/..").Key(), SitePasswords(path).Key());
    EXPECT_EQ(SitePasswords(path).Key().front(), '/');
}

// No session bus at all: the list is kept for the run, the caller is told, and nothing of it is
// lost.
TEST(SitePasswords, WithoutASecretServiceThePairsAreKeptForTheRunAndTheCallerIsTold) {
    quorlin::test::TempDir folder;
    // The bus address points at a socket that does not exist in a fresh folder, so every keyring
    // call fails.
    const std::string nowhere = "unix:path=" + folder.Path() + "/no-bus-here";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str(), 1);

    SitePasswords site(folder.Path());
    ASSERT_EQ(site.Add({"admin", "admin"}), "");
    // The failed save still keeps the pair for the run. Load after it reports the same place and
    // does not drop the list.
    EXPECT_EQ(site.Save(), Keeping::ThisRunOnly);
    EXPECT_EQ(site.Where(), Keeping::ThisRunOnly);
    EXPECT_FALSE(site.KeyringError().empty());
    EXPECT_EQ(site.Load(), Keeping::ThisRunOnly);
    EXPECT_EQ(site.Pairs(), (std::vector<UserPassword>{{"admin", "admin"}}));
}
