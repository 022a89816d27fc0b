// DeviceLabels.h: the label each listed device would have in the window's Model column, by the
// window's own rules: a "0262" camera's sensor label (read from the camera), else the device's
// friendly name from the site's names, else its model.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "NameTable.h"
#include "Progress.h"
#include "ZQ_NetSDK.h"

namespace quorlin::tools {

// One label per report, in the order given. Needs the SDK initialised: the cameras' sensor
// queries run now, several at a time. A camera whose query fails gets an empty label, as its row
// in the window keeps an empty cell.
std::vector<std::string> LabelDevices(std::span<const DiscoveredDevice> reports,
                                      const NameTable& names, Progress& progress);

}  // namespace quorlin::tools
