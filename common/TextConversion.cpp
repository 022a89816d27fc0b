#include "TextConversion.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>

namespace {

constexpr char kDefaultCharacter = '?';
constexpr const char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The length of the UTF-8 sequence that starts with `lead`, or 1 for a stray byte.
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    return 1;
}

// The bytes a UTF-8 sequence that cannot be converted takes: its length, cut short at the first
// byte that does not continue it.
std::size_t Utf8Skip(const char* in, std::size_t left) {
    std::size_t skip = std::min(SequenceLength(static_cast<unsigned char>(*in)), left);
    for (std::size_t i = 1; i < skip; ++i)
        if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80)
            return i;
    return skip;
}

// One iconv descriptor for one direction, opened for the locale's code page and opened again
// when the code page changes. Opening a converter costs far more than a short conversion, and
// window texts are converted on every call that carries one.
class CachedConverter {
public:
    // `toAnsi`: from UTF-8 to the code page, else the other way.
    explicit CachedConverter(bool toAnsi) : m_toAnsi(toAnsi) {}

    // Converts `text`; `replace` appends the replacement of the unconvertible sequence at `in`
    // and returns how many bytes it takes. Without a converter, `fallback` gives the result.
    std::string Convert(
        const char* text,
        const std::function<std::size_t(const char*, std::size_t, std::string&)>& replace,
        const std::function<std::string(const char*)>& fallback) {
        std::lock_guard lock(m_mutex);
        const std::string codeset = nl_langinfo(CODESET);
        if (codeset != m_codeset || m_converter == kNoConverter) {
            if (m_converter != kNoConverter)
                iconv_close(m_converter);
            m_converter = m_toAnsi ? iconv_open(codeset.c_str(), "UTF-8")
                                   : iconv_open("UTF-8", codeset.c_str());
            m_codeset = codeset;
        }
        if (m_converter == kNoConverter)
            return fallback(text);
        iconv(m_converter, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state

        std::string result;
        char* in = const_cast<char*>(text);
        std::size_t inLeft = std::strlen(text);
        char buffer[256];
        while (inLeft > 0) {
            char* out = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t done = iconv(m_converter, &in, &inLeft, &out, &outLeft);
            result.append(buffer, static_cast<std::size_t>(out - buffer));
            if (done != static_cast<std::size_t>(-1))
                break;
            if (errno == E2BIG)
                continue;
            // EILSEQ: a character the other side lacks, or malformed input; EINVAL: a sequence
            // cut short at the end. Either way one character is replaced.
            const std::size_t skip = replace(in, inLeft, result);
            in += skip;
            inLeft -= skip;
            iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
        }
        return result;
    }

private:
    const bool m_toAnsi;
    std::mutex m_mutex;
    std::string m_codeset;
    iconv_t m_converter = kNoConverter;
};

CachedConverter& ToAnsiConverter() {
    static auto* converter = new CachedConverter(true);  // threads may convert at exit
    return *converter;
}

CachedConverter& FromAnsiConverter() {
    static auto* converter = new CachedConverter(false);
    return *converter;
}

}  // namespace

std::string ConvertUtf8ToAnsi(const char* utf8) {
    if (utf8 == nullptr)
        return {};
    return ToAnsiConverter().Convert(
        utf8,
        [](const char* in, std::size_t left, std::string& out) {
            out.push_back(kDefaultCharacter);
            return Utf8Skip(in, left);
        },
        [](const char* text) { return std::string(text); });
}

std::string ConvertAnsiToUtf8(const char* ansi) {
    if (ansi == nullptr)
        return {};
    return FromAnsiConverter().Convert(
        ansi,
        [](const char*, std::size_t, std::string& out) -> std::size_t {
            out.append(kReplacementCharacter);
            return 1;
        },
        [](const char* text) {
            // Without a converter the bytes are taken as Latin-1.
            std::string out;
            for (const char* c = text; *c != '\0'; ++c) {
                const auto byte = static_cast<unsigned char>(*c);
                if (byte < 0x80) {
                    out.push_back(*c);
                } else {
                    out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
                    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
                }
            }
            return out;
        });
}
