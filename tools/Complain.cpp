#include <cstdio>
#include <string>

#include "Commands.h"

namespace quorlin::scan {

int Complain(int status, std::string_view text) {
    const std::string line = std::string("quorlin-scan: ") + std::string(text) + "\n";
    std::fputs(line.c_str(), stderr);
    return status;
}

}  // namespace quorlin::scan
