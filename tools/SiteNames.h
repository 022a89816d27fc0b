// SiteNames.h: the friendly names of the site quorlin-scan runs on, from the same "Config.xml"
// the window reads. The launcher runs the window in the current folder when that holds one of the
// window's files, otherwise in ~/Quorlin; the list takes its names from the same folder.
#pragma once

#include <filesystem>

#include "NameTable.h"

namespace quorlin::tools {

std::filesystem::path SiteFolder();

// The name table of SiteFolder()'s Config.xml; empty when it has none.
NameTable LoadSiteNames();

}  // namespace quorlin::tools
