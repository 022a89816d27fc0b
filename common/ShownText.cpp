/*
 * Decodes UTF-8 one piece at a time and builds safe output on top of that. FirstUtf8Piece returns
 * either one whole valid character or a single lone byte. TerminalText, like JsonString, loops
 * over these pieces and escapes anything that is not a plain printable character. CharacterCount
 * and CutAtCharacter look only at lead and continuation bytes.
 */
#include "ShownText.h"

#include <cstdio>

namespace quorlin {
namespace {

// A continuation byte, 10xxxxxx.
bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

void AppendEscape(std::string& out, const char* format, unsigned value) {
    char escaped[12];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
}

}  // namespace

Utf8Piece FirstUtf8Piece(std::string_view text) {
    if (text.empty())
        return {};
    const auto lead = static_cast<unsigned char>(text[0]);
    // Every failure below returns this one-byte piece, so a caller always moves forward by at
    // least one byte.
    const Utf8Piece lone{text.substr(0, 1), lead, false};
    if (lead < 0x80)
        return {text.substr(0, 1), lead, true};
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t least = 0;  // the smallest value that needs this many bytes: no overlong forms
    if ((lead & 0xE0) == 0xC0) {
        // For C3 A9 the lead gives 3, then (3 << 6) | 0x29 = 0xE9 ("é"). The overlong C0 80
        // decodes to 0, which is below 0x80 and is refused.
        length = 2, codePoint = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, least = 0x10000;
    } else {
        // A continuation byte or a lead of 0xF8 or more cannot start a character.
        return lone;
    }
    // A sequence cut off by the end of the text is returned as a lone byte.
    if (text.size() < length)
        return lone;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!IsContinuation(byte))
            return lone;
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return lone;
    return {text.substr(0, length), codePoint, true};
}

bool IsHiddenControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string TerminalText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Piece piece = FirstUtf8Piece(bytes);
        bytes.remove_prefix(piece.bytes.size());
        const auto value = static_cast<unsigned>(piece.codePoint);
        if (!piece.valid) {
            // For an invalid piece, codePoint holds the lone byte's value, so this is always two
            // hex digits.
            AppendEscape(out, "\\x%02x", value);
        } else if (!IsHiddenControl(piece.codePoint)) {
            out += piece.bytes;
        } else if (value == '\t') {
            out += "\\t";
        } else if (value == '\n') {
            out += "\\n";
        } else if (value == '\r') {
            out += "\\r";
        } else {
            AppendEscape(out, value < 0x80 ? "\\x%02x" : "\\u%04x", value);
        }
    }
    return out;
}

std::size_t CharacterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (const char c : utf8)
        count += !IsContinuation(static_cast<unsigned char>(c));
    return count;
}

std::string_view CutAtCharacter(std::string_view text, std::size_t width) {
    if (text.size() <= width)
        return text;
    // The first byte left out continues a character: back to that character's first byte (a
    // character has at most three continuation bytes; longer runs are stray bytes, cut anywhere).
    std::size_t end = width;
    // For "aé" (61 C3 A9) and width 2, byte 2 (A9) continues a character, so end steps back to 1.
    // The piece at C3 is valid, so the result is "a".
    while (end > 0 && width - end < 3 && IsContinuation(static_cast<unsigned char>(text[end])))
        --end;
    return FirstUtf8Piece(text.substr(end)).valid ? text.substr(0, end) : text.substr(0, width);
}

}  // namespace quorlin
