// quorlin-scan: the terminal companion of the Quorlin window. One discovery pass listed with a
// diagnosis, one device re-addressed, an addressing plan checked or applied, two records
// compared.
#include <cstdio>
#include <string_view>
#include <vector>

#include "Commands.h"

namespace {

constexpr const char* kUsage =
    "usage: quorlin-scan [--json | --csv]        one pass: a line per report, with a diagnosis\n"
    "       quorlin-scan set SN IP MASK GW       re-address one device, then check it\n"
    "       quorlin-scan plan FILE.csv [--apply] check an addressing plan, or apply it\n"
    "       quorlin-scan diff OLD.xml NEW.xml    compare two Discovery.Xml records by SN\n"
    "The SDK's ZQ_NETSDK_* variables choose where it looks (see quorlin-scan(1)).\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace quorlin::scan;
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.empty())
        return RunList(ListFormat::Table);
    const std::string_view first = arguments.front();
    const auto rest = std::span(arguments).subspan(1);
    if (first == "--help" || first == "-h") {
        std::fputs(kUsage, stdout);
        return kExitDone;
    }
    if (arguments.size() == 1 && first == "--json")
        return RunList(ListFormat::Json);
    if (arguments.size() == 1 && first == "--csv")
        return RunList(ListFormat::Csv);
    if (first == "set")
        return RunSet(rest);
    if (first == "plan")
        return RunPlan(rest);
    if (first == "diff")
        return RunDiff(rest);
    std::fputs(kUsage, stderr);
    return Complain(kExitBadInput, "unknown arguments (see above)");
}
