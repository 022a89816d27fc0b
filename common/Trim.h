// Trim.h: a text without the blanks around it, as settings, plan files and XML values are read.
#pragma once

#include <string_view>

namespace quorlin {

// The blanks a setting or a field of a line may have around its value.
constexpr std::string_view kSpaceAndTab = " \t";

// `text` without the characters of `blanks` at either end.
constexpr std::string_view Trim(std::string_view text, std::string_view blanks = kSpaceAndTab) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace quorlin
