// TextConversion.h: UTF-8 to the system's ANSI code page (the locale's character set) and back,
// the one place where the program's texts change encoding.
#pragma once

#include <string>

// The text in the code page of the current locale's LC_CTYPE. Characters the code page lacks,
// and malformed UTF-8 sequences, become its default character '?'.
std::string ConvertUtf8ToAnsi(const char* utf8);

// The code page text in UTF-8. A byte the code page does not define becomes U+FFFD.
std::string ConvertAnsiToUtf8(const char* ansi);
