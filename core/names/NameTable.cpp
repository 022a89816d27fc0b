#include "NameTable.h"

#include <tinyxml.h>

#include <string>

#include "BoundedXml.h"

// "Config.xml" is parsed only within these limits; a file beyond one is broken, as one that does
// not parse. A real table has a few hundred entries of two attributes each, three levels down (some
// 60 bytes an entry). Within 1 MiB and 32,768 nodes and attributes TinyXML parses any text in
// about 50 ms (bench/bench_xml_loads).
constexpr quorlin::XmlLimits kConfigXmlLimits{
    .maxBytes = 1 << 20, .maxDepth = 64, .maxAttributes = 64, .maxItems = 32768};

void LoadNameTable(NameTable& table, const char* path) {
    table.clear();
    std::string text;
    std::string problem;
    if (path == nullptr || !quorlin::ReadBoundedXmlText(path, kConfigXmlLimits, text, problem))
        return;
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (document.Error())
        return;

    // Quorlin and DeviceName are found by name; the entries below are the first child, which
    // must be an element (a comment there means no entry is read), and every sibling element
    // after it, whatever its name.
    const TiXmlElement* entry = TiXmlHandle(&document)
                                    .FirstChild("Quorlin")
                                    .FirstChild("DeviceName")
                                    .FirstChild()
                                    .ToElement();
    for (; entry != nullptr; entry = entry->NextSiblingElement()) {
        const char* serial = entry->Attribute("SerialNo");
        const char* name = entry->Attribute("Name");
        if (serial == nullptr || name == nullptr)
            continue;
        table.emplace(serial, name);  // keeps the first entry of a key
    }
}
