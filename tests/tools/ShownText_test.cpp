// What quorlin-scan shows of a text from a device or a file, in each of its outputs: the
// terminal (tables, lines, errors), a CSV cell and a JSON string. One row per kind of text.
#include <gtest/gtest.h>

#include "Csv.h"
#include "Json.h"
#include "ShownText.h"
#include "TextTable.h"

using namespace quorlin;
using namespace quorlin::tools;

TEST(ShownText, EveryOutputShowsTextAsData) {
    struct Case {
        const char* what;
        std::string text;
        std::string terminal;
        std::string csv;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "NVR-0800", "NVR-0800", "NVR-0800", "\"NVR-0800\""},
        {"a title-setting sequence", "SN\x1b]0;owned\a", "SN\\x1b]0;owned\\x07",
         "SN\\x1b]0;owned\\x07", "\"SN\\u001b]0;owned\\u0007\""},
        {"line ends and a tab", "a\r\nb\tc", "a\\r\\nb\\tc", "a\\r\\nb\\tc",
         "\"a\\u000d\\nb\\tc\""},
        {"DEL", "x\x7f", "x\\x7f", "x\\x7f", "\"x\\u007f\""},
        {"a C1 control, as UTF-8",
         "x\xc2\x9b"
         "2J",
         "x\\u009b2J", "x\\u009b2J", "\"x\\u009b2J\""},
        {"a right-to-left override",
         "abc\xe2\x80\xae"
         "gpj.exe",
         "abc\\u202egpj.exe", "abc\\u202egpj.exe", "\"abc\\u202egpj.exe\""},
        {"an isolate", "\xe2\x81\xa6x", "\\u2066x", "\\u2066x", "\"\\u2066x\""},
        {"UTF-8 kept whole", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7",
         "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7",
         "\"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7\""},
        {"a Latin-1 byte", "Lat\xe9n", "Lat\\xe9n", "Lat\\xe9n", "\"Lat\\u00e9n\""},
        {"a character cut at the field's end", "ab\xe2\x82", "ab\\xe2\\x82", "ab\\xe2\\x82",
         "\"ab\\u00e2\\u0082\""},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf", "\"\\u00c0\\u00af\""},
        {"a UTF-16 surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80",
         "\"\\u00ed\\u00a0\\u0080\""},
        {"a formula", "=HYPERLINK(\"http://x\",\"y\")", "=HYPERLINK(\"http://x\",\"y\")",
         "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"",
         "\"=HYPERLINK(\\\"http://x\\\",\\\"y\\\")\""},
        {"a plus", "+1+2", "+1+2", "'+1+2", "\"+1+2\""},
        {"a minus", "-2+3", "-2+3", "'-2+3", "\"-2+3\""},
        {"an at sign", "@SUM(A1)", "@SUM(A1)", "'@SUM(A1)", "\"@SUM(A1)\""},
        {"a leading tab", "\t=1", "\\t=1", "'\\t=1", "\"\\t=1\""},
        {"a leading carriage return", "\r=1", "\\r=1", "'\\r=1", "\"\\u000d=1\""},
        {"an equals sign further in", "a=b", "a=b", "a=b", "\"a=b\""},
        {"a comma", "a,b", "a,b", "\"a,b\"", "\"a,b\""},
        {"nothing", "", "", "", "\"\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalText(c.text), c.terminal) << c.what;
        EXPECT_EQ(CsvField(c.text), c.csv) << c.what;
        EXPECT_EQ(JsonString(c.text), c.json) << c.what;
        // A table shows what the terminal does, and a CSV cell stays one cell.
        EXPECT_EQ(TextTable({c.text}).Text(), c.terminal + "\n") << c.what;
        // Splitting the field back must succeed and give one cell, so no escaped comma, quote or
        // line end splits it.
        const auto cells = SplitCsvLine(CsvField(c.text));
        ASSERT_TRUE(cells) << c.what;
        EXPECT_EQ(cells->size(), 1u) << c.what;
    }
}

TEST(ShownText, ATableAlignsCharactersNotBytes) {
    TextTable table({"SN", "MODEL"});
    table.Add({"Caf\xc3\xa9", "x"});
    table.Add({"ab", "y"});
    // "Café" is five bytes but four characters, so the column is four wide with a two-space gap:
    // "SN" and "ab" get four spaces, "Café" two.
    EXPECT_EQ(table.Text(),
              "SN    MODEL\n"
              "Caf\xc3\xa9  x\n"
              "ab    y\n");
}

TEST(ShownText, ACutNeverSplitsACharacter) {
    struct Case {
        std::string text;
        std::size_t width;
        std::string kept;
    };
    // The width counts bytes, and a cut falls back to the start of a character that would be
    // split; bytes that begin no valid character, like a lone \xe9 before 'z', are kept up to the
    // width.
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {"a\xc3\xa9", 2, "a"},  // é would be cut after its first byte
        {"a\xc3\xa9", 3, "a\xc3\xa9"},
        {"a\xe2\x82\xac", 3, "a"},       // € cut after two of its three bytes
        {"a\xf0\x9f\x93\xb7z", 4, "a"},  // a four-byte character cut after three
        {"a\xf0\x9f\x93\xb7z", 5, "a\xf0\x9f\x93\xb7"},
        {"\x80\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"},  // stray bytes cut where asked
        {"ab\xe9z", 3, "ab\xe9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutAtCharacter(c.text, c.width), c.kept) << c.text << ' ' << c.width;
}
