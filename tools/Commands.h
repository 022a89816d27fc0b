// Commands.h: the subcommands of quorlin-scan, each in a file of its own, and what their exit
// status means.
#pragma once

#include <span>
#include <string_view>

namespace quorlin::tools {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;    // a change failed or was not confirmed, conflicts, differences
constexpr int kExitBadInput = 2;  // usage, a malformed plan, an unknown device, a bad address

enum class ListFormat { Table, Json, Csv };

int RunList(ListFormat format);
int RunSet(std::span<const std::string_view> arguments);
int RunPlan(std::span<const std::string_view> arguments);
int RunDiff(std::span<const std::string_view> arguments);

// One line on stderr, "quorlin-scan: <text>", and the exit status to return. The text may
// carry what a user or a device gave: its controls are shown escaped.
int Complain(int status, std::string_view text);

}  // namespace quorlin::tools
