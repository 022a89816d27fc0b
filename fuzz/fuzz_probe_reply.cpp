// Datagrams as the discovery pass receives them: any bytes, from any source.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "FuzzSupport.h"
#include "Replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace quorlin;
    const protocol::ByteSpan message(data, size);
    // The rounds the SDK is waiting for: some that take the datagram's own number, and some not.
    protocol::Header header{};
    const uint32_t passId =
        protocol::DecodeHeader(message, header) == protocol::FrameStatus::Complete ? header.sequence
                                                                                   : 0;
    volatile std::size_t sink = 0;
    for (const uint32_t first : {passId, passId - 3, passId + 1}) {
        if (const auto answer = netsdk::ParseProbeReply(message, first, 4)) {
            sink = sink + fuzz::ReadTexts(answer->device) + answer->round;
        }
    }
    uint32_t probeId = 0;
    if (const auto probe = protocol::DecodeProbe(message, probeId))
        sink = sink + probe->known.size() + probe->part;
    if (const auto status = netsdk::ParseModifyReply(message, passId))
        sink = sink + static_cast<uint32_t>(*status);
    return 0;
}
