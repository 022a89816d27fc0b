/*
 * JsonString escapes byte strings for JSON output, going through them one UTF-8 piece at a time
 * with FirstUtf8Piece. Valid characters are copied as they are; quote, backslash, newline, tab,
 * hidden controls and stray bytes are escaped. JsonObject keeps its members as finished text,
 * joined by commas, and Text wraps them in braces. A nested object is copied in as its Text at the
 * moment it is added, so later changes to it are not seen.
 */
#include "Json.h"

#include <cstdio>

#include "ShownText.h"

namespace quorlin {

std::string JsonString(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out.push_back('"');
    while (!bytes.empty()) {
        const Utf8Piece piece = FirstUtf8Piece(bytes);
        bytes.remove_prefix(piece.bytes.size());
        const auto value = static_cast<unsigned>(piece.codePoint);
        if (value == '"' || value == '\\') {
            out += '\\';
            out += static_cast<char>(value);
        } else if (value == '\n') {
            out += "\\n";
        } else if (value == '\t') {
            out += "\\t";
        } else if (!piece.valid || IsHiddenControl(piece.codePoint)) {
            // A byte outside UTF-8 is taken as the Latin-1 character of its value; a hidden
            // control keeps its value too, escaped, so that printing the JSON shows it as data.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", value);
            out += escaped;
        } else {
            out += piece.bytes;
        }
    }
    out += '"';
    return out;
}

std::string JsonObject::Text() const {
    std::string text;
    text.reserve(m_members.size() + 2);
    text.push_back('{');
    text.append(m_members);
    text.push_back('}');
    return text;
}

void JsonObject::Key(std::string_view key) {
    // A comma goes only before the second and later members, so each Add must call Key exactly
    // once before writing its value.
    if (!m_members.empty())
        m_members += ',';
    m_members += JsonString(key);
    m_members += ':';
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view text) {
    Key(key);
    m_members += JsonString(text);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, int64_t number) {
    Key(key);
    m_members += std::to_string(number);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
    Key(key);
    m_members += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, const JsonObject& object) {
    Key(key);
    m_members += object.Text();
    return *this;
}

}  // namespace quorlin
