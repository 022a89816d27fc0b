// ProbeRounds.h: how the simulator's devices take a round of probes. A round may come in several
// parts, each listing some of the answers its prober already has, and it may reach the devices
// more than once (by the limited and by the directed broadcast, or through two of the prober's
// cards). A round is answered once, when every part of it is in.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>

#include "Wire.h"

namespace quorlin::devsim {

class ProbeRounds {
public:
    enum class Verdict {
        Wait,    // more parts of the round are still to come
        Answer,  // the round is whole: answer it, leaving out what it lists
        Repeat,  // the round was answered already
    };
    struct Outcome {
        Verdict verdict = Verdict::Wait;
        std::unordered_set<uint64_t> known;  // with Answer: every key the round lists
    };

    // Takes one part of round `probeId` from the prober at port `proberPort`. A round is named
    // by both, so that a prober heard through two cards, from two addresses, is still one.
    Outcome Take(uint16_t proberPort, uint32_t probeId, const protocol::ProbePart& part);

private:
    struct Round {
        uint16_t parts = 1;
        uint32_t partsSeen = 0;  // one bit per part
        bool answered = false;
        std::unordered_set<uint64_t> known;
    };
    using Name = std::pair<uint16_t, uint32_t>;

    std::map<Name, Round> m_rounds;
    std::deque<Name> m_order;  // oldest first, so that memory stays bounded
};

}  // namespace quorlin::devsim
