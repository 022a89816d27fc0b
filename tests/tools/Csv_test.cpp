/*
 * Checks SplitCsvLine, which returns a line's fields or nullopt when its quoting is broken. Also
 * checks CsvField, which quotes a field only when it holds a comma or a quote. Splitting a joined
 * pair of CsvField results gives back the original texts.
 */
#include "Csv.h"

#include <gtest/gtest.h>

using namespace quorlin::tools;

TEST(Csv, SplitsPlainAndQuotedFields) {
    struct Case {
        const char* line;
        std::optional<std::vector<std::string>> fields;
    };
    // An empty line is one empty field, and trailing commas add empty fields. A quote inside an
    // unquoted field is kept as text. An unclosed quote, or text after a closing quote, makes the
    // line unreadable.
    const Case cases[] = {
        {"a,b,c", std::vector<std::string>{"a", "b", "c"}},
        {"", std::vector<std::string>{""}},
        {"a,,", std::vector<std::string>{"a", "", ""}},
        {"\"x,y\",z", std::vector<std::string>{"x,y", "z"}},
        {"\"say \"\"hi\"\"\",2", std::vector<std::string>{"say \"hi\"", "2"}},
        {"mid\"quote,2", std::vector<std::string>{"mid\"quote", "2"}},
        {"\"open,2", std::nullopt},
        {"\"closed\"tail,2", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCsvLine(c.line), c.fields) << c.line;
}

TEST(Csv, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("q\"t"), "\"q\"\"t\"");
    EXPECT_EQ(SplitCsvLine(CsvField("a,\"b\"") + "," + CsvField("c")),
              (std::vector<std::string>{"a,\"b\"", "c"}));
}
