// DeviceLabel.h: the label a device's row shows beside its serial number, as the window shows it
// and quorlin-scan lists it: a camera whose sensor names it, else a friendly name from the site's
// "Config.xml", else the report's model.
#pragma once

#include <string>

#include "NameTable.h"
#include "ZQ_NetSDK.h"

// True for an IP camera whose serial prefix is "0262": its label comes from a sensor query
// (SensorLabelQuery.h) and no name is looked up for it.
bool IsLabelledBySensor(const DiscoveredDevice& device);

// The label of any other device: the name `names` gives its serial prefix (exactly, byte for
// byte), or its whole Model text.
std::string NamedLabel(const DiscoveredDevice& device, const NameTable& names);
