// Security.h: WS-Security UsernameToken with PasswordDigest, as ONVIF devices check it:
// Base64(SHA-1(nonce + created + password)), over OpenSSL.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin::protocol::onvif {

struct Credentials {
    std::string user;
    std::string password;
    friend bool operator==(const Credentials&, const Credentials&) = default;
};

// The token as it travels: the nonce Base64-encoded, the creation time in UTC.
struct UsernameToken {
    std::string user;
    std::string passwordDigest;  // Base64
    std::string nonce;           // Base64
    std::string created;         // "2026-12-12T19:45:00Z"
};

std::string Base64Encode(std::span<const uint8_t> bytes);
// Nullopt for text that is not canonical Base64.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

// Base64(SHA-1(nonce + created + password)).
std::string PasswordDigest(std::span<const uint8_t> nonce, std::string_view created,
                           std::string_view password);

// `count` bytes from OpenSSL's generator (the system's, should OpenSSL's fail).
std::vector<uint8_t> RandomBytes(std::size_t count);

// xsd:dateTime in UTC with a "Z", seconds precision.
std::string UtcTimestamp(std::chrono::system_clock::time_point when);
// Reads "YYYY-MM-DDThh:mm:ss[.fff]Z" (UTC only); nullopt otherwise.
std::optional<std::chrono::system_clock::time_point> ParseUtcTimestamp(std::string_view text);

// A fresh token for `credentials` created at `now`.
UsernameToken MakeUsernameToken(const Credentials& credentials,
                                std::chrono::system_clock::time_point now);

}  // namespace quorlin::protocol::onvif
