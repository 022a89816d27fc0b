// Whether a lab can be built here: tried once per process on a throw-away namespace, since only
// making one shows whether this machine, container and kernel allow it.
#include <unistd.h>

#include "Lab.h"

namespace quorlin::test {
namespace {

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The first failing step's reason, or empty when every step works.
std::string TrySteps(const std::string& probe) {
    const std::string nft = FindProgram("nft");
    struct Step {
        std::vector<std::string> argv;
        std::string input;
        const char* failure;
    };
    const std::vector<Step> steps{
        {{"ip", "-n", probe, "link", "add", "qlabbr", "type", "bridge"},
         {},
         "cannot make a bridge in a namespace"},
        {{"ip", "-n", probe, "link", "add", "qlaba", "type", "veth", "peer", "name", "qlabb"},
         {},
         "cannot make a veth pair in a namespace"},
        {{"ip", "netns", "exec", probe, nft, "-f", "-"},
         "add table bridge qlab\n"
         "add chain bridge qlab probe { type filter hook forward priority 0; }\n"
         "add rule bridge qlab probe ether type ip numgen random mod 100 < 1 drop\n",
         "nftables cannot drop bridged frames at random here"},
    };
    for (const auto& step : steps) {
        const ProgramResult result = RunProgram(step.argv, step.input);
        if (result.exitCode != 0)
            return std::string("lab unavailable: ") + step.failure + ": " +
                   FirstLine(result.output);
    }
    return {};
}

std::string ProbeLab() {
    if (::geteuid() != 0)
        return "lab unavailable: it needs root, to make network namespaces";
    if (FindProgram("ip").empty())
        return "lab unavailable: no ip program (Debian iproute2)";
    if (FindProgram("nft").empty())
        return "lab unavailable: no nft program (Debian nftables, see scripts/install-deps)";
    // Named like a lab, so that a run killed right here is swept by the next one.
    const std::string probe = "qlab" + std::to_string(::getpid()) + "-probe";
    const ProgramResult made = RunProgram({"ip", "netns", "add", probe});
    if (made.exitCode != 0)
        return "lab unavailable: cannot make a network namespace: " + FirstLine(made.output);
    const std::string reason = TrySteps(probe);
    RunProgram({"ip", "netns", "del", probe});
    return reason;
}

}  // namespace

std::string LabUnavailableReason() {
    static const std::string reason = [] {
        try {
            return ProbeLab();
        } catch (const LabError& error) {
            return std::string("lab unavailable: ") + error.what();
        }
    }();
    return reason;
}

}  // namespace quorlin::test
