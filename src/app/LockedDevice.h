// LockedDevice.h: an ONVIF camera that refused every password the site offered, as the window
// tells it from a row's record.
#pragma once

#include "ZQ_NetSDK.h"

// True when the last pass found `device` locked: the SDK says so, or its model carries the mark
// the SDK gives a locked camera ("IPC (password?)"), which the discovery document keeps.
bool IsLockedDevice(const DiscoveredDevice& device);
