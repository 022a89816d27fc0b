// quorlin-scan plan FILE.csv [--apply]: what an addressing plan would change and what is in its
// way; with --apply, each change sent, all checked by one pass, and a table of the outcome.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "AddressPlan.h"
#include "Commands.h"
#include "DeviceIdentity.h"
#include "DeviceRecord.h"
#include "SdkSession.h"
#include "TextTable.h"

namespace quorlin::scan {
namespace {

std::string Before(const PlanStep& step) {
    return step.device ? AddressesText(*step.device) : "-";
}

std::string After(const PlanStep& step) {
    return step.line.to.ip + ' ' + step.line.to.mask + ' ' + step.line.to.gw;
}

std::string Serial(const PlanStep& step) {
    return step.device ? std::string(FieldText(step.device->SN)) : step.line.key;
}

int Preview(const std::vector<PlanStep>& steps) {
    TextTable table({"LINE", "SN", "BEFORE", "AFTER", "PLAN"});
    int conflicts = 0;
    for (const PlanStep& step : steps) {
        std::string plan = step.kind == StepKind::Change      ? "change"
                           : step.kind == StepKind::Unchanged ? "unchanged"
                                                              : "conflict: " + step.why;
        conflicts += step.kind == StepKind::Conflict;
        table.Add(
            {std::to_string(step.line.lineNumber), Serial(step), Before(step), After(step), plan});
    }
    std::fputs(table.Text().c_str(), stdout);
    std::printf("%d conflict%s\n", conflicts, conflicts == 1 ? "" : "s");
    return conflicts == 0 ? kExitDone : kExitFailed;
}

int Apply(SdkSession& sdk, const std::vector<PlanStep>& steps) {
    Progress& progress = Progress::OnStderr();
    std::vector<std::string> results(steps.size());
    std::vector<bool> sent(steps.size(), false);
    const std::vector<std::size_t> order = SendingOrder(steps);
    std::size_t done = 0;
    for (const std::size_t i : order) {
        const PlanStep& step = steps[i];
        progress.Show(std::string("applying ") + std::to_string(++done) + "/" +
                      std::to_string(order.size()) + ": " + Serial(step));
        DiscoveredDevice change;
        std::string why;
        if (!MakeChange(*step.device, step.line.to, change, why)) {
            results[i] = std::string("not sent: ") + why;
        } else if (!sdk.Modify(change)) {
            results[i] = "failed: the device did not accept it";
        } else {
            sent[i] = true;
        }
    }
    progress.Clear();

    std::vector<DiscoveredDevice> after;
    if (!order.empty())
        after = sdk.Pass();
    bool allDone = true;
    TextTable table({"LINE", "SN", "BEFORE", "AFTER", "RESULT"});
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const PlanStep& step = steps[i];
        if (step.kind == StepKind::Unchanged) {
            results[i] = "unchanged";
        } else if (step.kind == StepKind::Conflict) {
            results[i] = std::string("skipped: ") + step.why;
        } else if (sent[i]) {
            results[i] = "not confirmed by the next pass";
            for (const DiscoveredDevice& report : after) {
                if (SameDevice(report, *step.device) && HasAddresses(report, step.line.to))
                    results[i] = "done";
            }
        }
        allDone &= results[i] == "done" || results[i] == "unchanged";
        table.Add({std::to_string(step.line.lineNumber), Serial(step), Before(step), After(step),
                   results[i]});
    }
    std::fputs(table.Text().c_str(), stdout);
    return allDone ? kExitDone : kExitFailed;
}

}  // namespace

int RunPlan(std::span<const std::string_view> arguments) {
    std::string file;
    bool apply = false;
    for (const std::string_view argument : arguments) {
        if (argument == "--apply") {
            apply = true;
        } else if (file.empty()) {
            file = argument;
        } else {
            file.clear();
            break;
        }
    }
    if (file.empty())
        return Complain(kExitBadInput, "usage: quorlin-scan plan FILE.csv [--apply]");
    std::ifstream in(file);
    if (!in)
        return Complain(kExitBadInput, std::string("cannot read ") + file);
    std::vector<PlanLine> plan;
    std::string error;
    if (!ReadPlan(in, file, plan, error))
        return Complain(kExitBadInput, error);

    SdkSession sdk(Progress::OnStderr());
    const std::vector<PlanStep> steps = CheckPlan(plan, sdk.Pass());
    return apply ? Apply(sdk, steps) : Preview(steps);
}

}  // namespace quorlin::scan
