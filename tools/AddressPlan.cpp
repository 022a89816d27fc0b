#include "AddressPlan.h"

#include <algorithm>

#include "Csv.h"
#include "DeviceIdentity.h"
#include "DeviceRecord.h"

namespace quorlin::scan {
namespace {

std::string Lowercase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

bool KeyNames(const std::string& key, const DiscoveredDevice& device) {
    if (const auto mac = ParseMacText(key))
        return std::equal(mac->begin(), mac->end(), device.Eth0.MAC);
    return FieldText(device.SN) == key;
}

}  // namespace

bool ReadPlan(std::istream& in, const std::string& name, std::vector<PlanLine>& plan,
              std::string& error) {
    std::string text;
    int number = 0;
    bool first = true;
    while (std::getline(in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        const std::string trimmed = Trimmed(text);
        if (trimmed.empty() || trimmed.front() == '#')
            continue;
        const std::string where = name + ":" + std::to_string(number) + ": ";
        auto fields = SplitCsvLine(text);
        if (!fields) {
            error = where + "a quoted field is not closed";
            return false;
        }
        for (std::string& field : *fields)
            field = Trimmed(field);
        const bool header = first && fields->size() > 1 && Lowercase((*fields)[1]) == "ip";
        first = false;
        if (header)
            continue;
        if (fields->size() != 4) {
            error = where + "expected 4 fields (SN or MAC, IP, mask, gateway), found " +
                    std::to_string(fields->size());
            return false;
        }
        if ((*fields)[0].empty()) {
            error = where + "no SN or MAC in the first field";
            return false;
        }
        const char* names[] = {"", "IP", "mask", "gateway"};
        for (int i = 1; i < 4; ++i) {
            if (const std::string problem = AddressProblem((*fields)[i]); !problem.empty()) {
                error = where + "invalid " + names[i] + ": " + problem;
                return false;
            }
        }
        plan.push_back({number, (*fields)[0], {(*fields)[1], (*fields)[2], (*fields)[3]}});
    }
    return true;
}

std::vector<PlanStep> CheckPlan(std::span<const PlanLine> plan,
                                std::span<const DiscoveredDevice> reports) {
    std::vector<PlanStep> steps;
    for (const PlanLine& line : plan) {
        PlanStep step{line, std::nullopt, StepKind::Change, {}};
        int matches = 0;
        for (const DiscoveredDevice& report : reports) {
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
        for (std::size_t j = 0; j < steps.size(); ++j) {
            if (j == i)
                continue;
            if (steps[j].device && SameDevice(*steps[j].device, *step.device)) {
                step.why = std::string("the device has another line (") +
                           std::to_string(steps[j].line.lineNumber) + ")";
                break;
            }
            if (steps[j].line.to.ip == step.line.to.ip) {
                step.why = std::string("line ") + std::to_string(steps[j].line.lineNumber) +
                           " targets the same IP";
                break;
            }
        }
        if (step.why.empty()) {
            for (const DiscoveredDevice& other : reports) {
                if (!SameDevice(other, *step.device) && finalIp(other) == step.line.to.ip) {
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

}  // namespace quorlin::scan
