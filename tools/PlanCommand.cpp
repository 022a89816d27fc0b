// quorlin-scan plan FILE.csv [--apply [--wait SECONDS]]: what an addressing plan would change and
// what is in its way; with --apply, each change journalled and sent, our own protocol's checked
// by one pass and ONVIF devices' by passes until they are back from their reboot (within the
// wait), and a table of the outcome.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AddressPlan.h"
#include "Commands.h"
#include "DeviceIdentity.h"
#include "DeviceRecord.h"
#include "MoveConfirmation.h"
#include "PlanJournal.h"
#include "Readdress.h"
#include "SdkSession.h"
#include "TextTable.h"

namespace quorlin::tools {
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

std::vector<std::string> Row(const PlanStep& step, const std::string& last) {
    return {std::to_string(step.line.lineNumber), Serial(step), Before(step), After(step), last};
}

// A plan is read three times: to check every line before anything is sent, then after the pass
// to keep what the check needs, and to print the table. Only the lines that name a device are
// held whole; of the others, only the IP they claim.
class PlanFile {
public:
    explicit PlanFile(std::string name) : m_name(std::move(name)) {}

    // Empty when the plan can be read, and every line of it is good; else what is wrong.
    std::string Check() {
        struct stat info {};
        if (::stat(m_name.c_str(), &info) != 0)
            return "cannot read " + m_name;
        // A folder reads as empty and a FIFO can be read only once: neither is a plan.
        if (!S_ISREG(info.st_mode))
            return m_name + ": not a regular file";
        m_in.open(m_name, std::ios::binary);
        if (!m_in)
            return "cannot read " + m_name;
        PlanReader reader(Rewound(), m_name);
        for (PlanLine line; reader.Next(line);) {
        }
        return reader.Error();
    }

    // The lines whose key names a reported device, and the IP of every other line; each row
    // measured for `table`. Empty when the plan reads as it did; else what is wrong.
    std::string SortLines(std::span<const DiscoveredDevice> reports, std::vector<PlanLine>& named,
                          std::vector<PlanTarget>& others, TextTable& table) {
        PlanReader reader(Rewound(), m_name);
        PlanLine line;
        while (reader.Next(line)) {
            if (std::any_of(reports.begin(), reports.end(), [&](const DiscoveredDevice& report) {
                    return KeyNames(line.key, report);
                })) {
                named.push_back(line);
            } else {
                others.push_back({*AddressValue(line.to.ip), line.lineNumber});
                table.Measure(OtherRow(line, ""));
            }
        }
        return reader.Error();
    }

    // The table: a row per line, in the plan's order; a line that names no device ends with
    // `otherLast`, a step with its `last`.
    void Print(TextTable& table, std::span<const PlanStep> steps, std::span<const std::string> last,
               const std::string& otherLast) {
        for (std::size_t i = 0; i < steps.size(); ++i)
            table.Measure(Row(steps[i], last[i]));
        std::fputs(table.Text().c_str(), stdout);
        PlanReader reader(Rewound(), m_name);
        PlanLine line;
        std::size_t next = 0;
        while (reader.Next(line)) {
            if (next < steps.size() && steps[next].line.lineNumber == line.lineNumber) {
                std::fputs(table.Line(Row(steps[next], last[next])).c_str(), stdout);
                ++next;
            } else {
                std::fputs(table.Line(OtherRow(line, otherLast)).c_str(), stdout);
            }
        }
    }

    const std::string& Name() const { return m_name; }

private:
    static std::vector<std::string> OtherRow(const PlanLine& line, const std::string& last) {
        return {std::to_string(line.lineNumber), line.key, "-",
                line.to.ip + ' ' + line.to.mask + ' ' + line.to.gw, last};
    }

    std::istream& Rewound() {
        m_in.clear();
        m_in.seekg(0);
        return m_in;
    }

    std::string m_name;
    std::ifstream m_in;
};

const char* const kNotFound = "not found";

int Preview(PlanFile& file, TextTable& table, const std::vector<PlanStep>& steps,
            std::size_t others) {
    std::vector<std::string> plans;
    std::size_t conflicts = others;
    for (const PlanStep& step : steps) {
        plans.push_back(step.kind == StepKind::Change      ? "change"
                        : step.kind == StepKind::Unchanged ? "unchanged"
                                                           : "conflict: " + step.why);
        conflicts += step.kind == StepKind::Conflict;
    }
    file.Print(table, steps, plans, std::string("conflict: ") + kNotFound);
    std::printf("%zu conflict%s\n", conflicts, conflicts == 1 ? "" : "s");
    return conflicts == 0 ? kExitDone : kExitFailed;
}

// Whether the step's device was found over ONVIF, so that its move needs a reboot to confirm.
bool IsOnvif(const PlanStep& step) {
    return step.kind == StepKind::Change && SdkOnvifState(*step.device) != ZQ_ONVIF_NONE;
}

int Apply(SdkSession& sdk, PlanFile& file, TextTable& table, const std::vector<PlanStep>& steps,
          std::size_t others, std::chrono::seconds wait) {
    std::string error;
    const std::unique_ptr<PlanJournal> journal = PlanJournal::Open(file.Name(), error);
    if (!journal)
        return Complain(kExitFailed, error + "; nothing sent");
    Progress& progress = Progress::OnStderr();
    std::vector<std::string> results(steps.size());
    std::vector<bool> sent(steps.size(), false);
    std::vector<bool> onvif(steps.size(), false);
    for (std::size_t i = 0; i < steps.size(); ++i)
        onvif[i] = IsOnvif(steps[i]);
    std::optional<MoveWatch> watch;
    if (std::find(onvif.begin(), onvif.end(), true) != onvif.end())
        watch.emplace();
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
        } else if (!journal->Write("sending", step)) {
            results[i] = "not sent: the journal could not be written";
        } else if (!sdk.Modify(change)) {
            results[i] = "failed: the device did not accept it";
        } else {
            sent[i] = true;
        }
        journal->Write(sent[i] ? "accepted" : results[i], step);
    }
    progress.Clear();

    std::vector<DiscoveredDevice> after;
    std::vector<PendingMove> moves;
    std::vector<std::size_t> moveSteps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (sent[i] && onvif[i]) {
            moves.push_back({*steps[i].device, steps[i].line.to});
            moveSteps.push_back(i);
        }
    }
    if (moves.size() < order.size())
        after = sdk.Pass();
    if (!moves.empty())
        watch->Await(sdk, moves, wait, progress);
    bool allDone = others == 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const PlanStep& step = steps[i];
        if (step.kind == StepKind::Unchanged) {
            results[i] = "unchanged";
        } else if (step.kind == StepKind::Conflict) {
            results[i] = std::string("skipped: ") + step.why;
        } else if (sent[i] && onvif[i]) {
            const std::size_t m =
                std::find(moveSteps.begin(), moveSteps.end(), i) - moveSteps.begin();
            results[i] =
                moves[m].confirmed ? "done" : "not confirmed: " + UnconfirmedReason(moves[m], wait);
            journal->Write(results[i], step);
        } else if (sent[i]) {
            results[i] = "not confirmed by the next pass";
            for (const DiscoveredDevice& report : after) {
                if (SameDevice(report, *step.device) && HasAddresses(report, step.line.to))
                    results[i] = "done";
            }
            journal->Write(results[i], step);
        }
        allDone &= results[i] == "done" || results[i] == "unchanged";
    }
    journal->Finish();
    file.Print(table, steps, results, std::string("skipped: ") + kNotFound);
    return allDone ? kExitDone : kExitFailed;
}

}  // namespace

int RunPlan(std::span<const std::string_view> arguments) {
    std::string name;
    bool apply = false;
    bool waitGiven = false;
    std::chrono::seconds wait = kDefaultMoveWait;
    bool usable = true;
    for (std::size_t i = 0; i < arguments.size() && usable; ++i) {
        if (arguments[i] == "--apply") {
            apply = true;
        } else if (arguments[i] == "--wait") {
            const auto seconds =
                i + 1 < arguments.size() ? ParseMoveWait(arguments[++i]) : std::nullopt;
            if (!seconds)
                return Complain(kExitBadInput, kMoveWaitProblem);
            wait = *seconds;
            waitGiven = true;
        } else if (name.empty()) {
            name = arguments[i];
        } else {
            usable = false;
        }
    }
    if (name.empty() || !usable || (waitGiven && !apply))
        return Complain(kExitBadInput,
                        "usage: quorlin-scan plan FILE.csv [--apply [--wait SECONDS]]");
    PlanFile file(name);
    if (const std::string problem = file.Check(); !problem.empty())
        return Complain(kExitBadInput, problem);

    SdkSession sdk(Progress::OnStderr());
    const std::vector<DiscoveredDevice> reports = sdk.Pass();
    std::vector<PlanLine> named;
    std::vector<PlanTarget> others;
    TextTable table({"LINE", "SN", "BEFORE", "AFTER", apply ? "RESULT" : "PLAN"});
    if (const std::string problem = file.SortLines(reports, named, others, table); !problem.empty())
        return Complain(kExitBadInput, problem + " (the plan changed while it was read)");
    const std::vector<PlanStep> steps = CheckPlan(named, reports, others);
    return apply ? Apply(sdk, file, table, steps, others.size(), wait)
                 : Preview(file, table, steps, others.size());
}

}  // namespace quorlin::tools
