// A UsernameToken's Created time in each form xs:dateTime allows.
#include "XsDateTime.h"

#include <gtest/gtest.h>

namespace quorlin::devsim::onvif {
namespace {

using namespace std::chrono;

TEST(XsDateTime, EveryZoneAndFractionGivesTheSameInstant) {
    // Noon UTC, the instant every row below comes to.
    const auto noon = sys_days(year(2026) / 12 / 13) + hours(12);
    // Offsets are taken off the local time: 13:30+01:30 is 12:00 UTC, and 02:00+14:00 on the 14th
    // falls back a day to noon on the 13th. No zone reads as UTC, seven fraction digits keep six
    // (123456 µs), and 24:00:00 is the next day's midnight.
    const struct {
        const char* text;
        system_clock::time_point when;
    } cases[] = {
        {"2026-12-13T12:00:00Z", noon},
        {"2026-12-13T12:00:00+00:00", noon},
        {"2026-12-13T12:00:00-00:00", noon},
        {"2026-12-13T12:00:00", noon},
        {"2026-12-13T13:30:00+01:30", noon},
        {"2026-12-13T02:00:00-10:00", noon},
        {"2026-12-14T02:00:00+14:00", noon},
        {"2026-12-13T12:00:00.250Z", noon + milliseconds(250)},
        {"2026-12-13T12:00:00.1234567+00:00", noon + microseconds(123456)},
        {"2026-12-12T24:00:00Z", sys_days(year(2026) / 12 / 13)},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseXsDateTime(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.when) << c.text;
    }
}

TEST(XsDateTime, WhatIsNoDateTimeIsRefused) {
    // Refused: a missing or empty part, an offset without a colon or past 14:00, impossible dates
    // and times, trailing text, year zero and a signed year.
    for (const char* text :
         {"", "2026-12-13", "2026-12-13 12:00:00Z", "2026-12-13T12:00Z", "2026-12-13T12:00:00.Z",
          "2026-12-13T12:00:00+0000", "2026-12-13T12:00:00+15:00", "2026-12-13T12:00:00+01:60",
          "2026-12-13T12:00:00UTC", "2026-02-30T12:00:00Z", "2026-13-01T12:00:00Z",
          "2026-12-13T24:00:01Z", "2026-12-13T12:60:00Z", "2026-12-13T12:00:60Z",
          "2026-12-13T12:00:00Z ", "0000-01-01T00:00:00Z", "-2026-12-13T12:00:00Z"}) {
        EXPECT_FALSE(ParseXsDateTime(text)) << text;
    }
}

}  // namespace
}  // namespace quorlin::devsim::onvif
