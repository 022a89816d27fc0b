// ProbeScopes.cpp
#include "ProbeScopes.h"

#include <algorithm>
#include <cctype>

#include "Namespaces.h"
#include "WsDiscovery.h"
#include "Xml.h"

namespace quorlin::devsim::onvif {
namespace {

namespace ns = quorlin::protocol::onvif::ns;

// Each byte goes through unsigned char because std::tolower takes only values an unsigned char can
// hold.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Gives the digit's value, so 'B' gives 11, or -1 for any character that is not a hex digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Percent-escapes decoded; nullopt for a broken escape.
std::optional<std::string> Unescaped(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            plain += text[i];
            continue;
        }
        // Two hex digits must follow '%': "%4" at the end of the text, or "%G1", makes the whole
        // text broken.
        if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0)
            return std::nullopt;
        // Escapes are decoded after `Split` has cut on '/', so "a%2Fb" stays one segment, "a/b".
        plain += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        i += 2;
    }
    return plain;
}

// A scope URI cut into what the rule compares.
struct ScopeParts {
    std::string scheme;
    std::string authority;
    std::vector<std::string> segments;
};

std::optional<ScopeParts> Split(std::string_view uri) {
    const std::size_t colon = uri.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return std::nullopt;
    ScopeParts parts{Lower(uri.substr(0, colon)), {}, {}};
    std::string_view rest = uri.substr(colon + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = std::min(rest.find('/'), rest.size());
        parts.authority = Lower(rest.substr(0, slash));
        rest.remove_prefix(slash);
    }
    if (rest.starts_with('/'))
        rest.remove_prefix(1);
    while (!rest.empty()) {
        const std::size_t slash = std::min(rest.find('/'), rest.size());
        const auto segment = Unescaped(rest.substr(0, slash));
        if (!segment || *segment == "." || *segment == "..")
            return std::nullopt;
        parts.segments.push_back(*segment);
        // A trailing slash adds no empty segment, but "a//b" gives "a", "" and "b".
        rest.remove_prefix(std::min(slash + 1, rest.size()));
    }
    return parts;
}

// Matches on whole leading segments, case-sensitive: ".../type" matches ".../type/video_encoder"
// but not ".../typex".
bool MatchesRfc3986(std::string_view wanted, std::string_view offered) {
    const auto s1 = Split(wanted);
    const auto s2 = Split(offered);
    if (!s1 || !s2 || s1->scheme != s2->scheme || s1->authority != s2->authority ||
        s1->segments.size() > s2->segments.size())
        return false;
    return std::equal(s1->segments.begin(), s1->segments.end(), s2->segments.begin());
}

}  // namespace

// Gives nullopt for an oversized datagram or one that is not an Envelope whose Body holds a Probe.
// Without Scopes the query asks for no scopes, and an empty MatchBy keeps the query's default
// rule.
std::optional<ScopeQuery> ReadProbeScopes(std::span<const uint8_t> datagram) {
    if (datagram.size() > quorlin::protocol::onvif::kMaxDiscoveryDatagram)
        return std::nullopt;
    const auto doc = quorlin::protocol::onvif::XmlDocument::Parse(datagram);
    const auto body = doc && doc->Root().Is(ns::kSoapEnvelope, "Envelope")
                          ? doc->Root().Child(ns::kSoapEnvelope, "Body")
                          : std::nullopt;
    const auto probe = body ? body->Child(ns::kDiscovery, "Probe") : std::nullopt;
    if (!probe)
        return std::nullopt;
    ScopeQuery query;
    if (const auto scopes = probe->Child(ns::kDiscovery, "Scopes")) {
        query.scopes = quorlin::protocol::onvif::SplitList(scopes->Text());
        if (const auto matchBy = scopes->Attribute("MatchBy"); matchBy && !matchBy->empty())
            query.matchBy = *matchBy;
    }
    return query;
}

// A query with no scopes matches every device through all_of. An unknown MatchBy matches only such
// a query.
bool ScopesMatch(const ScopeQuery& query, std::span<const std::string> deviceScopes) {
    const bool exact = query.matchBy == kMatchByStrcmp0;
    if (!exact && query.matchBy != kMatchByRfc3986)
        return query.scopes.empty();
    return std::all_of(query.scopes.begin(), query.scopes.end(), [&](const std::string& wanted) {
        return std::any_of(deviceScopes.begin(), deviceScopes.end(),
                           [&](const std::string& offered) {
                               return exact ? wanted == offered : MatchesRfc3986(wanted, offered);
                           });
    });
}

// Unreserved characters are kept and every other byte is escaped in uppercase hex, so "Room 1"
// becomes "Room%201".
std::string ScopeSegment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string segment;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            segment += static_cast<char>(c);
        } else {
            segment += '%';
            segment += kHex[c >> 4];
            segment += kHex[c & 15];
        }
    }
    return segment;
}

}  // namespace quorlin::devsim::onvif
