// Fleet files through the simulator's loader, and their text through the bounded-XML oracle.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FleetLoader.h"
#include "FuzzSupport.h"
#include "XmlBoundsOracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace quorlin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    volatile std::size_t sink = 0;
    for (const bool allowAny : {false, true}) {
        const devsim::FleetResult result = devsim::LoadFleetText(text, {allowAny});
        if (result.Ok() == result.devices.empty())
            __builtin_trap();  // devices exactly when there is no error
        for (const auto& device : result.devices)
            sink = sink + fuzz::ReadTexts(device.record);
    }
    fuzz::CheckWalkAgreesWithTinyXml(std::string(text.substr(0, text.find('\0'))));
    return 0;
}
