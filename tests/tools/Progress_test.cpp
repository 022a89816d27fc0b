/*
 * Progress keeps one status line current on a terminal. Each Show returns to the start of the line
 * and erases whatever the text left behind, and Clear erases the line. Off a terminal it writes
 * nothing at all.
 */
#include "Progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace quorlin::tools;

namespace {

// open_memstream gathers the bytes in memory. The inner block ends the Progress before the stream
// is closed, so anything it writes as it ends is included.
std::string Written(bool terminal) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    {
        Progress progress(out, terminal);
        progress.Show("discovery: 1 found");
        progress.Show("discovery: 2 found");
        progress.Clear();
        progress.Clear();
    }
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

}  // namespace

TEST(Progress, RewritesOneLineOnATerminalAndLeavesItClean) {
    // The two Clears leave a single "\r\033[K". Neither the second Clear nor the end of the
    // Progress adds anything once the line is blank.
    EXPECT_EQ(Written(true), "\rdiscovery: 1 found\033[K\rdiscovery: 2 found\033[K\r\033[K");
}

TEST(Progress, WritesNothingElsewhere) {
    EXPECT_EQ(Written(false), "");
}
