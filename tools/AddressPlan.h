// AddressPlan.h: an addressing plan (a CSV file, one device a line: SN or MAC, IP, mask,
// gateway), read and checked against one pass's reports. No network here.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Readdress.h"
#include "ZQ_NetSDK.h"

namespace quorlin::tools {

struct PlanLine {
    int lineNumber = 0;
    std::string key;  // a serial number, or a MAC "xx:xx:xx:xx:xx:xx"
    NewAddresses to;
};

// Reads a plan one line at a time, so that a plan of any length needs the memory of one line.
// Blank lines and lines starting with '#' are skipped, and a first line whose second field is
// "IP" is a header.
class PlanReader {
public:
    PlanReader(std::istream& in, std::string name) : m_in(in), m_name(std::move(name)) {}
    // The next line of the plan; false at the end, or at the first line that is not four fields
    // with a key and three addresses the window would take (the second a netmask), or that holds
    // a control byte or is longer than kMaxPlanLine: then Error() is "NAME:LINE: what is wrong".
    bool Next(PlanLine& line);
    const std::string& Error() const { return m_error; }

    static constexpr std::size_t kMaxPlanLine = 1024;

private:
    bool ReadLine(std::string& text);
    bool Fail(const std::string& what);

    std::istream& m_in;
    std::string m_name;
    std::string m_error;
    int m_number = 0;
    bool m_first = true;
};

// The whole of a plan, read by a PlanReader. False, with the reader's error, at the first bad
// line.
bool ReadPlan(std::istream& in, const std::string& name, std::vector<PlanLine>& plan,
              std::string& error);

// Whether the key of a plan line (an SN or a MAC) names the device.
bool KeyNames(const std::string& key, const DiscoveredDevice& device);

// The IP a plan line claims, by its four numbers, for the lines a check need not hold whole.
struct PlanTarget {
    uint32_t ip = 0;
    int lineNumber = 0;
};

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
// does not move away. `others` are the targets of the plan's other lines, those whose key names
// no device: they change nothing, but their IPs are claimed all the same.
std::vector<PlanStep> CheckPlan(std::span<const PlanLine> plan,
                                std::span<const DiscoveredDevice> reports,
                                std::span<const PlanTarget> others = {});

// The order to send the changes in (indexes into `steps`): a device whose new address another
// device of the plan still holds goes after that one has moved.
std::vector<std::size_t> SendingOrder(std::span<const PlanStep> steps);

}  // namespace quorlin::tools
