// Addressing plans through quorlin-scan's reader and check, and every text of them through the
// cleaner of what the tool shows: what the reader takes is four good fields without a control
// byte, and what is shown holds no control and is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "AddressPlan.h"
#include "Csv.h"
#include "DeviceIdentity.h"
#include "DeviceRecord.h"
#include "Json.h"
#include "Readdress.h"
#include "ShownText.h"

namespace {

// Valid UTF-8 with no hidden control: what a terminal may be given.
bool IsShowable(std::string_view text) {
    // Walks the text one UTF-8 piece at a time; an invalid piece or a hidden control code point
    // makes it unshowable, and empty text counts as showable.
    while (!text.empty()) {
        const quorlin::Utf8Piece piece = quorlin::FirstUtf8Piece(text);
        if (!piece.valid || quorlin::IsHiddenControl(piece.codePoint))
            return false;
        text.remove_prefix(piece.bytes.size());
    }
    return true;
}

// Each shown form of the text must be showable, and the CSV field must split back into exactly one
// cell.
void CheckShown(std::string_view text) {
    using namespace quorlin;
    const std::string terminal = TerminalText(text);
    const std::string json = JsonString(text);
    const std::string cell = tools::CsvField(text);
    const auto cells = tools::SplitCsvLine(cell);
    if (!IsShowable(terminal) || !IsShowable(json) || !IsShowable(cell) || !cells ||
        cells->size() != 1)
        __builtin_trap();
    // The cut must be a prefix of the text no longer than half of it; for 9 bytes the half is 4,
    // so the cut may hold at most 4 bytes.
    const std::string_view cut = CutAtCharacter(text, text.size() / 2);
    if (cut.size() > text.size() / 2 || text.substr(0, cut.size()) != cut)
        __builtin_trap();
}

// Builds a reported device with the given serial, address and last MAC byte, on a fixed mask and
// gateway.
DiscoveredDevice Device(const char* serial, const char* ip, uint8_t macLast) {
    DiscoveredDevice device{};
    SetFieldText(device.SN, serial);
    SetFieldText(device.Eth0.IP, ip);
    SetFieldText(device.Eth0.Mask, "255.255.255.0");
    SetFieldText(device.Eth0.GW, "192.0.2.1");
    device.Eth0.MAC[5] = macLast;
    return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace quorlin::tools;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckShown(text);

    std::istringstream in(text);
    PlanReader reader(in, "plan.csv");
    std::vector<PlanLine> named;
    std::vector<PlanTarget> others;
    // Two fixed reports that each plan key is matched against.
    const DiscoveredDevice reports[] = {Device("CAM-1", "192.0.2.10", 1),
                                        Device("CAM-2", "192.0.2.11", 2)};
    int last = 0;
    // Each line the reader gives must have a rising line number, a nonempty key, and a mask,
    // address and gateway the checks find no problem with.
    for (PlanLine line; reader.Next(line);) {
        if (line.lineNumber <= last || line.key.empty() || !MaskProblem(line.to.mask).empty() ||
            !AddressProblem(line.to.ip).empty() || !AddressProblem(line.to.gw).empty())
            __builtin_trap();
        // The key holds no control byte other than tab, and no DEL.
        for (const char c : line.key) {
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                __builtin_trap();
        }
        last = line.lineNumber;
        CheckShown(line.key);
        // A key naming either report goes to CheckPlan as a named line; any other line goes in as
        // a target, with its address dereferenced without a check, after AddressProblem has passed
        // it above.
        if (KeyNames(line.key, reports[0]) || KeyNames(line.key, reports[1]))
            named.push_back(line);
        else
            others.push_back({*AddressValue(line.to.ip), line.lineNumber});
    }
    // CheckPlan must return exactly one step per named line.
    const std::vector<PlanStep> steps = CheckPlan(named, reports, others);
    if (steps.size() != named.size())
        __builtin_trap();
    // Every index SendingOrder gives must lie within the steps and point at a Change step.
    for (const std::size_t i : SendingOrder(steps)) {
        if (i >= steps.size() || steps[i].kind != StepKind::Change)
            __builtin_trap();
    }
    return 0;
}
