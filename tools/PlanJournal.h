// PlanJournal.h: what `plan --apply` sends, appended to a file beside the plan (PLAN.csv.log).
// Each change's line is on disk before the change is sent, and a later line says how it ended,
// so that after a kill or a crash the journal tells which devices may have been changed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "AddressPlan.h"

namespace quorlin::tools {

class PlanJournal {
public:
    // The journal of `plan`, opened for appending (made, readable by its owner only, with a
    // header line when it is new), with a first line for this run. Null, with the reason in
    // `error`, when it cannot be written.
    static std::unique_ptr<PlanJournal> Open(const std::string& plan, std::string& error);
    ~PlanJournal();
    PlanJournal(const PlanJournal&) = delete;
    PlanJournal& operator=(const PlanJournal&) = delete;

    static std::string PathFor(const std::string& plan) { return plan + ".log"; }

    // One line: the time, `event`, and the step's plan line, SN, MAC and addresses before and
    // after. "sending" is synced to disk before it returns; false when it did not get there,
    // and then the change must not be sent.
    bool Write(std::string_view event, const PlanStep& step);
    // Syncs what was written since the last "sending".
    void Finish();

private:
    explicit PlanJournal(int fd) : m_fd(fd) {}
    bool Append(const std::string& line);

    int m_fd;
};

}  // namespace quorlin::tools
