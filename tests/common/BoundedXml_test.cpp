/*
 * Tests the bounds check run over XML text before parsing. CheckXmlBounds walks a text against a
 * set of limits and returns a verdict with a problem string. TinyXmlFileText turns raw file bytes
 * into the text the file loader would parse, and ReadXmlFile reads a file only when it is a
 * regular file within a byte limit. The table test uses small limits so that each one can be
 * crossed with a short literal.
 */
#include "BoundedXml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using quorlin::CheckXmlBounds;
using quorlin::XmlCheck;
using Verdict = XmlCheck::Verdict;

// Limits small enough to cross with short literals: three levels of nesting, two attributes per
// element, twelve items and 4096 bytes. The "over the size" case passes the byte limit by wrapping
// 4096 'x' in "<a>" and "</a>". The twelve-item case is one root, ten children and a run of
// spaces; the thirteen-item case is one root and twelve children.
constexpr quorlin::XmlLimits kSmall{
    .maxBytes = 4096, .maxDepth = 3, .maxAttributes = 2, .maxItems = 12};

// One row of the table: a label printed on failure, the text to check and the verdict
// CheckXmlBounds must give.
struct Case {
    const char* name;
    std::string text;
    Verdict verdict;
};

// The rows follow how the parser reads text rather than plain tag counting, and Malformed is kept
// apart from OverLimit. Trace of the lead-byte rows: bytewise, the first "</a>" closes the root
// and the rest is text after it, so the result is Within. In UTF-8 mode the lead byte takes "</"
// with it, so no end tag is seen and the four "<a>" nest four deep. Likewise the unterminated
// reference runs to the next ';', so "</a>" is lost and b, c and d nest under a.
TEST(BoundedXml, WalksTheTextAsTheParserReadsIt) {
    const Case cases[] = {
        {"empty", "", Verdict::Within},
        {"three levels", "<a><b><c/></b></a>", Verdict::Within},
        {"four levels", "<a><b><c><d/></c></b></a>", Verdict::OverLimit},
        {"four levels, unclosed", "<a><b><c><d>", Verdict::OverLimit},
        {"siblings are no deeper", "<a><b/><b/><b><c/></b></a>", Verdict::Within},
        {"two attributes", "<a x='1' y=\"2\"/>", Verdict::Within},
        {"three attributes", "<a x='1' y='2' z='3'/>", Verdict::OverLimit},
        {"an unquoted value", "<a x=1 y=2/>", Verdict::Within},
        {"twelve items",
         "<a>" + std::string(10, ' ') + "<b/><b/><b/><b/><b/><b/><b/><b/><b/><b/></a>",
         Verdict::Within},
        {"thirteen items", "<a><b/><b/><b/><b/><b/><b/><b/><b/><b/><b/><b/><b/></a>",
         Verdict::OverLimit},
        {"over the size", "<a>" + std::string(4096, 'x') + "</a>", Verdict::OverLimit},
        // Quoted '>' and '/' do not end a tag; a comment, CDATA or unknown node opens nothing.
        {"markup in quotes", "<a x='/>' y=\"<b><c><d>\"/>", Verdict::Within},
        {"markup in a comment", "<a><!-- <b><c><d> --></a>", Verdict::Within},
        {"markup in CDATA", "<a><![CDATA[<b><c><d>]]></a>", Verdict::Within},
        {"an unknown node ends at its first '>'", "<a><!x <b>></a>", Verdict::Within},
        // The parser ends the document quietly at text outside the root; nothing after counts.
        {"text after the root", "<a/>then<b><c><d><e/></d></c></b>", Verdict::Within},
        {"an unclosed element", "<a><b></b>", Verdict::Malformed},
        {"a mismatched end tag", "<a><b></a></b>", Verdict::Malformed},
        {"an unterminated value", "<a x='1/>", Verdict::Malformed},
        // Character references step to the next ';' when digits lead back to the 'x' or '#'.
        {"end tags inside a reference", "<a>&#x</a>x41;<b><c><d/></c></b></a>", Verdict::OverLimit},
        {"a reference with a bad digit", "<a>&#x4G;</a>", Verdict::Malformed},
        {"named entities", "<a x='&quot;&apos;'>&amp;&lt;&gt;&other;&</a>", Verdict::Within},
        // UTF-8 mode (a byte-order mark, or a declaration of UTF-8 or of no encoding) steps over
        // a multi-byte character whole.
        {"a lead byte swallows '</', bytewise", "<a>\xE0</a><a>\xE0</a><a>\xE0</a><a/>",
         Verdict::Within},
        {"the same after a byte-order mark", "\xEF\xBB\xBF<a>\xE0</a><a>\xE0</a><a>\xE0</a><a/>",
         Verdict::OverLimit},
        {"the same declared UTF-8", "<?xml version='1.0'?><a>\xE0</a><a>\xE0</a><a>\xE0</a><a/>",
         Verdict::OverLimit},
        {"the same declared Latin-1",
         "<?xml encoding='ISO-8859-1'?><a>\xE0</a><a>\xE0</a><a>\xE0</a><a/>", Verdict::Within},
        {"a character cut by the end", "<?xml?><a>\xF0\x9F", Verdict::Malformed},
        {"a cut character without UTF-8 mode", "<a>\xF0\x9F</a>", Verdict::Within},
        {"a NUL ends the text", std::string("<a><b><c>\0<d>", 13), Verdict::Malformed},
        {"a NUL after the document", std::string("<a/>\0<b><c><d><e>", 17), Verdict::Within},
        {"a byte a locale may call space at the top level", "<a/>\xA0<b/>", Verdict::Malformed},
    };
    // The case name and the checker's problem text go with every failure, so a failing row names
    // itself.
    for (const Case& c : cases) {
        const XmlCheck check = CheckXmlBounds(c.text, kSmall);
        EXPECT_EQ(check.verdict, c.verdict) << c.name << ": " << check.problem;
        // Ok() and an empty problem string must agree in every row: only a passing verdict may
        // come without a problem text.
        EXPECT_EQ(check.problem.empty(), check.Ok()) << c.name;
    }
}

// CR LF and a lone CR each become LF, and the text stops at the first NUL. Trace:
// "a\r\nb\rc\n\r\0d" gives "a\nb\nc\n\n", where "\n\r" yields two LFs and the "d" after the NUL is
// dropped.
TEST(BoundedXml, FileTextIsWhatLoadFileParses) {
    EXPECT_EQ(quorlin::TinyXmlFileText(std::string("a\r\nb\rc\n\r\0d", 10)), "a\nb\nc\n\n");
}

TEST(BoundedXml, ReadsRegularFilesWithinTheSizeOnly) {
    namespace fs = std::filesystem;
    // The process id in the folder name keeps concurrent runs of the test binary apart.
    const fs::path folder =
        fs::temp_directory_path() / ("quorlin-bxml-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "small.xml") << "<a/>";
    // 101 bytes is one over the limit passed below.
    std::ofstream(folder / "large.xml") << std::string(101, 'x');
    // A FIFO with no writer: the test only finishes if the reader refuses it without waiting for a
    // writer.
    ASSERT_EQ(::mkfifo((folder / "pipe.xml").c_str(), 0600), 0);

    std::string bytes;
    std::string problem;
    EXPECT_TRUE(quorlin::ReadXmlFile((folder / "small.xml").c_str(), 100, bytes, problem));
    EXPECT_EQ(bytes, "<a/>");
    EXPECT_FALSE(quorlin::ReadXmlFile((folder / "large.xml").c_str(), 100, bytes, problem));
    EXPECT_EQ(problem, "larger than 100 bytes");
    EXPECT_FALSE(quorlin::ReadXmlFile((folder / "pipe.xml").c_str(), 100, bytes, problem));
    EXPECT_EQ(problem, "not a regular file");
    // The folder itself is refused as well; its problem text is not checked.
    EXPECT_FALSE(quorlin::ReadXmlFile(folder.c_str(), 100, bytes, problem));
    EXPECT_FALSE(quorlin::ReadXmlFile((folder / "absent.xml").c_str(), 100, bytes, problem));
    // The first read filled bytes, yet after the failing reads it is empty, so a failure leaves no
    // earlier text behind.
    EXPECT_TRUE(bytes.empty());
    fs::remove_all(folder);
}

}  // namespace
