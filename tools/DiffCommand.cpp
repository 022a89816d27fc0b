// quorlin-scan diff OLD.xml NEW.xml: today's site record against the one from the last visit.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "DiscoveryDocument.h"
#include "RecordDiff.h"
#include "ShownText.h"

namespace quorlin::tools {
namespace {

// The devices of a saved record, read by the window's own reader; false when it cannot be read.
bool ReadRecord(const std::string& path, std::vector<DiscoveredDevice>& devices) {
    DiscoveryDocument document(path);
    if (!document.LoadFrom(path))
        return false;
    devices = document.Devices();
    return true;
}

}  // namespace

int RunDiff(std::span<const std::string_view> arguments) {
    if (arguments.size() != 2)
        return Complain(kExitBadInput, "usage: quorlin-scan diff OLD.xml NEW.xml");
    std::vector<DiscoveredDevice> records[2];
    for (int i = 0; i < 2; ++i) {
        const std::string path(arguments[i]);
        if (!ReadRecord(path, records[i])) {
            return Complain(kExitBadInput,
                            path +
                                ": not a readable Discovery.Xml (missing, too large or not "
                                "well-formed XML)");
        }
    }
    const std::vector<std::string> lines = DiffRecords(records[0], records[1]);
    for (const std::string& line : lines)
        std::puts(TerminalText(line).c_str());
    if (lines.empty())
        std::puts("no differences");
    return lines.empty() ? kExitDone : kExitFailed;
}

}  // namespace quorlin::tools
