/*
 * Reads an addressing plan line by line into PlanLines, matches each line to the discovery
 * reports, and decides whether it is a change, already in place, or a conflict. It then orders the
 * changes so that a device leaves an IP before another device takes it. PlanReader keeps the line
 * number and the first error, and once m_error is set Next returns false for good. CheckPlan makes
 * two passes over its steps: first it binds each line to at most one device, then it looks for
 * clashes between lines, with the other lines' targets, and with devices left where they are.
 * SendingOrder takes only the Change steps that CheckPlan produced, each of which has a device.
 */
#include "AddressPlan.h"

#include <algorithm>
#include <cstdio>

#include "Csv.h"
#include "DeviceIdentity.h"
#include "DeviceRecord.h"
#include "Readdress.h"
#include "Trim.h"

namespace quorlin::tools {
namespace {

// ASCII letters only, other bytes unchanged, so a header's "IP", "Ip" or "ip" all compare equal to
// "ip".
std::string Lowercase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// Both texts are addresses, with the same four numbers.
bool SameIp(std::string_view a, std::string_view b) {
    // An empty value means the text is no address, so two non-addresses never count as one IP,
    // even when their texts are equal.
    const auto first = AddressValue(a);
    return first && first == AddressValue(b);
}

}  // namespace

// A key that parses as a MAC is compared with the six MAC bytes only, never with the SN; any other
// key must equal the SN text exactly, case included.
bool KeyNames(const std::string& key, const DiscoveredDevice& device) {
    if (const auto mac = ParseMacText(key))
        return std::equal(mac->begin(), mac->end(), device.Eth0.MAC);
    return FieldText(device.SN) == key;
}

bool PlanReader::Fail(const std::string& what) {
    m_error = m_name + ":" + std::to_string(m_number) + ": " + what;
    return false;
}

// One line without its end, read byte by byte so that a file with no line ends is refused at
// the limit, not held whole.
bool PlanReader::ReadLine(std::string& text) {
    text.clear();
    // Bytes come straight from the buffer one at a time, so at most kMaxPlanLine of them are ever
    // held for a line.
    std::streambuf& in = *m_in.rdbuf();
    for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
        if (c == '\n')
            return true;
        // A line of exactly 1024 bytes followed by '\n' passes, but a 1025th byte fails it; the
        // number is raised here because Next raises it only after a successful read.
        if (text.size() == kMaxPlanLine) {
            ++m_number;
            return Fail("longer than " + std::to_string(kMaxPlanLine) + " bytes");
        }
        text.push_back(static_cast<char>(c));
    }
    // At the end of input, a last line without '\n' still counts, while an empty tail means the
    // plan is done.
    return !text.empty();
}

bool PlanReader::Next(PlanLine& line) {
    std::string text;
    // Checking m_error keeps a reader that has failed failed, even if more lines follow.
    while (m_error.empty() && ReadLine(text)) {
        ++m_number;
        // Only a final CR is dropped, so CRLF files read as usual; a CR anywhere else is still
        // refused as a control byte below.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        // A NUL would end the line for every C string it is shown or sent as, and other controls
        // hide what the line says: the plan is refused before anything is sent.
        const auto control = std::find_if(text.begin(), text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && byte != '\t') || byte == 0x7F;
        });
        if (control != text.end()) {
            char code[8];
            // For example, a NUL byte shows as "0x00"; eight bytes hold "0x", two hex digits and
            // the terminator.
            std::snprintf(code, sizeof code, "0x%02x", static_cast<unsigned char>(*control));
            return Fail(std::string("a control byte (") + code + ") in the line");
        }
        const std::string_view trimmed = Trim(text);
        // Blank and comment lines still advance m_number, so errors give the line as it stands in
        // the file.
        if (trimmed.empty() || trimmed.front() == '#')
            continue;
        auto fields = SplitCsvLine(text);
        if (!fields)
            return Fail("a quoted field is not closed");
        for (std::string& field : *fields)
            field = std::string(Trim(field));
        // Only the first line that is neither blank nor a comment can be a header, and m_first
        // clears on it either way; for example "SN,IP,Mask,Gateway" is skipped, but the same text
        // on a later line fails the address check.
        const bool header = m_first && fields->size() > 1 && Lowercase((*fields)[1]) == "ip";
        m_first = false;
        if (header)
            continue;
        if (fields->size() != 4) {
            return Fail("expected 4 fields (SN or MAC, IP, mask, gateway), found " +
                        std::to_string(fields->size()));
        }
        if ((*fields)[0].empty())
            return Fail("no SN or MAC in the first field");
        // The entry at index 0 is never read, since the loop starts at the IP field.
        const char* names[] = {"", "IP", "mask", "gateway"};
        for (int i = 1; i < 4; ++i) {
            const std::string& address = (*fields)[static_cast<std::size_t>(i)];
            // Field 2 is the mask, which must also have its ones first; the IP and gateway need
            // only be addresses.
            if (const std::string problem = i == 2 ? MaskProblem(address) : AddressProblem(address);
                !problem.empty())
                return Fail(std::string("invalid ") + names[i] + ": " + problem);
        }
        line = {m_number, (*fields)[0], {(*fields)[1], (*fields)[2], (*fields)[3]}};
        return true;
    }
    return false;
}

// Lines read before a bad one stay appended to `plan`; the vector is never cleared here.
bool ReadPlan(std::istream& in, const std::string& name, std::vector<PlanLine>& plan,
              std::string& error) {
    PlanReader reader(in, name);
    PlanLine line;
    while (reader.Next(line))
        plan.push_back(line);
    error = reader.Error();
    return error.empty();
}

std::vector<PlanStep> CheckPlan(std::span<const PlanLine> plan,
                                std::span<const DiscoveredDevice> reports,
                                std::span<const PlanTarget> others) {
    std::vector<PlanStep> steps;
    for (const PlanLine& line : plan) {
        // Each step starts as a Change with no device and is demoted below.
        PlanStep step{line, std::nullopt, StepKind::Change, {}};
        int matches = 0;
        for (const DiscoveredDevice& report : reports) {
            // A report skipped here is a repeat of the device matched last, so one device heard
            // twice counts once.
            if (!KeyNames(line.key, report) || (step.device && SameDevice(*step.device, report)))
                continue;
            ++matches;
            step.device = report;
        }
        if (matches == 0) {
            step.kind = StepKind::Conflict;
            step.why = "not found";
        } else if (matches > 1) {
            step.kind = StepKind::Conflict;
            step.why = std::to_string(matches) + " devices answer to this key";
            step.device.reset();
        } else if (HasAddresses(*step.device, line.to)) {
            step.kind = StepKind::Unchanged;
        }
        steps.push_back(std::move(step));
    }

    // The other lines by IP, so that the first to claim an IP is found at once.
    std::vector<PlanTarget> claims(others.begin(), others.end());
    const auto byIpThenLine = [](const PlanTarget& a, const PlanTarget& b) {
        return a.ip != b.ip ? a.ip < b.ip : a.lineNumber < b.lineNumber;
    };
    std::sort(claims.begin(), claims.end(), byIpThenLine);
    // Returns 0 when no other line claims the IP or the text is no address.
    const auto firstOtherClaim = [&](std::string_view ip) -> int {
        const auto value = AddressValue(ip);
        if (!value)
            return 0;
        const auto it =
            std::lower_bound(claims.begin(), claims.end(), PlanTarget{*value, 0}, byIpThenLine);
        return it != claims.end() && it->ip == *value ? it->lineNumber : 0;
    };

    // Where each device ends up: its new IP when the plan moves it, else where it is.
    const auto finalIp = [&](const DiscoveredDevice& device) -> std::string {
        for (const PlanStep& step : steps) {
            if (step.device && step.kind != StepKind::Conflict && SameDevice(*step.device, device))
                return step.line.to.ip;
        }
        return std::string(FieldText(device.Eth0.IP));
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        PlanStep& step = steps[i];
        if (!step.device)
            continue;
        // If the inner loop breaks, `before` is the line of the clash it found; otherwise `why`
        // stays empty and `before` is not weighed.
        int before = 0;  // the line of the first reason found, to weigh against the other lines
        for (std::size_t j = 0; j < steps.size(); ++j) {
            if (j == i)
                continue;
            before = steps[j].line.lineNumber;
            // Two lines naming one device conflict both ways, each naming the other line.
            if (steps[j].device && SameDevice(*steps[j].device, *step.device)) {
                step.why =
                    std::string("the device has another line (") + std::to_string(before) + ")";
                break;
            }
            // IPs are compared by value, not by text.
            if (SameIp(steps[j].line.to.ip, step.line.to.ip)) {
                step.why = std::string("line ") + std::to_string(before) + " targets the same IP";
                break;
            }
        }
        if (const int other = firstOtherClaim(step.line.to.ip);
            other != 0 && (step.why.empty() || other < before))
            step.why = std::string("line ") + std::to_string(other) + " targets the same IP";
        // Every other device is checked at its final IP, so a device that the plan moves away
        // frees its old IP for this step.
        if (step.why.empty()) {
            for (const DiscoveredDevice& other : reports) {
                if (!SameDevice(other, *step.device) && SameIp(finalIp(other), step.line.to.ip)) {
                    step.why = std::string("IP in use by ") + std::string(FieldText(other.SN));
                    break;
                }
            }
        }
        if (!step.why.empty())
            step.kind = StepKind::Conflict;
    }
    return steps;
}

// Only Change steps are ordered, and each has a device, since CheckPlan marks deviceless steps as
// Conflict.
std::vector<std::size_t> SendingOrder(std::span<const PlanStep> steps) {
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind == StepKind::Change)
            pending.push_back(i);
    }
    std::vector<std::size_t> order;
    while (!pending.empty()) {
        // A step may go once no other pending device still sits on its new IP.
        auto ready = std::find_if(pending.begin(), pending.end(), [&](std::size_t i) {
            return std::none_of(pending.begin(), pending.end(), [&](std::size_t j) {
                return j != i && FieldText(steps[j].device->Eth0.IP) == steps[i].line.to.ip;
            });
        });
        if (ready == pending.end())
            ready = pending.begin();  // a ring of swaps: the device refuses and says so
        order.push_back(*ready);
        pending.erase(ready);
    }
    return order;
}

}  // namespace quorlin::tools
