// Two windows saving "Discovery.Xml" in one folder: two processes replace one file in a loop,
// through an unnamed temporary file and through a named one. Every save must report success,
// the file must always be one whole content that one of them wrote, and no temporary file may
// be left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DiscoveryDocumentFile.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSaves = 150;
constexpr std::size_t kFillerLines = 512;  // a content of about 40 kB, written in pieces

using Replace = bool (*)(const std::string&, std::span<const std::string_view>);

// Save `n` of `writer`: a first and a last line naming them, and many lines between, each its
// own piece, so that a write is long enough to be caught half done.
std::vector<std::string> Content(char writer, int n) {
    const std::string name = std::string(1, writer) + " " + std::to_string(n);
    std::vector<std::string> lines{"<TREE save=\"" + name + "\">\n"};
    for (std::size_t i = 0; i < kFillerLines; ++i)
        lines.push_back("    <Node SN=\"" + name + " line " + std::to_string(i) + "\" />\n");
    lines.push_back("</TREE save=\"" + name + "\">\n");
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line;
    return text;
}

// Whole: the content of one save, exactly.
bool IsWhole(const std::string& text) {
    if (!text.starts_with("<TREE save=\""))
        return false;
    const std::size_t end = text.find('"', 12);
    const std::string name = text.substr(12, end - 12);
    const std::size_t space = name.find(' ');
    if (end == std::string::npos || space == std::string::npos)
        return false;
    return text == Joined(Content(name[0], std::stoi(name.substr(space + 1))));
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Saves kSaves times; exits with the number of saves that reported failure (at most 100).
[[noreturn]] void SaveInALoop(Replace replace, const std::string& target, char writer) {
    int failed = 0;
    for (int n = 0; n < kSaves; ++n) {
        const std::vector<std::string> lines = Content(writer, n);
        const std::vector<std::string_view> pieces(lines.begin(), lines.end());
        failed += replace(target, pieces) ? 0 : 1;
    }
    ::_exit(std::min(failed, 100));
}

struct Way {
    const char* name;
    Replace replace;
};

void PrintTo(const Way& way, std::ostream* out) {
    *out << way.name;
}

class SaveRace : public ::testing::TestWithParam<Way> {};

TEST_P(SaveRace, TwoProcessesLeaveOneWholeFileAndEverySaveSucceeds) {
    const fs::path folder = fs::temp_directory_path() /
                            ("quorlin-race-" + std::to_string(::getpid()) + GetParam().name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (GetParam().replace == &ReplaceFileWhole) {
        const int probe = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (probe < 0)
            GTEST_SKIP() << folder << " has no unnamed files (O_TMPFILE)";
        ::close(probe);
    }
    const std::string target = (folder / "Discovery.Xml").string();

    pid_t writers[2];
    for (int i = 0; i < 2; ++i) {
        writers[i] = ::fork();
        ASSERT_GE(writers[i], 0);
        if (writers[i] == 0)
            SaveInALoop(GetParam().replace, target, static_cast<char>('A' + i));
    }
    // Read the file while they save, until both are done.
    int reads = 0;
    int running = 2;
    int failures[2] = {-1, -1};
    while (running > 0) {
        if (fs::exists(target)) {
            const std::string text = ReadFile(target);
            EXPECT_TRUE(IsWhole(text)) << "read " << reads << ": " << text.substr(0, 80);
            ++reads;
        }
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            if (failures[i] < 0 && ::waitpid(writers[i], &status, WNOHANG) == writers[i]) {
                failures[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
                --running;
            }
        }
    }
    EXPECT_EQ(failures[0], 0) << "saves of A that reported failure";
    EXPECT_EQ(failures[1], 0) << "saves of B that reported failure";
    EXPECT_TRUE(IsWhole(ReadFile(target)));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Discovery.Xml"});
    fs::remove_all(folder);
}

// A named temporary file left by a save that was cut short holds the devices' passwords: the
// next save removes it once the process that made it is gone, and leaves a running one's alone.
TEST(SaveLeftovers, ATemporaryOfAProcessThatIsGoneIsRemoved) {
    const fs::path folder =
        fs::temp_directory_path() / ("quorlin-leftovers-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string target = (folder / "Discovery.Xml").string();
    const std::string left =
        "Discovery.Xml.saving." + std::to_string(gone) + "." + std::to_string(gone);
    const std::string running = "Discovery.Xml.saving." + std::to_string(::getppid()) + ".1";
    std::ofstream(folder / left) << "<TREE />";
    std::ofstream(folder / running) << "<TREE />";

    const std::vector<std::string> lines = Content('A', 1);
    const std::vector<std::string_view> pieces(lines.begin(), lines.end());
    ASSERT_TRUE(ReplaceFileWholeThroughNamedFile(target, pieces));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Discovery.Xml", running}));
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveRace,
                         ::testing::Values(Way{"UnnamedTemporary", &ReplaceFileWhole},
                                           Way{"NamedTemporary",
                                               &ReplaceFileWholeThroughNamedFile}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
