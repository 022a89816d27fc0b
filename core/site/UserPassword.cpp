/*
 * Checks pairs against the SDK's field widths and reads and writes the one-pair-a-line text.
 * PairProblem is the gate used both by SitePasswords::Add and by ParsePairLines, PairLines writes
 * what ParsePairLines reads back, and SdkUsers copies pairs already checked into the SDK's fixed
 * fields.
 */
#include "UserPassword.h"

#include <algorithm>
#include <cstring>

namespace quorlin::site {

namespace {

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL count; bytes from 0x80 up pass, so UTF-8 text is accepted.
        // Refusing '\n' and '\r' keeps each pair on one line of PairLines.
        return byte < 0x20 || byte == 0x7f;
    });
}

}  // namespace

std::string PairProblem(const UserPassword& pair) {
    if (pair.user.empty())
        return "the user is empty";
    // A colon is refused only in the user, since ParsePair splits at the first one: 'cam:a:b'
    // reads as user 'cam', password 'a:b'.
    if (pair.user.find(':') != std::string::npos)
        return "the user holds a ':'";
    if (HasControl(pair.user) || HasControl(pair.password))
        return "the user or password holds a control character";
    if (pair.user.size() > kMaxUserBytes)
        return "the user is longer than " + std::to_string(kMaxUserBytes) + " bytes";
    if (pair.password.size() > kMaxPasswordBytes)
        return "the password is longer than " + std::to_string(kMaxPasswordBytes) + " bytes";
    return {};
}

UserPassword ParsePair(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return {std::string(line), {}};
    return {std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))};
}

ParsedPairs ParsePairLines(std::string_view text) {
    ParsedPairs parsed;
    std::size_t number = 0;
    while (!text.empty()) {
        // On a last line with no newline, find gives npos; the min turns that into the text's end,
        // and the remove_prefix below then empties the text and ends the loop.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // Every line is counted, blank and '#' ones too, so a problem names the line as an editor
        // numbers it.
        ++number;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.find(':') == std::string_view::npos)
            return {{}, where + "no ':' between user and password"};
        const UserPassword pair = ParsePair(line);
        if (const std::string problem = PairProblem(pair); !problem.empty())
            return {{}, where + problem};
        // Repeats are dropped before the count check, so they never use up kMaxPairs; the first
        // distinct pair beyond it fails the whole text.
        if (std::find(parsed.pairs.begin(), parsed.pairs.end(), pair) != parsed.pairs.end())
            continue;
        if (parsed.pairs.size() == kMaxPairs)
            return {{}, where + "more than " + std::to_string(kMaxPairs) + " pairs"};
        parsed.pairs.push_back(pair);
    }
    return parsed;
}

std::string PairLines(const std::vector<UserPassword>& pairs) {
    std::string text;
    for (const UserPassword& pair : pairs)
        text += pair.user + ':' + pair.password + '\n';
    return text;
}

std::vector<ZQ_OnvifUser> SdkUsers(const std::vector<UserPassword>& pairs) {
    // The vector value-initializes its elements and each copy stops one byte short of its field,
    // so every text keeps a terminator behind it.
    std::vector<ZQ_OnvifUser> users(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        std::memcpy(users[i].U, pairs[i].user.data(),
                    std::min(pairs[i].user.size(), kMaxUserBytes));
        std::memcpy(users[i].P, pairs[i].password.data(),
                    std::min(pairs[i].password.size(), kMaxPasswordBytes));
    }
    return users;
}

}  // namespace quorlin::site
