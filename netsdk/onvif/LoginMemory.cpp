// LoginMemory.cpp
#include "LoginMemory.h"

#include <algorithm>

namespace quorlin::netsdk::onvif {

LoginMemory::LoginMemory(std::vector<Credentials> pairs) : m_pairs(std::move(pairs)) {}

void LoginMemory::SetPairs(std::vector<Credentials> pairs) {
    std::lock_guard lock(m_lock);
    // The same pairs in the same order keep the generation, so plans already handed out still
    // record. The same pairs in another order count as a change.
    if (pairs == m_pairs)
        return;
    m_pairs = std::move(pairs);
    // A new generation makes Worked and Refused ignore results from plans made before it.
    ++m_generation;
    m_refused.clear();
    // An anonymous login that worked is kept, as it never rests on the pairs.
    std::erase_if(m_worked, [this](const auto& entry) {
        return !IsAnonymous(entry.second) &&
               std::find(m_pairs.begin(), m_pairs.end(), entry.second) == m_pairs.end();
    });
}

std::vector<Credentials> LoginMemory::Pairs() const {
    std::lock_guard lock(m_lock);
    return m_pairs;
}

LoginPlan LoginMemory::Plan(const std::string& endpoint, const std::string& host) const {
    std::lock_guard lock(m_lock);
    LoginPlan plan;
    plan.generation = m_generation;
    const auto refused = m_refused.find(host);
    // Refused pairs and repeats are skipped. Example: worked {a,x} and pairs [{a,x},{b,y}] give
    // [{a,x}, anonymous, {b,y}].
    const auto offer = [&](const Login& login) {
        const bool turnedDown = !IsAnonymous(login) && refused != m_refused.end() &&
                                refused->second.count(KeyOf(login)) > 0;
        if (!turnedDown &&
            std::find(plan.logins.begin(), plan.logins.end(), login) == plan.logins.end())
            plan.logins.push_back(login);
    };
    if (const auto worked = m_worked.find(endpoint); worked != m_worked.end())
        offer(worked->second);
    offer(Login{});
    for (const Credentials& pair : m_pairs)
        offer(pair);
    return plan;
}

void LoginMemory::Worked(const std::string& endpoint, const Login& login, uint64_t generation) {
    std::lock_guard lock(m_lock);
    if (generation == m_generation)
        m_worked[endpoint] = login;
}

void LoginMemory::Refused(const std::string& host, const Login& login, uint64_t generation) {
    std::lock_guard lock(m_lock);
    // Anonymous is never recorded as refused, so every plan offers it.
    if (generation != m_generation || IsAnonymous(login))
        return;
    m_refused[host].insert(KeyOf(login));
}

}  // namespace quorlin::netsdk::onvif
