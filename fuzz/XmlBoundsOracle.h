// XmlBoundsOracle.h: a check that the bounded-XML walk and TinyXML agree. Every text is walked
// with small limits, within reach of short inputs; a text the walk passes is parsed by TinyXML,
// and the tree it builds, whole or cut short by an error, must lie within those limits too.
#pragma once

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "BoundedXml.h"

namespace quorlin::fuzz {

inline constexpr XmlLimits kOracleLimits{
    .maxBytes = 1 << 20, .maxDepth = 6, .maxAttributes = 3, .maxItems = 200};

// `text` as the parser is given it (a file's text through TinyXmlFileText).
inline void CheckWalkAgreesWithTinyXml(const std::string& text) {
    if (!CheckXmlBounds(text, kOracleLimits).Ok())
        return;
    TiXmlDocument document;
    document.Parse(text.c_str());
    std::size_t items = 0;
    std::vector<std::pair<const TiXmlNode*, std::size_t>> pending{{&document, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
            ++items;
            const TiXmlElement* element = child->ToElement();
            if (element == nullptr)
                continue;
            std::size_t attributes = 0;
            for (auto* a = element->FirstAttribute(); a; a = a->Next())
                ++attributes;
            items += attributes;
            if (depth + 1 > kOracleLimits.maxDepth || attributes > kOracleLimits.maxAttributes) {
                std::fprintf(stderr, "walk passed a text TinyXML reads %zu deep, %zu wide\n",
                             depth + 1, attributes);
                std::abort();
            }
            pending.emplace_back(child, depth + 1);
        }
    }
    if (items > kOracleLimits.maxItems) {
        std::fprintf(stderr, "walk passed a text TinyXML reads as %zu items\n", items);
        std::abort();
    }
}

}  // namespace quorlin::fuzz
