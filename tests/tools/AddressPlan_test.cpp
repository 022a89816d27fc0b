/*
 * Exercises the address plan reader and checker. ReadPlan turns CSV text into numbered PlanLines,
 * or into one message naming the first bad line. CheckPlan turns those lines, the discovery
 * reports and optional targets from elsewhere into one step per line: either a change or a
 * conflict with its reason. SendingOrder orders the changes so that an address is vacated before
 * it is taken, and MaskProblem is tested on its own. Every message is prefixed with plan.csv, the
 * name Read gives the stream.
 */
#include "AddressPlan.h"

#include <gtest/gtest.h>

#include <sstream>

#include "DeviceIdentity.h"
#include "ScanDevices.h"

using namespace quorlin::tools;
using quorlin::test::Reported;

namespace {

// Besides returning the lines, checks that ReadPlan returns true exactly when it left no problem
// text.
std::vector<PlanLine> Read(const std::string& text, std::string* error = nullptr) {
    std::istringstream in(text);
    std::vector<PlanLine> plan;
    std::string problem;
    const bool read = ReadPlan(in, "plan.csv", plan, problem);
    if (error)
        *error = problem;
    EXPECT_EQ(read, problem.empty());
    return plan;
}

std::string ErrorOf(const std::string& text) {
    std::string error;
    Read(text, &error);
    return error;
}

}  // namespace

TEST(AddressPlan, ReadsLinesSkippingHeaderCommentsAndBlanks) {
    const auto plan = Read(
        "SN,IP,Mask,Gateway\r\n"
        "# the lobby\n"
        "\n"
        "CAM-1, 192.0.2.10 ,255.255.255.0,192.0.2.1\n"
        "\"02:00:00:00:00:07\",192.0.2.11,255.255.255.0,192.0.2.1\n");
    // The header, the comment and the blank line are skipped but still counted, so the devices
    // keep their file line numbers 4 and 5. The CRLF ending, the spaces around the IP and the
    // quotes around the MAC are all removed.
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].lineNumber, 4);
    EXPECT_EQ(plan[0].key, "CAM-1");
    EXPECT_EQ(plan[0].to.ip, "192.0.2.10");
    EXPECT_EQ(plan[1].lineNumber, 5);
    EXPECT_EQ(plan[1].key, "02:00:00:00:00:07");
}

TEST(AddressPlan, TheFirstBadLineIsNamedWithWhatIsWrong) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"CAM-1,192.0.2.10,255.255.255.0\n",
         "plan.csv:1: expected 4 fields (SN or MAC, IP, mask, gateway), found 3"},
        {"CAM-1,192.0.2.10,255.255.255.0,192.0.2.1\nCAM-2,192.0.2.300,255.255.255.0,192.0.2.1\n",
         "plan.csv:2: invalid IP: '192.0.2.300' is not a dotted address of four numbers up to "
         "255"},
        // The window's two refusals: an empty group, and a text longer than 15 characters.
        {"CAM-1,192..2.10,255.255.255.0,192.0.2.1\n",
         "plan.csv:1: invalid IP: '192..2.10' is not a dotted address of four numbers up to "
         "255"},
        {"CAM-1,192.0.2.10,0255.255.255.000,192.0.2.1\n",
         "plan.csv:1: invalid mask: '0255.255.255.000' is longer than 15 characters"},
        {",192.0.2.10,255.255.255.0,192.0.2.1\n", "plan.csv:1: no SN or MAC in the first field"},
        {"\"CAM-1,192.0.2.10,255.255.255.0,192.0.2.1\n",
         "plan.csv:1: a quoted field is not closed"},
        // What the line shows is not what it says.
        {std::string("# ok\nCAM") + '\0' + "-1,192.0.2.10,255.255.255.0,192.0.2.1\n",
         "plan.csv:2: a control byte (0x00) in the line"},
        {"CAM-1,192.0.2.10,255.255.255.0,192.0.2.1\nCAM\x1b[2J,192.0.2.11,255.255.255.0,"
         "192.0.2.1\n",
         "plan.csv:2: a control byte (0x1b) in the line"},
        {"CAM-1,192.0.2.10,255.255.255.0,192.0.2.1\x7f\n",
         "plan.csv:1: a control byte (0x7f) in the line"},
        {"\n" + std::string(2000, 'x'), "plan.csv:2: longer than 1024 bytes"},
        {"CAM-1,192.0.2.10,255.255.0.255,192.0.2.1\n",
         "plan.csv:1: invalid mask: '255.255.0.255' is not a netmask: its ones must come first, "
         "without a gap"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.text), c.error) << c.text;
}

TEST(AddressPlan, ConflictsAreFoundAndTheRestIsChanged) {
    const DiscoveredDevice reports[] = {
        Reported("MOVE", "203.0.113.50", 1), Reported("KEEP", "192.0.2.10", 2),
        Reported("HOLDER", "192.0.2.30", 3), Reported("TWIN", "192.0.2.40", 4),
        Reported("TWIN", "192.0.2.41", 5),   Reported("A", "192.0.2.60", 6),
        Reported("B", "192.0.2.61", 7),      Reported("MOVE", "203.0.113.50", 1),
    };
    const auto plan = Read(
        "MOVE,192.0.2.50,255.255.255.0,192.0.2.1\n"    // 1: change (its twice-heard report too)
        "KEEP,192.0.2.10,255.255.255.0,192.0.2.1\n"    // 2: unchanged
        "ABSENT,192.0.2.70,255.255.255.0,192.0.2.1\n"  // 3: not found
        "02:00:00:00:00:02,192.0.2.30,255.255.255.0,192.0.2.1\n"  // 4: KEEP by MAC: twice
        "TWIN,192.0.2.80,255.255.255.0,192.0.2.1\n"               // 5: two devices
        "A,192.0.2.90,255.255.255.0,192.0.2.1\n"                  // 6 and 7: one target
        "B,192.0.2.90,255.255.255.0,192.0.2.1\n");
    const auto steps = CheckPlan(plan, reports);
    ASSERT_EQ(steps.size(), 7u);
    const std::pair<StepKind, std::string> expected[] = {
        {StepKind::Change, ""},
        {StepKind::Conflict, "the device has another line (4)"},
        {StepKind::Conflict, "not found"},
        {StepKind::Conflict, "the device has another line (2)"},
        {StepKind::Conflict, "2 devices answer to this key"},
        {StepKind::Conflict, "line 7 targets the same IP"},
        {StepKind::Conflict, "line 6 targets the same IP"},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].kind, expected[i].first) << i;
        EXPECT_EQ(steps[i].why, expected[i].second) << i;
    }
}

TEST(AddressPlan, AnAddressIsFreeOnlyWhenItsHolderMovesAway) {
    const DiscoveredDevice reports[] = {Reported("NEWCOMER", "203.0.113.5", 1),
                                        Reported("HOLDER", "192.0.2.30", 2),
                                        Reported("SITTER", "192.0.2.40", 3)};
    const auto plan = Read(
        "NEWCOMER,192.0.2.30,255.255.255.0,192.0.2.1\n"
        "HOLDER,192.0.2.31,255.255.255.0,192.0.2.1\n"
        "UNKNOWN,192.0.2.99,255.255.255.0,192.0.2.1\n"
        "NEWCOMER-2,192.0.2.40,255.255.255.0,192.0.2.1\n");
    const DiscoveredDevice more[] = {reports[0], reports[1], reports[2],
                                     Reported("NEWCOMER-2", "203.0.113.6", 4)};
    // NEWCOMER's target is held by HOLDER, which the plan moves to .31, so it counts as free.
    // NEWCOMER-2's target is held by SITTER, which has no line, so it stays taken. SendingOrder
    // lists only the two changes, by step index.
    const auto steps = CheckPlan(plan, more);
    EXPECT_EQ(steps[0].kind, StepKind::Change);
    EXPECT_EQ(steps[1].kind, StepKind::Change);
    EXPECT_EQ(steps[3].kind, StepKind::Conflict);
    EXPECT_EQ(steps[3].why, "IP in use by SITTER");
    // The holder moves off first, then the newcomer takes its address.
    EXPECT_EQ(SendingOrder(steps), (std::vector<std::size_t>{1, 0}));
}

TEST(AddressPlan, AMaskHasItsOnesFirst) {
    const std::pair<const char*, bool> masks[] = {
        {"255.255.255.0", true},   {"255.255.255.000", true},  {"255.255.255.254", true},
        {"255.255.255.255", true}, {"0.0.0.0", true},          {"128.0.0.0", true},
        {"255.255.0.255", false},  {"255.0.255.0", false},     {"0.255.255.255", false},
        {"255.255.254.1", false},  {"255.255.255.253", false}, {"1.0.0.0", false},
    };
    for (const auto& [mask, taken] : masks)
        EXPECT_EQ(MaskProblem(mask).empty(), taken) << mask;
    // A group above 255 fails as an address before the netmask rule is tried.
    EXPECT_EQ(MaskProblem("255.255.0.256"),
              "'255.255.0.256' is not a dotted address of four numbers up to 255");
}

TEST(AddressPlan, LinesThatNameNoDeviceStillClaimTheirIp) {
    const DiscoveredDevice reports[] = {Reported("MOVER", "192.0.2.10", 1)};
    const auto plan = Read("MOVER,192.0.2.50,255.255.255.0,192.0.2.1\n");
    // Line 1 of the plan names nobody here, but wants the same address (written otherwise).
    const PlanTarget others[] = {{0xC0000232, 1}, {0xC0000233, 3}};
    const auto steps = CheckPlan(plan, reports, others);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].kind, StepKind::Conflict);
    EXPECT_EQ(steps[0].why, "line 1 targets the same IP");
    EXPECT_EQ(CheckPlan(plan, reports, std::span(others).subspan(1))[0].kind, StepKind::Change);
}
