// UserPassword.h: one user:password pair offered to a site's ONVIF devices, the rules a pair must
// keep for the SDK to take it, and the one-pair-a-line text that files and the keyring hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ZQ_NetSDK.h"

namespace quorlin::site {

struct UserPassword {
    std::string user;
    std::string password;
    friend bool operator==(const UserPassword&, const UserPassword&) = default;
};

// The SDK's fields keep a terminator, so each text is one byte shorter than its field.
constexpr std::size_t kMaxUserBytes = sizeof(ZQ_OnvifUser::U) - 1;
constexpr std::size_t kMaxPasswordBytes = sizeof(ZQ_OnvifUser::P) - 1;
constexpr std::size_t kMaxPairs = ZQ_ONVIF_MAX_USERS;

// Why the SDK could not take `pair`, in words for the installer; empty when it can. The reason
// never repeats the password.
std::string PairProblem(const UserPassword& pair);

// "user:password": the password is everything after the first colon and may be empty.
UserPassword ParsePair(std::string_view line);

struct ParsedPairs {
    std::vector<UserPassword> pairs;
    std::string problem;  // the first bad line, by number ("line 3: …"); empty when all were good
};

// One pair a line; blank lines and lines starting with '#' are passed over, repeats dropped, a
// trailing carriage return ignored.
ParsedPairs ParsePairLines(std::string_view text);

// The text ParsePairLines reads back: one "user:password" a line.
std::string PairLines(const std::vector<UserPassword>& pairs);

// The SDK's form of the pairs, for ZQ_NET_DVR_SetOnvifUsers; each must be free of PairProblem.
std::vector<ZQ_OnvifUser> SdkUsers(const std::vector<UserPassword>& pairs);

}  // namespace quorlin::site
