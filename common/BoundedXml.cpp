#include "BoundedXml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace quorlin {
namespace {

constexpr std::size_t kFail = std::string_view::npos;

// The parser's white space, as it is for the bytes of ASCII. A byte above 0x7F is never taken for
// space here; where the C library's locale could call one space, the walk below either refuses the
// text or reaches a point where the parser stops with an error.
bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Names start with a letter, '_' or any byte from 0x7F up, and go on with those, digits, '-', '.'
// and ':'.
bool IsNameStart(unsigned char c) {
    return c >= 0x7F || IsAsciiLetter(c) || c == '_';
}

bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned char AsciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The bytes the parser steps over at once for a character in UTF-8 mode, from its first byte.
int Utf8Length(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 1;
}

class XmlWalk {
public:
    XmlWalk(std::string_view text, const XmlLimits& limits)
        : m_text(text.substr(0, text.find('\0'))), m_limits(limits) {}

    XmlCheck Run();

private:
    enum class Mode { Unknown, Utf8, Legacy };
    struct OpenElement {
        std::size_t nameAt;
        std::size_t nameLength;
    };

    char At(std::size_t i) const { return i < m_text.size() ? m_text[i] : '\0'; }
    unsigned char Byte(std::size_t i) const { return static_cast<unsigned char>(At(i)); }
    bool Equal(std::size_t i, std::string_view tag, bool ignoreCase = false) const;
    std::size_t SkipSpace(std::size_t i) const;
    std::size_t Fail(const char* problem);
    std::size_t OverLimit(std::string problem);
    bool Count();

    std::size_t Node(std::size_t i);
    std::size_t Declaration(std::size_t i);
    std::size_t Comment(std::size_t i);
    std::size_t CData(std::size_t i);
    std::size_t Unknown(std::size_t i);
    std::size_t StartTag(std::size_t i);
    std::size_t EndTag(std::size_t i);
    std::size_t Attribute(std::size_t i, std::string_view* quotedValue);
    std::size_t QuotedText(std::size_t i, char quote);
    std::size_t ContentText(std::size_t i);
    std::size_t Character(std::size_t i);
    std::size_t Entity(std::size_t i);

    const std::string_view m_text;
    const XmlLimits& m_limits;
    Mode m_mode = Mode::Unknown;
    std::vector<OpenElement> m_open;
    std::size_t m_items = 0;
    std::string_view m_declaredEncoding;
    bool m_encodingDeclared = false;
    XmlCheck m_result;
};

// As the parser compares: `tag` is a prefix of the text at `i`, which is not at its end.
bool XmlWalk::Equal(std::size_t i, std::string_view tag, bool ignoreCase) const {
    if (At(i) == '\0')
        return false;
    for (std::size_t k = 0; k < tag.size(); ++k) {
        const unsigned char c = Byte(i + k);
        const unsigned char t = static_cast<unsigned char>(tag[k]);
        if (c == '\0' || (ignoreCase ? AsciiLower(c) != AsciiLower(t) : c != t))
            return false;
    }
    return true;
}

std::size_t XmlWalk::SkipSpace(std::size_t i) const {
    while (At(i) != '\0') {
        // In UTF-8 mode the parser also skips byte-order marks and the two non-characters
        // EF BF BE and EF BF BF wherever it skips space.
        if (m_mode == Mode::Utf8 && Byte(i) == 0xEF &&
            ((Byte(i + 1) == 0xBB && Byte(i + 2) == 0xBF) ||
             (Byte(i + 1) == 0xBF && (Byte(i + 2) == 0xBE || Byte(i + 2) == 0xBF)))) {
            i += 3;
            continue;
        }
        if (!IsSpace(Byte(i)))
            break;
        ++i;
    }
    return i;
}

std::size_t XmlWalk::Fail(const char* problem) {
    if (m_result.Ok())
        m_result = {XmlCheck::Verdict::Malformed, problem};
    return kFail;
}

std::size_t XmlWalk::OverLimit(std::string problem) {
    if (m_result.Ok())
        m_result = {XmlCheck::Verdict::OverLimit, std::move(problem)};
    return kFail;
}

bool XmlWalk::Count() {
    if (++m_items <= m_limits.maxItems)
        return true;
    OverLimit("more than " + std::to_string(m_limits.maxItems) + " nodes and attributes");
    return false;
}

XmlCheck XmlWalk::Run() {
    if (m_text.empty())
        return {};
    if (Byte(0) == 0xEF && Byte(1) == 0xBB && Byte(2) == 0xBF)
        m_mode = Mode::Utf8;
    std::size_t i = SkipSpace(0);
    while (At(i) != '\0') {
        if (m_open.empty()) {
            // The document's own level: anything but markup ends the parse, without an error.
            if (At(i) != '<') {
                if (Byte(i) >= 0x80)
                    Fail("a byte the parser may take for space between top-level nodes");
                return m_result;
            }
            const bool declaration = Equal(i, "<?xml", true);
            i = Node(i);
            if (i == kFail)
                return m_result;
            if (declaration && m_mode == Mode::Unknown) {
                // The first declaration sets the parser's mode for the rest of the document.
                const std::string_view encoding = m_encodingDeclared ? m_declaredEncoding : "";
                if (encoding.find('&') != std::string_view::npos) {
                    Fail("an entity in the declared encoding");
                    return m_result;
                }
                const auto startsWith = [&](std::string_view prefix) {
                    if (encoding.size() < prefix.size())
                        return false;
                    for (std::size_t k = 0; k < prefix.size(); ++k) {
                        if (AsciiLower(static_cast<unsigned char>(encoding[k])) !=
                            AsciiLower(static_cast<unsigned char>(prefix[k])))
                            return false;
                    }
                    return true;
                };
                m_mode = encoding.empty() || startsWith("UTF-8") || startsWith("UTF8")
                             ? Mode::Utf8
                             : Mode::Legacy;
            }
        } else if (At(i) != '<') {
            if (!Count())
                return m_result;
            i = ContentText(i);
        } else if (Equal(i, "</")) {
            i = EndTag(i);
        } else {
            i = Node(i);
        }
        if (i == kFail)
            return m_result;
        i = SkipSpace(i);
    }
    if (!m_open.empty())
        Fail("an element without its end tag");
    return m_result;
}

// One node at `i`, which is '<', the way the parser tells them apart. An element's start tag
// opens it: its content follows in Run.
std::size_t XmlWalk::Node(std::size_t i) {
    if (!Count())
        return kFail;
    if (Equal(i, "<?xml", true))
        return Declaration(i);
    if (Equal(i, "<!--"))
        return Comment(i);
    if (Equal(i, "<![CDATA["))
        return CData(i);
    if (Equal(i, "<!"))
        return Unknown(i);
    if (IsNameStart(Byte(i + 1)))
        return StartTag(i);
    return Unknown(i);
}

std::size_t XmlWalk::Declaration(std::size_t i) {
    m_declaredEncoding = {};
    m_encodingDeclared = false;
    i += 5;
    while (At(i) != '\0') {
        if (At(i) == '>')
            return i + 1;
        i = SkipSpace(i);
        const bool encoding = Equal(i, "encoding", true);
        if (Equal(i, "version", true) || encoding || Equal(i, "standalone", true)) {
            std::string_view value;
            i = Attribute(i, &value);
            if (i == kFail)
                return kFail;
            if (encoding) {
                m_declaredEncoding = value;
                m_encodingDeclared = true;
            }
            continue;
        }
        while (At(i) != '\0' && At(i) != '>' && !IsSpace(Byte(i))) {
            if (Byte(i) >= 0x80)
                return Fail("a byte the parser may take for space in the declaration");
            ++i;
        }
    }
    return Fail("a declaration without its end");
}

std::size_t XmlWalk::Comment(std::size_t i) {
    i += 4;
    while (At(i) != '\0' && !Equal(i, "-->"))
        ++i;
    return At(i) != '\0' ? i + 3 : i;
}

std::size_t XmlWalk::CData(std::size_t i) {
    i += 9;
    while (At(i) != '\0' && !Equal(i, "]]>"))
        ++i;
    if (At(i) == '\0' || At(i + 3) == '\0')
        return Fail("a CDATA section without its end");
    return i + 3;
}

std::size_t XmlWalk::Unknown(std::size_t i) {
    ++i;
    while (At(i) != '\0' && At(i) != '>')
        ++i;
    return At(i) == '>' ? i + 1 : i;
}

std::size_t XmlWalk::StartTag(std::size_t i) {
    if (m_open.size() + 1 > m_limits.maxDepth)
        return OverLimit("elements nested deeper than " + std::to_string(m_limits.maxDepth));
    ++i;
    const std::size_t nameAt = i;
    while (IsNameChar(Byte(i)))
        ++i;
    const std::size_t nameLength = i - nameAt;
    std::size_t attributes = 0;
    for (;;) {
        i = SkipSpace(i);
        if (At(i) == '\0')
            return Fail("a start tag without its end");
        if (At(i) == '/') {
            if (At(i + 1) != '>')
                return Fail("a '/' in a start tag");
            return i + 2;
        }
        if (At(i) == '>') {
            m_open.push_back({nameAt, nameLength});
            return i + 1;
        }
        if (++attributes > m_limits.maxAttributes)
            return OverLimit("more than " + std::to_string(m_limits.maxAttributes) +
                             " attributes on one element");
        if (!Count())
            return kFail;
        i = Attribute(i, nullptr);
        if (i == kFail)
            return kFail;
    }
}

std::size_t XmlWalk::EndTag(std::size_t i) {
    const OpenElement open = m_open.back();
    i += 2;
    if (m_text.substr(std::min(i, m_text.size()), open.nameLength) !=
        m_text.substr(open.nameAt, open.nameLength))
        return Fail("an end tag that does not match its start tag");
    i = SkipSpace(i + open.nameLength);
    if (At(i) != '>')
        return Fail("an end tag without its end");
    m_open.pop_back();
    return i + 1;
}

// name = value, the value quoted with ' or " or up to a space, '/' or '>'. A quoted value is
// handed back in `quotedValue` as it stands in the text.
std::size_t XmlWalk::Attribute(std::size_t i, std::string_view* quotedValue) {
    i = SkipSpace(i);
    if (!IsNameStart(Byte(i)))
        return Fail("an attribute without a name");
    while (IsNameChar(Byte(i)))
        ++i;
    i = SkipSpace(i);
    if (At(i) != '=')
        return Fail("an attribute without '='");
    i = SkipSpace(i + 1);
    if (At(i) == '\'' || At(i) == '"') {
        const std::size_t valueAt = i + 1;
        i = QuotedText(valueAt, At(i));
        if (i != kFail && quotedValue != nullptr)
            *quotedValue = m_text.substr(valueAt, i - 1 - valueAt);
        return i;
    }
    while (At(i) != '\0' && !IsSpace(Byte(i)) && At(i) != '/' && At(i) != '>') {
        if (At(i) == '\'' || At(i) == '"' || Byte(i) >= 0x80)
            return Fail("an unquoted attribute value the parser may read otherwise");
        ++i;
    }
    if (At(i) == '\0')
        return Fail("an attribute without its end");
    return i;
}

// Up to and past `quote`, a character at a time as the parser reads it.
std::size_t XmlWalk::QuotedText(std::size_t i, char quote) {
    while (At(i) != '\0' && At(i) != quote) {
        i = Character(i);
        if (i == kFail)
            return kFail;
    }
    if (At(i) == '\0' || At(i + 1) == '\0')
        return Fail("a quoted value without its end");
    return i + 1;
}

// Text inside an element, up to the next '<', with its white space condensed as the parser does.
std::size_t XmlWalk::ContentText(std::size_t i) {
    i = SkipSpace(i);
    while (At(i) != '\0' && At(i) != '<') {
        if (IsSpace(Byte(i))) {
            ++i;
            continue;
        }
        i = Character(i);
        if (i == kFail)
            return kFail;
    }
    if (At(i) == '\0' || At(i + 1) == '\0')
        return Fail("text without the markup that ends it");
    return i;
}

// One character of text or of a quoted value: in UTF-8 mode the parser steps over a multi-byte
// character whole, whatever its bytes are.
std::size_t XmlWalk::Character(std::size_t i) {
    const int length = m_mode == Mode::Utf8 ? Utf8Length(Byte(i)) : 1;
    if (length == 1)
        return At(i) == '&' ? Entity(i) : i + 1;
    if (i + length > m_text.size())
        return Fail("a multi-byte character cut by the end of the text");
    return i + length;
}

// A character reference steps to the first ';' after it, over whatever lies between, when the
// digits before that ';' read back to the 'x' or '#'; the five named entities step over their
// names; any other '&' is one character.
std::size_t XmlWalk::Entity(std::size_t i) {
    if (At(i + 1) == '#' && At(i + 2) != '\0') {
        const bool hex = At(i + 2) == 'x';
        if (hex && At(i + 3) == '\0')
            return Fail("a character reference without its end");
        const std::size_t end = m_text.find(';', i + (hex ? 3 : 2));
        if (end == std::string_view::npos)
            return Fail("a character reference without its end");
        for (std::size_t k = end - 1; At(k) != (hex ? 'x' : '#'); --k) {
            if (hex ? !IsHexDigit(At(k)) : !(At(k) >= '0' && At(k) <= '9'))
                return Fail("a malformed character reference");
        }
        return end + 1;
    }
    for (std::string_view entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
        if (m_text.substr(i, entity.size()) == entity)
            return i + entity.size();
    }
    return i + 1;
}

}  // namespace

XmlCheck CheckXmlBounds(std::string_view text, const XmlLimits& limits) {
    if (text.size() > limits.maxBytes)
        return {XmlCheck::Verdict::OverLimit,
                "larger than " + std::to_string(limits.maxBytes) + " bytes"};
    return XmlWalk(text, limits).Run();
}

bool ReadXmlFile(const char* path, std::size_t maxBytes, std::string& bytes, std::string& problem) {
    bytes.clear();
    // Non-blocking, so that opening a pipe returns at once and is then refused.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    struct stat status {};
    bool read = ::fstat(fd, &status) == 0;
    if (!read) {
        problem = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        problem = "not a regular file";
        read = false;
    } else if (static_cast<unsigned long long>(status.st_size) > maxBytes) {
        problem = "larger than " + std::to_string(maxBytes) + " bytes";
        read = false;
    }
    // One byte more than allowed, to see a file that grew since fstat.
    char buffer[65536];
    while (read) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = std::strerror(errno);
            read = false;
        } else if (got == 0) {
            break;
        } else if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            problem = "larger than " + std::to_string(maxBytes) + " bytes";
            read = false;
        } else {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    if (!read)
        bytes.clear();
    return read;
}

std::string TinyXmlFileText(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            text += bytes[i];
            continue;
        }
        text += '\n';
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
    }
    return text;
}

bool ReadBoundedXmlText(const char* path, const XmlLimits& limits, std::string& text,
                        std::string& problem) {
    std::string bytes;
    if (!ReadXmlFile(path, limits.maxBytes, bytes, problem))
        return false;
    text = TinyXmlFileText(bytes);
    XmlCheck check = CheckXmlBounds(text, limits);
    if (check.Ok())
        return true;
    problem = std::move(check.problem);
    text.clear();
    return false;
}

}  // namespace quorlin
