// Xml.cpp: libxml2 behind the small reading interface the ONVIF codecs need.
#include "Xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Trim.h"

namespace quorlin::protocol::onvif {
namespace {

// A null libxml2 string becomes an empty view, so callers compare missing names or hrefs without a
// null check. The view points into libxml2's buffer and lives only as long as it.
std::string_view View(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// The same four characters as kXmlBlanks; any other byte, control characters included, belongs to
// a list item.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// XML's white space, which a value may have around it.
constexpr std::string_view kXmlBlanks = " \t\r\n";

void InitialiseOnce() {
    // libxml2 sets up its global tables here; doing it once before any thread parses keeps the
    // parsers that run on several threads from racing to do it.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

// An element without a namespace has an empty NamespaceUri, so it matches only an empty `uri`.
bool XmlElement::Is(const char* uri, std::string_view local) const {
    return LocalName() == local && NamespaceUri() == uri;
}

std::string_view XmlElement::LocalName() const {
    return View(m_node->name);
}

std::string_view XmlElement::NamespaceUri() const {
    return m_node->ns ? View(m_node->ns->href) : std::string_view();
}

// Looks at direct children only, skipping text and comment nodes; the first match in document
// order wins.
std::optional<XmlElement> XmlElement::Child(const char* uri, std::string_view local) const {
    for (xmlNode* child = m_node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && XmlElement(child).Is(uri, local))
            return XmlElement(child);
    }
    return std::nullopt;
}

std::vector<XmlElement> XmlElement::Children(const char* uri, std::string_view local) const {
    std::vector<XmlElement> found;
    for (xmlNode* child = m_node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && XmlElement(child).Is(uri, local))
            found.emplace_back(child);
    }
    return found;
}

std::optional<XmlElement> XmlElement::FirstChildElement() const {
    for (xmlNode* child = m_node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            return XmlElement(child);
    }
    return std::nullopt;
}

// An empty path gives this element itself. Each step takes only the first matching child, so a
// later sibling of the same name is never tried.
std::optional<XmlElement> XmlElement::Path(const char* uri,
                                           std::initializer_list<std::string_view> locals) const {
    std::optional<XmlElement> at = *this;
    for (const std::string_view local : locals) {
        at = at->Child(uri, local);
        if (!at)
            return std::nullopt;
    }
    return at;
}

std::string XmlElement::Text() const {
    // xmlNodeGetContent concatenates the text of all descendants, so nested elements' text is
    // included; only the outer blanks are trimmed.
    xmlChar* content = xmlNodeGetContent(m_node);
    std::string text(Trim(View(content), kXmlBlanks));
    // Freed only after the copy above, since the view points into `content`.
    xmlFree(content);
    return text;
}

std::optional<std::string> XmlElement::Attribute(const char* name) const {
    // Finds only an attribute without a namespace; one present but blank gives an empty string,
    // not nullopt.
    xmlChar* value = xmlGetNoNsProp(m_node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return std::nullopt;
    std::string text(Trim(View(value), kXmlBlanks));
    xmlFree(value);
    return text;
}

std::optional<QualifiedName> XmlElement::ResolveQName(std::string_view qname) const {
    // Only the first colon splits: "a:b:c" gives prefix "a" and local "b:c", and "dn:" gives an
    // empty local and nullopt.
    const std::size_t colon = qname.find(':');
    const std::string prefix(colon == std::string_view::npos ? "" : qname.substr(0, colon));
    const std::string_view local =
        colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    if (local.empty())
        return std::nullopt;
    // With no prefix the default namespace in scope is searched; when there is none, the name
    // resolves to an empty URI rather than failing.
    xmlNs* ns =
        xmlSearchNs(m_node->doc, m_node,
                    prefix.empty() ? nullptr : reinterpret_cast<const xmlChar*>(prefix.c_str()));
    if (!ns) {
        if (!prefix.empty())
            return std::nullopt;
        return QualifiedName{std::string(), std::string(local)};
    }
    return QualifiedName{std::string(View(ns->href)), std::string(local)};
}

std::optional<XmlDocument> XmlDocument::Parse(std::span<const uint8_t> bytes) {
    return Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<XmlDocument> XmlDocument::Parse(std::string_view text) {
    // The bound also keeps the size within the int that xmlReadMemory takes.
    if (text.empty() || text.size() > kMaxXmlBytes)
        return std::nullopt;
    // SOAP forbids a document type declaration; refusing one outright leaves no entity to expand.
    if (text.find("<!DOCTYPE") != std::string_view::npos ||
        text.find("<!ENTITY") != std::string_view::npos)
        return std::nullopt;
    InitialiseOnce();
    // NONET blocks network fetches, NOERROR and NOWARNING keep libxml2 from printing, and NOCDATA
    // merges CDATA into text nodes so Text sees it.
    xmlDoc* doc = xmlReadMemory(
        text.data(), static_cast<int>(text.size()), nullptr, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
    if (!doc)
        return std::nullopt;
    // Wrapped before the last check so the refusal below frees the document through the deleter.
    XmlDocument parsed(doc);
    // A document without a root, or one that still carries an internal subset the text search
    // missed, is refused.
    if (!xmlDocGetRootElement(doc) || doc->intSubset)
        return std::nullopt;
    return parsed;
}

XmlElement XmlDocument::Root() const {
    return XmlElement(xmlDocGetRootElement(m_doc.get()));
}

void XmlDocument::Free::operator()(_xmlDoc* doc) const {
    xmlFreeDoc(doc);
}

// All five predefined entities are escaped, so the output fits inside either kind of attribute
// quote: "a<b&'c" becomes "a&lt;b&amp;&apos;c". Other bytes are copied unchanged.
std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Runs of blanks count as one separator and leading or trailing blanks are ignored: " a  b\n"
// gives {"a", "b"}, and an empty or all-blank text gives an empty list.
std::vector<std::string> SplitList(std::string_view text) {
    std::vector<std::string> items;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        std::size_t end = i;
        while (end < text.size() && !IsBlank(text[end]))
            ++end;
        if (end > i)
            items.emplace_back(text.substr(i, end - i));
        // `end` is past `i` or at the size here, so each turn of the loop moves forward.
        i = end;
    }
    return items;
}

}  // namespace quorlin::protocol::onvif
