/*
 * Tests the converters between UTF-8 and the current locale's code page, each under a LocaleScope
 * that sets the locale for its block. Going out of UTF-8, a character the code page lacks becomes
 * '?'. Coming in, an undefined byte becomes the replacement character.
 */
#include "TextConversion.h"

#include <gtest/gtest.h>

#include "LocaleScope.h"

namespace {

TEST(ConvertUtf8ToAnsi, AsciiIsUnchanged) {
    LocaleScope scope("C");
    EXPECT_EQ(ConvertUtf8ToAnsi("Quorlin V3.0"), "Quorlin V3.0");
    EXPECT_EQ(ConvertUtf8ToAnsi(""), "");
}

TEST(ConvertUtf8ToAnsi, LatinOneKeepsAccentsAndReplacesTheRest) {
    // scripts/test generates this locale on machines that lack it.
    LocaleScope scope("en_US.ISO-8859-1");
    // The test stops when the locale could not be set, since every expected byte assumes Latin-1.
    ASSERT_TRUE(scope.Active()) << "the en_US.ISO-8859-1 locale is missing";
    // "Café €" : é is in Latin-1 (0xE9), the euro sign is not.
    EXPECT_EQ(ConvertUtf8ToAnsi("Caf\xC3\xA9 \xE2\x82\xAC"), "Caf\xE9 ?");
}

// A byte that cannot start a UTF-8 character and a lead byte cut off by the end each give one '?'.
TEST(ConvertUtf8ToAnsi, MalformedInputBecomesDefaultCharacter) {
    LocaleScope scope("C");
    EXPECT_EQ(ConvertUtf8ToAnsi("a\xFF"
                                "b"),
              "a?b");
    EXPECT_EQ(ConvertUtf8ToAnsi("a\xC3"), "a?");
}

// Under "C.UTF-8", valid UTF-8 passes through and a stray byte becomes the three-byte replacement
// character.
TEST(ConvertAnsiToUtf8, TheLocalesCodePageBecomesUtf8AndUndefinedBytesTheReplacement) {
    const struct {
        const char* locale;
        const char* ansi;
        const char* utf8;
    } cases[] = {
        {"C", "Quorlin V3.0", "Quorlin V3.0"},
        {"C", "", ""},
        {"en_US.ISO-8859-1", "Caf\xE9", "Caf\xC3\xA9"},
        {"C.UTF-8", "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"C.UTF-8",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        LocaleScope scope(c.locale);
        ASSERT_TRUE(scope.Active()) << c.locale;
        EXPECT_EQ(ConvertAnsiToUtf8(c.ansi), c.utf8) << c.locale << " " << c.ansi;
    }
}

TEST(TextConversion, AChangeOfLocaleBetweenCallsChangesTheCodePage) {
    // The converters are kept between calls; a new code page must still be noticed.
    {
        LocaleScope latin1("en_US.ISO-8859-1");
        ASSERT_TRUE(latin1.Active());
        EXPECT_EQ(ConvertUtf8ToAnsi("\xC3\xA9"), "\xE9");
        EXPECT_EQ(ConvertAnsiToUtf8("\xE9"), "\xC3\xA9");
    }
    // Once the Latin-1 scope has ended, the same calls must give UTF-8 results, not Latin-1 ones.
    LocaleScope utf8("C.UTF-8");
    ASSERT_TRUE(utf8.Active());
    EXPECT_EQ(ConvertUtf8ToAnsi("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(ConvertAnsiToUtf8("\xE9"), "\xEF\xBF\xBD");
}

}  // namespace
