// RecordDiff.h: two site records (the devices of two Discovery.Xml files) compared by serial
// number. No files here.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "ZQ_NetSDK.h"

namespace quorlin::tools {

// One line per difference: "removed SN (Model, IP)", then "added SN (Model, IP)", then
// "changed SN: Field old -> new; ...", each group in the order of its file. A serial number
// listed twice in one file counts once, by its first entry, as the window reloads it. A
// password that changed is named, never shown.
std::vector<std::string> DiffRecords(std::span<const DiscoveredDevice> before,
                                     std::span<const DiscoveredDevice> after);

}  // namespace quorlin::tools
