// XsDateTime.cpp
#include "XsDateTime.h"

namespace quorlin::devsim::onvif {
namespace {

// Reads exactly `count` digits at the front of `text`.
bool Take(std::string_view& text, std::size_t count, int& value) {
    // Fails without consuming anything when the text is too short or a non-digit appears, though
    // `value` may then hold the digits read so far.
    if (text.size() < count)
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(count);
    return true;
}

bool Skip(std::string_view& text, char c) {
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
    return true;
}

// "Z", "+hh:mm" or "-hh:mm" (at most 14:00), or nothing; the offset east of UTC.
std::optional<std::chrono::minutes> Zone(std::string_view text) {
    // No zone means UTC. A sign must be followed by exactly hh:mm and nothing more. For example,
    // "+05:30" gives 330 minutes and "-14:00" gives -840, while "+14:01" and "+05:60" are
    // rejected.
    if (text.empty() || text == "Z")
        return std::chrono::minutes(0);
    const bool east = text.front() == '+';
    if (!east && text.front() != '-')
        return std::nullopt;
    text.remove_prefix(1);
    int hours = 0, minutes = 0;
    if (!Take(text, 2, hours) || !Skip(text, ':') || !Take(text, 2, minutes) || !text.empty() ||
        minutes > 59 || hours * 60 + minutes > 14 * 60)
        return std::nullopt;
    const std::chrono::minutes offset(hours * 60 + minutes);
    return east ? offset : -offset;
}

}  // namespace

// Fixed-width fields are read in order, then an optional fraction, then the zone; range checks
// come only after all parsing.
std::optional<std::chrono::system_clock::time_point> ParseXsDateTime(std::string_view text) {
    using namespace std::chrono;
    // Years of four digits: a client's clock is never thousands of years off.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!Take(text, 4, year) || !Skip(text, '-') || !Take(text, 2, month) || !Skip(text, '-') ||
        !Take(text, 2, day) || !Skip(text, 'T') || !Take(text, 2, hour) || !Skip(text, ':') ||
        !Take(text, 2, minute) || !Skip(text, ':') || !Take(text, 2, second))
        return std::nullopt;
    microseconds fraction{0};
    if (Skip(text, '.')) {
        std::size_t digits = 0;
        // The first fraction digit is worth 100000 microseconds. Digits past the sixth get scale 0
        // and are consumed without adding anything, so ".1234567" keeps 123456 microseconds.
        long long scale = 100000;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            fraction += microseconds((text[digits] - '0') * scale);
            scale /= 10;
            ++digits;
        }
        if (digits == 0)
            return std::nullopt;
        text.remove_prefix(digits);
    }
    const auto zone = Zone(text);
    // 24:00:00 is the end of the day, the next one's midnight.
    const bool endOfDay = hour == 24 && minute == 0 && second == 0 && fraction.count() == 0;
    const year_month_day date{std::chrono::year(year), std::chrono::month(month),
                              std::chrono::day(day)};
    // Year 0 is rejected, and date.ok() rejects days past the month's end, such as 2023-02-29. A
    // second of 60 fails, since anything above 59 is refused.
    if (!zone || year == 0 || !date.ok() || (hour > 23 && !endOfDay) || minute > 59 || second > 59)
        return std::nullopt;
    // Subtracting the offset turns local time into UTC, so 10:00+02:00 becomes 08:00Z. Hour 24
    // simply adds a whole day to the date's midnight.
    return sys_days(date) + hours(hour) + minutes(minute) + seconds(second) + fraction - *zone;
}

}  // namespace quorlin::devsim::onvif
