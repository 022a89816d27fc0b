// "language.xml" through the language texts' loader, and its text through the bounded-XML oracle.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "BoundedXml.h"
#include "LanguageTexts.h"
#include "MemoryFile.h"
#include "XmlBoundsOracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The holder is static, so one is reused for every run, and Hold is handed this run's bytes
    // before the loader sees them.
    static quorlin::fuzz::MemoryFile file;
    LanguageTexts texts;
    volatile std::size_t sink = 0;
    if (LoadLanguageTexts(texts, file.Hold(data, size))) {
        // The sizes go into a volatile sink, so every loaded string is really read.
        sink = sink + texts.title.size() + texts.messageCaption.size();
        for (const auto& title : texts.columnTitles)
            sink = sink + title.size();
        for (const auto& text : texts.controlTexts)
            sink = sink + text.size();
    }
    // The oracle gets the same bytes whether or not the loader accepted them.
    quorlin::fuzz::CheckWalkAgreesWithTinyXml(
        quorlin::TinyXmlFileText(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
