// LoginMemory.h: what the SDK remembers, for one run, of the users and passwords it offers ONVIF
// devices: the pairs, the one that worked for each endpoint, and the ones each address refused.
// It decides what a read offers, so that a password goes only where it may be of use: the pair
// that worked for a device is tried first and alone, and an address is never offered a pair it
// has refused until the pairs change. Safe on any number of threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Codecs.h"
#include "Security.h"

namespace quorlin::netsdk::onvif {

// A login a read tries: anonymous when the user is empty.
using Login = Credentials;

inline bool IsAnonymous(const Login& login) {
    return login.user.empty();
}

// The logins one read offers, in order, and the pairs they were drawn from.
struct LoginPlan {
    std::vector<Login> logins;
    uint64_t generation = 0;
};

class LoginMemory {
public:
    explicit LoginMemory(std::vector<Credentials> pairs = {});

    // Replaces the pairs. A change forgets every refusal, and every pair that worked which is no
    // longer among them; the same pairs again change nothing.
    void SetPairs(std::vector<Credentials> pairs);
    std::vector<Credentials> Pairs() const;

    // For `endpoint` at `host`: the login that worked for it last (alone when it still works),
    // then anonymous and every pair `host` has not refused.
    LoginPlan Plan(const std::string& endpoint, const std::string& host) const;
    // What a read found. A plan made before the pairs changed records nothing.
    void Worked(const std::string& endpoint, const Login& login, uint64_t generation);
    void Refused(const std::string& host, const Login& login, uint64_t generation);

private:
    using PairKey = std::pair<std::string, std::string>;
    static PairKey KeyOf(const Login& login) { return {login.user, login.password}; }

    mutable std::mutex m_lock;
    std::vector<Credentials> m_pairs;
    uint64_t m_generation = 0;
    std::map<std::string, Login> m_worked;               // by endpoint
    std::map<std::string, std::set<PairKey>> m_refused;  // by address; never anonymous
};

}  // namespace quorlin::netsdk::onvif
