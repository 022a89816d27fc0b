// Xml.h: the one place that reads XML for the ONVIF route, over libxml2. Elements are found by
// namespace URI and local name; a peer's prefixes never matter. Parsing loads no DTD, expands no
// entity and reaches no network, and refuses documents over a size bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace quorlin::protocol::onvif {

// Largest document read: far above any reply of the operations used, and far below what would
// let a peer make us spend memory.
constexpr std::size_t kMaxXmlBytes = 64 * 1024;

// A qualified name resolved to its namespace URI.
struct QualifiedName {
    std::string uri;
    std::string local;
    friend bool operator==(const QualifiedName&, const QualifiedName&) = default;
};

// An element of a parsed document; valid while the document lives.
class XmlElement {
public:
    explicit XmlElement(_xmlNode* node) : m_node(node) {}

    bool Is(const char* uri, std::string_view local) const;
    std::string_view LocalName() const;
    std::string_view NamespaceUri() const;
    // The first child element with this namespace and local name.
    std::optional<XmlElement> Child(const char* uri, std::string_view local) const;
    std::vector<XmlElement> Children(const char* uri, std::string_view local) const;
    std::optional<XmlElement> FirstChildElement() const;
    // Follows a path of children, each in the same namespace.
    std::optional<XmlElement> Path(const char* uri,
                                   std::initializer_list<std::string_view> locals) const;
    // The concatenated text content, surrounding blanks removed.
    std::string Text() const;
    // An attribute without namespace.
    std::optional<std::string> Attribute(const char* name) const;
    // A QName written in the text ("dn:NetworkVideoTransmitter"), resolved against the
    // namespaces in scope at this element; nullopt when its prefix is not declared.
    std::optional<QualifiedName> ResolveQName(std::string_view qname) const;

private:
    _xmlNode* m_node;
};

class XmlDocument {
public:
    // Nullopt for anything that is not a well-formed document within kMaxXmlBytes.
    static std::optional<XmlDocument> Parse(std::span<const uint8_t> bytes);
    static std::optional<XmlDocument> Parse(std::string_view text);

    XmlElement Root() const;

private:
    struct Free {
        void operator()(_xmlDoc* doc) const;
    };
    explicit XmlDocument(_xmlDoc* doc) : m_doc(doc) {}
    std::unique_ptr<_xmlDoc, Free> m_doc;
};

// Text escaped for element content and attribute values.
std::string XmlEscape(std::string_view text);

// Splits a whitespace-separated list (Types, Scopes, XAddrs).
std::vector<std::string> SplitList(std::string_view text);

}  // namespace quorlin::protocol::onvif
