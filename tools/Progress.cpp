#include "Progress.h"

#include <unistd.h>

#include "ShownText.h"

namespace quorlin::tools {

Progress& Progress::OnStderr() {
    static Progress progress(stderr, ::isatty(STDERR_FILENO) == 1);
    return progress;
}

void Progress::Show(std::string_view text) {
    if (!m_terminal)
        return;
    std::lock_guard lock(m_mutex);
    // Carriage return, the text, then erase what a longer earlier text left on the line.
    std::string line = "\r";
    line += TerminalText(text);
    line += "\033[K";
    std::fputs(line.c_str(), m_out);
    std::fflush(m_out);
    m_shown = true;
}

void Progress::Clear() {
    std::lock_guard lock(m_mutex);
    if (!m_terminal || !m_shown)
        return;
    std::fputs("\r\033[K", m_out);
    std::fflush(m_out);
    m_shown = false;
}

}  // namespace quorlin::tools
