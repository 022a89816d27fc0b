// HostileXml.h: the hostile files every XML loader is tested with, each placed inside a good
// file of the loader's own kind, and whether the loader's parser should get to read it.
//
// The loaders share their limits: 1 MiB, 64 levels of elements, 64 attributes on an element,
// 65,536 nodes and attributes in all.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorlin::test {

// A good file cut where hostile content goes: `head` leaves `openInHead` elements open, and holds
// something the loader shows when it parses the file; `tail` closes them.
struct XmlFrame {
    std::string head;
    std::string tail;
    std::size_t openInHead;
};

struct HostileXml {
    std::string name;
    std::string bytes;
    bool parsed;  // within the limits: the loader parses it; otherwise the file is broken
};

inline std::string Repeat(const std::string& text, std::size_t count) {
    std::string out;
    out.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

inline std::string Attributes(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += " a" + std::to_string(i) + "=\"1\"";
    return out;
}

inline std::vector<HostileXml> HostileXmlFiles(const XmlFrame& frame) {
    const std::string& head = frame.head;
    const std::string& tail = frame.tail;
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    const std::string bom = "\xEF\xBB\xBF";
    const std::size_t free = 64 - frame.openInHead;  // levels left below the head
    // In UTF-8 mode the parser steps over E0 and the two bytes after it, here "</": each
    // element then opens inside the one before.
    const std::string swallowedEndTags = Repeat("<a>\xE0</a>", 1000);
    return {
        {"nested 40,000 deep", head + Repeat("<a>", 40000) + Repeat("</a>", 40000) + tail, false},
        {"nested to the limit", head + Repeat("<a>", free) + Repeat("</a>", free) + tail, true},
        {"nested one past the limit",
         head + Repeat("<a>", free + 1) + Repeat("</a>", free + 1) + tail, false},
        {"50,000 attributes", head + "<e" + Attributes(50000) + " />" + tail, false},
        {"64 attributes", head + "<e" + Attributes(64) + " />" + tail, true},
        {"65 attributes", head + "<e" + Attributes(65) + " />" + tail, false},
        {"900 KB of text", head + "<e>" + std::string(900000, 'x') + "</e>" + tail, true},
        {"900 KB in an attribute", head + "<e v=\"" + std::string(900000, 'x') + "\" />" + tail,
         true},
        {"over 1 MiB", head + "<!--" + std::string(1 << 20, '-') + "-->" + tail, false},
        {"70,000 elements", head + Repeat("<e/>", 70000) + tail, false},
        {"Latin-1 bytes, no declaration", head + "<e v=\"caf\xE9\">cr\xE8me</e>" + tail, true},
        {"end tags swallowed by UTF-8 lead bytes", utf8 + head + swallowedEndTags + tail, false},
        {"the same after a byte-order mark", bom + head + swallowedEndTags + tail, false},
        {"the same bytes declared ISO-8859-1", latin1 + head + swallowedEndTags + tail, true},
        {"a UTF-8 character cut by the end", utf8 + head + "<e>x\xF0", false},
        {"a NUL byte inside", head + std::string(1, '\0') + tail, false},
        {"a NUL byte after the document", head + tail + std::string(1, '\0') + "<a>", true},
        {"end tags hidden in character references", head + Repeat("<a>&#x</a>x41;", 1000) + tail,
         false},
        {"entities and references",
         head + "<e v=\"&quot;&#65;\">&amp;&lt;&#65;&#x42;&unknown;&</e>" + tail, true},
        {"entity declarations, not expanded",
         head + "<!DOCTYPE q [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>" +
             Repeat("<e>&b;</e>", 100) + tail,
         true},
        {"truncated in an attribute", head + "<e a=\"1", false},
        {"truncated in a comment", head + "<!-- no end", false},
    };
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace quorlin::test
