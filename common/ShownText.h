// ShownText.h: text from devices and files made safe to show. A terminal or a spreadsheet
// must show such text as data: a control sequence, a bidirectional override or a formula in it
// must not act. The bytes themselves are never changed where they are kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorlin {

// One UTF-8 character at the start of a text, or its first byte when that does not begin a
// valid character (a stray or cut sequence, an overlong form, a surrogate).
struct Utf8Piece {
    std::string_view bytes;  // never empty for a non-empty text
    char32_t codePoint = 0;  // the character, or the lone byte's value
    bool valid = false;
};
Utf8Piece FirstUtf8Piece(std::string_view text);

// C0 and C1 controls, DEL, and the characters that reorder or break what is shown around them
// (bidirectional marks, embeddings, overrides and isolates; line and paragraph separators).
bool IsHiddenControl(char32_t codePoint);

// `bytes` for a terminal: valid UTF-8 as it is, hidden controls as "\xhh" (C0 and DEL, with
// "\t", "\n" and "\r" for the common three) or "\uhhhh", and each byte outside valid UTF-8 as
// "\xhh". The result holds no control and is valid UTF-8.
std::string TerminalText(std::string_view bytes);

// The number of characters of a valid UTF-8 text: its width in a terminal's columns, for the
// scripts a device's name is written in.
std::size_t CharacterCount(std::string_view utf8);

// The longest start of `text` of at most `width` bytes that does not end inside a UTF-8
// character.
std::string_view CutAtCharacter(std::string_view text, std::size_t width);

}  // namespace quorlin
