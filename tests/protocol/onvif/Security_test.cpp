// The UsernameToken digest, Base64 and the timestamps it is built from.
#include "Security.h"

#include <gtest/gtest.h>

namespace quorlin::protocol::onvif {
namespace {

// The nonce is decoded first because PasswordDigest takes the raw nonce bytes, then the created
// text and the password, and returns Base64 text.
TEST(Security, DigestMatchesThePublishedExample) {
    // The worked example of the ONVIF programmer's guide.
    const auto nonce = Base64Decode("LKqI6G/AikKCQrN0zqZFlg==");
    ASSERT_TRUE(nonce);
    EXPECT_EQ(PasswordDigest(*nonce, "2010-09-16T07:50:45Z", "userpassword"),
              "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
}

// Two tokens made at the same instant must differ in nonce. created is now formatted to whole
// seconds with a trailing Z, and the nonce decodes to 16 bytes. The digest recomputed from those
// fields must equal the token's own, and a password differing only in case must not.
TEST(Security, TokensAreFreshAndVerifiable) {
    const auto now =
        std::chrono::sys_days(std::chrono::year(2026) / 12 / 12) + std::chrono::hours(19);
    const UsernameToken first = MakeUsernameToken({"admin", "secret"}, now);
    const UsernameToken second = MakeUsernameToken({"admin", "secret"}, now);
    EXPECT_EQ(first.created, "2026-12-12T19:00:00Z");
    EXPECT_NE(first.nonce, second.nonce);
    const auto nonce = Base64Decode(first.nonce);
    ASSERT_TRUE(nonce);
    EXPECT_EQ(nonce->size(), 16u);
    EXPECT_EQ(PasswordDigest(*nonce, first.created, "secret"), first.passwordDigest);
    EXPECT_NE(PasswordDigest(*nonce, first.created, "Secret"), first.passwordDigest);
}

// One, two and three bytes show two, one and no "=" of padding; the NUL and 0xff bytes show binary
// data survives. The refused texts have a length that is not a multiple of four, too much padding,
// a character outside the alphabet, data after padding, and leading padding.
TEST(Security, Base64RoundTripsAndRefusesBadText) {
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {std::string("\0\xff", 2), "AP8="}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(Base64Encode(bytes), c.text);
        EXPECT_EQ(Base64Decode(c.text), bytes) << c.text;
    }
    for (const char* bad : {"Zg=", "Z===", "Zm9v!", "Zg==Zg==", "=Zg="})
        EXPECT_FALSE(Base64Decode(bad)) << bad;
}

TEST(Security, TimestampsAreReadInUtcOnly) {
    const auto base = std::chrono::sys_days(std::chrono::year(2026) / 2 / 28);
    const struct {
        const char* text;
        std::optional<std::chrono::system_clock::time_point> when;
    } cases[] = {
        {"2026-02-28T00:00:00Z", base},
        {"2026-02-28T23:59:59.250Z",
         base + std::chrono::hours(23) + std::chrono::minutes(59) + std::chrono::seconds(59)},
        {"2026-02-29T00:00:00Z", std::nullopt},
        {"2026-02-28T00:00:00+01:00", std::nullopt},
        {"2026-02-28T00:00:00", std::nullopt},
        {"2026-02-28T00:00:00.Z", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseUtcTimestamp(c.text), c.when) << c.text;
}

}  // namespace
}  // namespace quorlin::protocol::onvif
