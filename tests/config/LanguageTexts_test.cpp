/*
 * Tests LoadLanguageTexts, which fills a LanguageTexts from a language XML file. The texts are a
 * title, fixed counts of column titles and control texts, a message caption, and success and
 * failure texts. A load that parses overwrites only the texts the file supplies, converted to the
 * current locale's code page. A file that cannot be read or parsed makes the load fail with
 * nothing changed. Data files come from the config test data folder; the hostile-file test writes
 * generated files to the temporary folder.
 */
#include "LanguageTexts.h"

#include <gtest/gtest.h>

#include "LocaleScope.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "HostileXml.h"

namespace {

// The root is QUORLIN_TEST_DATA, or "tests/data" relative to the current directory when unset. For
// example, DataFile("empty.xml") with no variable gives "tests/data/config/empty.xml".
std::string DataFile(const char* name) {
    const char* root = std::getenv("QUORLIN_TEST_DATA");
    return std::string(root != nullptr ? root : "tests/data") + "/config/" + name;
}

// Every text is set to an "old" value, so a test can tell which fields a load overwrote and which
// it left.
LanguageTexts Marked() {
    LanguageTexts texts;
    texts.title = "old title";
    for (auto& t : texts.columnTitles)
        t = "old column";
    for (auto& t : texts.controlTexts)
        t = "old control";
    texts.messageCaption = "old caption";
    texts.successText = "old success";
    texts.failureText = "old failure";
    return texts;
}

// Array mismatches carry their index, so a failure names the column or control.
void ExpectTexts(const LanguageTexts& texts, const LanguageTexts& expected) {
    EXPECT_EQ(texts.title, expected.title);
    for (std::size_t i = 0; i < LanguageTexts::kColumnTitleCount; ++i) {
        EXPECT_EQ(texts.columnTitles[i], expected.columnTitles[i]) << "column title " << i;
    }
    for (std::size_t i = 0; i < LanguageTexts::kControlTextCount; ++i) {
        EXPECT_EQ(texts.controlTexts[i], expected.controlTexts[i]) << "control text " << i;
    }
    EXPECT_EQ(texts.messageCaption, expected.messageCaption);
    EXPECT_EQ(texts.successText, expected.successText);
    EXPECT_EQ(texts.failureText, expected.failureText);
}

// Under Latin-1, accented texts come out as single Latin-1 bytes. The columns show what counts as
// an element's text: a text or CDATA first child. Any other element still takes its slot as "", so
// later titles keep their positions.
TEST(LanguageTexts, FullFileUnderLatin1) {
    LocaleScope scope("en_US.ISO-8859-1");
    ASSERT_TRUE(scope.Active()) << "the en_US.ISO-8859-1 locale is missing";
    LanguageTexts texts;
    ASSERT_TRUE(LoadLanguageTexts(texts, DataFile("language.xml").c_str()));

    LanguageTexts expected;
    expected.title = "Quorlin R\xe9seau";
    const char* const columns[] = {"Num\xe9ro",
                                   "",  // an empty element: no text, the next still counts
                                   "Adresse MAC",
                                   "IP <locale>",  // CDATA is text
                                   "",             // first child an element: no text
                                   "Masque",
                                   "",  // first child a comment: no text
                                   "HTTP",
                                   "RTSP",
                                   "Version"};
    for (std::size_t i = 0; i < LanguageTexts::kColumnTitleCount; ++i) {
        expected.columnTitles[i] = columns[i];
    }
    const char* const controls[] = {"Recherche", "Adresse IP locale", "Masque r\xe9seau",
                                    "Passerelle", "Modifier"};
    for (std::size_t i = 0; i < LanguageTexts::kControlTextCount; ++i) {
        expected.controlTexts[i] = controls[i];
    }
    expected.messageCaption = "Quorlin";
    expected.successText = "R\xe9ussi";
    expected.failureText =
        "\xc9"
        "chec";
    ExpectTexts(texts, expected);
}

// A title-only file sets the title and nothing else. On a default LanguageTexts the rest stay
// default; on a Marked one they keep their old values.
TEST(LanguageTexts, UnsuppliedTextsKeepTheirValues) {
    LocaleScope scope("C.UTF-8");
    LanguageTexts texts;
    ASSERT_TRUE(LoadLanguageTexts(texts, DataFile("language-title-only.xml").c_str()));
    LanguageTexts expected;
    expected.title = "Only a title";
    ExpectTexts(texts, expected);

    texts = Marked();
    ASSERT_TRUE(LoadLanguageTexts(texts, DataFile("language-title-only.xml").c_str()));
    expected = Marked();
    expected.title = "Only a title";
    ExpectTexts(texts, expected);
}

// Three column titles fill the first three slots and the rest stay empty. Every other text, the
// control texts included, stays at its default.
TEST(LanguageTexts, ThreeColumnTitlesAndAButtonsListStartingWithAComment) {
    LocaleScope scope("C.UTF-8");
    LanguageTexts texts;
    ASSERT_TRUE(LoadLanguageTexts(texts, DataFile("language-three-columns.xml").c_str()));
    const std::array<std::string, LanguageTexts::kColumnTitleCount> columns{"SN", "Model", "MAC"};
    EXPECT_EQ(texts.columnTitles, columns);
    LanguageTexts rest = texts;
    rest.columnTitles = {};
    ExpectTexts(rest, LanguageTexts{});
}

// A well-formed file with a wrong root still counts as loaded but supplies no text.
TEST(LanguageTexts, MisspeltRootLoadsWithNoText) {
    LanguageTexts texts;
    EXPECT_TRUE(LoadLanguageTexts(texts, DataFile("language-misspelt-root.xml").c_str()));
    ExpectTexts(texts, LanguageTexts{});
}

TEST(LanguageTexts, UnreadableFilesChangeNothing) {
    // Broken XML, an empty file and a missing file all fail the same way, as do the null path and
    // the default path below.
    const char* const files[] = {"language-broken.xml", "empty.xml", "no-such-file.xml"};
    for (const char* file : files) {
        LanguageTexts texts = Marked();
        EXPECT_FALSE(LoadLanguageTexts(texts, DataFile(file).c_str())) << file;
        ExpectTexts(texts, Marked());
    }
    LanguageTexts texts = Marked();
    EXPECT_FALSE(LoadLanguageTexts(texts, nullptr));
    // The tests run in their build directory, which has no language.xml.
    EXPECT_FALSE(LoadLanguageTexts(texts));
    ExpectTexts(texts, Marked());
}

// The same file gives a title in each locale's code page. Latin-1 keeps the accents, "C" turns
// every non-ASCII character into '?', and UTF-8 keeps every character.
TEST(LanguageTexts, TitleOutsideTheCodePage) {
    struct LocaleCase {
        const char* locale;
        const char* title;
    };
    // "Café crème — 5 €": the accents are in Latin-1, the dash and the euro sign are not.
    const LocaleCase cases[] = {
        {"en_US.ISO-8859-1", "Caf\xe9 cr\xe8me ? 5 ?"},
        {"C", "Caf? cr?me ? 5 ?"},
        {"C.UTF-8", "Caf\xc3\xa9 cr\xc3\xa8me \xe2\x80\x94 5 \xe2\x82\xac"},
    };
    for (const LocaleCase& c : cases) {
        LocaleScope scope(c.locale);
        ASSERT_TRUE(scope.Active()) << c.locale;
        LanguageTexts texts;
        ASSERT_TRUE(LoadLanguageTexts(texts, DataFile("language-latin1.xml").c_str()));
        EXPECT_EQ(texts.title, c.title) << c.locale;
    }
}

// Each hostile file is either parsed (the load succeeds with the title before it) or broken (the
// load fails and changes nothing).
TEST(LanguageTexts, HostileFiles) {
    namespace fs = std::filesystem;
    // The process id in the name keeps concurrent runs apart.
    const fs::path file =
        fs::temp_directory_path() / ("quorlin-language-" + std::to_string(::getpid()) + ".xml");
    // Each hostile body is wrapped in a root with a title and an open Buttons element, so a file
    // that parses yields the title "Probe".
    const quorlin::test::XmlFrame frame{"<Quorlin><TitleName>Probe</TitleName><Buttons>",
                                        "</Buttons></Quorlin>", 2};
    // Every file is written to the same path. The load result must say whether the file was meant
    // to parse, and the title shows whether the texts were touched.
    for (const auto& hostile : quorlin::test::HostileXmlFiles(frame)) {
        quorlin::test::WriteFileBytes(file, hostile.bytes);
        LanguageTexts texts = Marked();
        const bool loaded = LoadLanguageTexts(texts, file.c_str());
        EXPECT_EQ(loaded, hostile.parsed) << hostile.name;
        EXPECT_EQ(texts.title, hostile.parsed ? "Probe" : "old title") << hostile.name;
    }
    fs::remove(file);
}

}  // namespace
