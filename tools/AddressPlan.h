// AddressPlan.h: an addressing plan (a CSV file, one device a line: SN or MAC, IP, mask,
// gateway), read and checked against one pass's reports. No network here.
#pragma once

#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Readdress.h"
#include "ZQ_NetSDK.h"

namespace quorlin::scan {

struct PlanLine {
    int lineNumber = 0;
    std::string key;  // a serial number, or a MAC "xx:xx:xx:xx:xx:xx"
    NewAddresses to;
};

// Reads a plan. Blank lines and lines starting with '#' are skipped, and a first line whose
// second field is "IP" is a header. False, with "NAME:LINE: what is wrong" in `error`, at the
// first line that is not four fields with a key and three addresses the window would take.
bool ReadPlan(std::istream& in, const std::string& name, std::vector<PlanLine>& plan,
              std::string& error);

enum class StepKind {
    Change,     // to be sent
    Unchanged,  // the device already has these addresses
    Conflict,   // not to be sent: `why` says what is in the way
};

struct PlanStep {
    PlanLine line;
    std::optional<DiscoveredDevice> device;  // the device the key names, when one answered
    StepKind kind = StepKind::Conflict;
    std::string why;
};

// One step per plan line, in order. Conflicts: no device answered to the key, two devices did,
// the device has two lines, two lines target one IP, or the IP is held by a device that the plan
// does not move away.
std::vector<PlanStep> CheckPlan(std::span<const PlanLine> plan,
                                std::span<const DiscoveredDevice> reports);

// The order to send the changes in (indexes into `steps`): a device whose new address another
// device of the plan still holds goes after that one has moved.
std::vector<std::size_t> SendingOrder(std::span<const PlanStep> steps);

}  // namespace quorlin::scan
