// "Config.xml" through the name table's loader, and its text through the bounded-XML oracle.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "BoundedXml.h"
#include "MemoryFile.h"
#include "NameTable.h"
#include "XmlBoundsOracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static quorlin::fuzz::MemoryFile file;
    NameTable table;
    // The load result is not checked: whatever entries it left in the table are checked either
    // way.
    LoadNameTable(table, file.Hold(data, size));
    for (const auto& [serial, name] : table) {
        // No serial or name taken from the input may be longer than the whole input; a longer one
        // traps the run.
        if (serial.size() > size || name.size() > size)
            __builtin_trap();
    }
    quorlin::fuzz::CheckWalkAgreesWithTinyXml(
        quorlin::TinyXmlFileText(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
