// quorlin-scan: the terminal companion of the Quorlin window. One discovery pass listed with a
// diagnosis, one device re-addressed, an addressing plan checked or applied, two records
// compared.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Commands.h"
#include "SdkSession.h"
#include "UsersFile.h"

namespace {

// Printed to stdout for --help, and to stderr just before the complaint about unknown arguments.
constexpr const char* kUsage =
    "usage: quorlin-scan [--json | --csv]        one pass: a line per report, with a diagnosis\n"
    "       quorlin-scan set SN IP MASK GW [--wait SECONDS]\n"
    "                                            re-address one device, then check it\n"
    "       quorlin-scan plan FILE.csv [--apply [--wait SECONDS]]\n"
    "                                            check an addressing plan, or apply it\n"
    "       quorlin-scan diff OLD.xml NEW.xml    compare two Discovery.Xml records by SN\n"
    "--wait: how long a moved ONVIF device may take to come back at its new address\n"
    "(default 120 s).\n"
    "Before or after any of them, --users-file FILE gives the user:password pairs (one a\n"
    "line, a file only its owner can read) to try on ONVIF devices; without it, the site's\n"
    "keyring entry or ZQ_NETSDK_ONVIF_USERS. The SDK's ZQ_NETSDK_* variables choose where it\n"
    "looks (see quorlin-scan(1)).\n";

// Matched only as a whole, separate argument, with the file name in the next argument.
constexpr std::string_view kUsersFile = "--users-file";

// Takes `--users-file FILE` out of the arguments wherever it stands and hands its pairs to the
// SDK sessions. Returns the exit status when the file is refused.
std::optional<int> TakeUsersFile(std::vector<std::string_view>& arguments) {
    using namespace quorlin::tools;
    // Searching the whole list lets the option stand before or after the command and its own
    // arguments.
    const auto option = std::find(arguments.begin(), arguments.end(), kUsersFile);
    if (option == arguments.end())
        return std::nullopt;
    // The option as the last argument leaves no FILE.
    if (option + 1 == arguments.end())
        return Complain(kExitBadInput, "--users-file needs a FILE");
    std::vector<quorlin::site::UserPassword> pairs;
    // An empty string means the file was read; otherwise it holds the reason for refusing it.
    const std::string problem = ReadUsersFile(std::string(*(option + 1)), pairs);
    if (!problem.empty())
        return Complain(kExitBadInput, problem);
    // Done before main creates any SdkSession, so every session in this run offers these pairs.
    SdkSession::OfferUsers(std::move(pairs));
    // Removing the option and its file keeps them from reaching the command parsers. A second
    // occurrence is then found and refused with bad-input status.
    arguments.erase(option, option + 2);
    if (std::find(arguments.begin(), arguments.end(), kUsersFile) != arguments.end())
        return Complain(kExitBadInput, "--users-file given twice");
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quorlin::tools;
    // Skips the program name. The views point into argv, which stays valid for the whole run.
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (const std::optional<int> refused = TakeUsersFile(arguments))
        return *refused;
    // No arguments, or only a --users-file, lists one pass as a table.
    if (arguments.empty())
        return RunList(ListFormat::Table);
    const std::string_view first = arguments.front();
    // Everything after the command word, passed to the command as a view into `arguments`.
    const auto rest = std::span(arguments).subspan(1);
    if (first == "--help" || first == "-h") {
        std::fputs(kUsage, stdout);
        return kExitDone;
    }
    // --json and --csv are taken only on their own; with anything after them they fall through to
    // the usage complaint.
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
    // Anything unrecognised prints the usage to stderr and exits with the bad-input status.
    std::fputs(kUsage, stderr);
    return Complain(kExitBadInput, "unknown arguments (see above)");
}
