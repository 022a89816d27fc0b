/*
 * Chooses the site folder: the current folder when it holds Config.xml, language.xml or
 * Discovery.Xml; otherwise $HOME/Quorlin; or the current folder again when HOME is unset or empty.
 * The friendly names are then loaded from that folder's Config.xml.
 */
#include "SiteNames.h"

#include <cstdlib>
#include <system_error>

namespace quorlin::tools {

std::filesystem::path SiteFolder() {
    std::error_code error;
    for (const char* name : {"Config.xml", "language.xml", "Discovery.Xml"})
        if (std::filesystem::is_regular_file(name, error))
            return std::filesystem::current_path(error);
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return std::filesystem::current_path(error);
    return std::filesystem::path(home) / "Quorlin";
}

NameTable LoadSiteNames() {
    NameTable names;
    LoadNameTable(names, (SiteFolder() / "Config.xml").c_str());
    return names;
}

}  // namespace quorlin::tools
