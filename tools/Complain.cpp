/*
 * Writes one stderr line, with its text escaped by TerminalText, and returns the status for the
 * caller to pass on.
 */
#include <cstdio>
#include <string>

#include "Commands.h"
#include "ShownText.h"

namespace quorlin::tools {

int Complain(int status, std::string_view text) {
    const std::string line = std::string("quorlin-scan: ") + TerminalText(text) + "\n";
    std::fputs(line.c_str(), stderr);
    return status;
}

}  // namespace quorlin::tools
