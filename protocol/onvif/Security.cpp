// Security.cpp: the digest, the nonce and Base64 through OpenSSL; timestamps by hand, since
// they are a fixed pattern in UTC.
#include "Security.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdio>
#include <ctime>
#include <random>

namespace quorlin::protocol::onvif {
namespace {

// Sixteen random bytes per UsernameToken nonce; Base64 turns them into 4 * ((16 + 2) / 3) = 24
// characters.
constexpr std::size_t kNonceBytes = 16;

// Reads exactly `count` decimal digits starting at `at` into `value`; fails if the text is too
// short or any of those characters is not 0-9, e.g. "12:3" gives 12 at 0 but fails at 3 for want
// of length.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> bytes) {
    // Base64 emits four characters per started group of three bytes, so a 20-byte SHA-1 digest
    // needs 4 * ((20 + 2) / 3) = 28 characters.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    // Shrinks to the length EVP_EncodeBlock reports, which excludes the terminating NUL it writes.
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
    // Only whole quads are accepted, and at most 4096 characters, which bounds the output at 3072
    // bytes.
    if (text.size() % 4 != 0 || text.size() > 4096)
        return std::nullopt;
    // Each character must be from the standard alphabet; '=' passes only in the last position, or
    // in the second-to-last when the last is '=' too, so "AB=C" is refused.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '+' || c == '/';
        const bool padding =
            c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!alphabet && !padding)
            return std::nullopt;
    }
    // Three bytes per quad before padding is removed, e.g. 8 characters give 6.
    std::vector<uint8_t> out(3 * text.size() / 4);
    const int decoded =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    if (decoded < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t size = static_cast<std::size_t>(decoded);
    // A quad ending "==" held one real byte and one ending "=" two, so a 4-character input ending
    // "==" is reported as 3 bytes and trimmed to 1.
    if (text.ends_with("=="))
        size -= 2;
    else if (text.ends_with("="))
        size -= 1;
    out.resize(size);
    return out;
}

std::string PasswordDigest(std::span<const uint8_t> nonce, std::string_view created,
                           std::string_view password) {
    // The raw nonce bytes are hashed, not their Base64 form, followed by the created text exactly
    // as it is sent and then the password; the result only matches on the device if `created` is
    // the very string placed in the token.
    std::vector<uint8_t> input(nonce.begin(), nonce.end());
    input.insert(input.end(), created.begin(), created.end());
    input.insert(input.end(), password.begin(), password.end());
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(input.data(), input.size(), digest);
    return Base64Encode(digest);
}

std::vector<uint8_t> RandomBytes(std::size_t count) {
    std::vector<uint8_t> bytes(count);
    // RAND_bytes returns 1 on success; only on failure is the buffer refilled.
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
        // Nonces and message ids need to be unique rather than secret; the system's generator
        // does, and no exception leaves a thread of the SDK.
        std::random_device device;
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(device());
    }
    return bytes;
}

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    // gmtime_r breaks the seconds down in UTC whatever the local zone; sub-second precision of
    // `when` does not reach the text.
    gmtime_r(&seconds, &parts);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::optional<std::chrono::system_clock::time_point> ParseUtcTimestamp(std::string_view text) {
    int year, month, day, hour, minute, second;
    // Fields sit at fixed offsets, and requiring at least 20 characters guarantees that something,
    // at least the 'Z', follows the seconds at index 19.
    if (!Digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
        !Digits(text, 5, 2, month) || text[7] != '-' || !Digits(text, 8, 2, day) ||
        text[10] != 'T' || !Digits(text, 11, 2, hour) || text[13] != ':' ||
        !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second))
        return std::nullopt;
    std::string_view rest = text.substr(19);
    // A fraction is optional but, if present, needs at least one digit, so "ss.Z" is refused; its
    // digits are skipped and the result keeps whole seconds.
    if (rest.starts_with('.')) {
        std::size_t digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        if (digits == 1)
            return std::nullopt;
        rest.remove_prefix(digits);
    }
    // Only a bare "Z" may remain, so offsets such as "+02:00" are refused; the ranges reject
    // values like month 13 or hour 24.
    if (rest != "Z" || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    // ok() catches days the month does not have, such as month 2, day 30.
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

UsernameToken MakeUsernameToken(const Credentials& credentials,
                                std::chrono::system_clock::time_point now) {
    // The same nonce bytes go raw into the digest and Base64-encoded into the token, so both
    // describe one value.
    const std::vector<uint8_t> nonce = RandomBytes(kNonceBytes);
    UsernameToken token;
    token.user = credentials.user;
    // created is formatted once, and that one string is both hashed and sent.
    token.created = UtcTimestamp(now);
    token.nonce = Base64Encode(nonce);
    token.passwordDigest = PasswordDigest(nonce, token.created, credentials.password);
    return token;
}

}  // namespace quorlin::protocol::onvif
