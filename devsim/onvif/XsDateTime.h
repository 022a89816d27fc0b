// XsDateTime.h: an xs:dateTime text as a point in time, in every form the schema allows: a
// trailing Z, a numeric offset, fractions of a second, or no zone at all.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quorlin::devsim::onvif {

// Nullopt for a text that is not an xs:dateTime. A time without a zone is taken as UTC, as
// devices take a client's time; fractions of a second are kept to the microsecond.
std::optional<std::chrono::system_clock::time_point> ParseXsDateTime(std::string_view text);

}  // namespace quorlin::devsim::onvif
