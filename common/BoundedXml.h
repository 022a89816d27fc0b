// BoundedXml.h: reads an XML file within a size limit and checks its text against limits of
// shape before TinyXML parses it.
//
// TinyXML 2.6 parses nested elements by recursion, so a file nested some ten thousand levels
// deep overflows the stack; it looks up every new attribute among the element's earlier ones, so
// an element with tens of thousands of attributes takes seconds; and in UTF-8 mode it steps over
// a multi-byte character whole, past the end of its text when the text ends inside one.
// CheckXmlBounds follows the text as TinyXML's parser does (its kinds of node, its quoting, its
// entities, its UTF-8 mode from the byte-order mark or the XML declaration) in one pass without
// recursion, and refuses a text that would take the parser past a limit or past its end. What it
// cannot follow for certain it refuses too: a text it passes may still fail to parse, but parses
// within the limits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorlin {

struct XmlLimits {
    std::size_t maxBytes;       // the whole text
    std::size_t maxDepth;       // elements inside one another
    std::size_t maxAttributes;  // on one element
    std::size_t maxItems;       // nodes of every kind and attributes, in all
};

struct XmlCheck {
    enum class Verdict {
        Within,     // the parser may be given the text
        OverLimit,  // it is larger, deeper or wider than the limits allow
        Malformed,  // the parser would stop on an error, or might read it otherwise than the walk
    };
    Verdict verdict = Verdict::Within;
    std::string problem;  // what is wrong, in a few words; empty when Within
    bool Ok() const { return verdict == Verdict::Within; }
};

// Whether `text` (the text the parser is given, read up to its first zero byte as the parser
// reads it) lies within `limits`. Linear in the size of `text`, whatever it holds.
XmlCheck CheckXmlBounds(std::string_view text, const XmlLimits& limits);

// Reads the regular file `path` whole into `bytes`, refusing anything else (a pipe, a device or a
// folder, which could block or never end) and a file of more than `maxBytes`. False, with what
// went wrong in `problem`, when it cannot.
bool ReadXmlFile(const char* path, std::size_t maxBytes, std::string& bytes, std::string& problem);

// The text TinyXML's LoadFile parses from a file's bytes: up to the first zero byte, each CR LF
// and each lone CR read as LF. Parsing this with TiXmlDocument::Parse loads what LoadFile loads.
std::string TinyXmlFileText(std::string_view bytes);

// The three above in one, for a file TinyXML would otherwise load with LoadFile: the file's text
// in `text`, ready for TiXmlDocument::Parse, when it can be read and lies within `limits`; false,
// with what went wrong in `problem`, otherwise.
bool ReadBoundedXmlText(const char* path, const XmlLimits& limits, std::string& text,
                        std::string& problem);

}  // namespace quorlin
