#include "ProbeRounds.h"

namespace quorlin::devsim {
namespace {

// Far more rounds than any prober has on the way at once.
constexpr std::size_t kRememberedRounds = 4096;

}  // namespace

ProbeRounds::Outcome ProbeRounds::Take(uint16_t proberPort, uint32_t probeId,
                                       const protocol::ProbePart& part) {
    const Name name{proberPort, probeId};
    auto [entry, isNew] = m_rounds.try_emplace(name);
    Round& round = entry->second;
    if (isNew) {
        round.parts = part.parts;
        m_order.push_back(name);
        if (m_order.size() > kRememberedRounds) {
            m_rounds.erase(m_order.front());
            m_order.pop_front();
        }
    }
    if (round.answered)
        return {Verdict::Repeat, {}};
    // A part that disagrees with the round's first on how many parts there are is not of it.
    if (part.parts != round.parts)
        return {Verdict::Wait, {}};
    round.partsSeen |= 1u << part.part;
    round.known.insert(part.known.begin(), part.known.end());
    if (round.partsSeen != (1u << round.parts) - 1)
        return {Verdict::Wait, {}};
    round.answered = true;
    return {Verdict::Answer, std::move(round.known)};
}

}  // namespace quorlin::devsim
