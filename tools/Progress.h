// Progress.h: a line on a terminal that is rewritten in place as a pass or a plan goes on, and
// nothing at all where the output is not a terminal (a file or a pipe keeps only results).
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace quorlin::tools {

class Progress {
public:
    Progress(std::FILE* out, bool terminal) : m_out(out), m_terminal(terminal) {}
    // On stderr, shown when stderr is a terminal.
    static Progress& OnStderr();

    // Replaces the line with `text`. Safe from any thread.
    void Show(std::string_view text);
    // Removes the line, so that what is printed next starts on a clean one.
    void Clear();

private:
    std::FILE* m_out;
    bool m_terminal;
    bool m_shown = false;
    std::mutex m_mutex;
};

}  // namespace quorlin::tools
