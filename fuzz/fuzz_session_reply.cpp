// Bytes as a login session reads them from a device's control port: a header, then the payload
// it announces, then the reply decoder of the request that was sent.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "Replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace quorlin;
    // The first byte picks the request, so an empty input has nothing to test.
    if (size < 1)
        return 0;
    // Three requests: 0 is login, 1 is config, and 2 falls to logout.
    const uint8_t request = data[0] % 3;  // which request the reply answers
    const protocol::ByteSpan stream(data + 1, size - 1);
    // PayloadLength reads only the header's bytes; input shorter than a header, or than the header
    // plus the length it announces, is skipped.
    if (stream.size() < protocol::kHeaderSize)
        return 0;
    const auto length = netsdk::PayloadLength(stream.first(protocol::kHeaderSize));
    if (!length || stream.size() < protocol::kHeaderSize + *length)
        return 0;
    // Bytes past the announced payload are left out of the message.
    const protocol::ByteSpan message = stream.first(protocol::kHeaderSize + *length);
    protocol::Header header{};
    // Its status is not checked, since the header already yielded a length; each decoder is given
    // the message's own sequence number.
    protocol::DecodeHeader(message, header);

    volatile std::size_t sink = 0;
    switch (request) {
        case 0:
            if (const auto reply = netsdk::ParseLoginReply(message, header.sequence)) {
                // A fixed array of ZQ_LOGIN_INFO_SIZE bytes, so the copy reads exactly that many
                // from the reply's info.
                uint8_t info[ZQ_LOGIN_INFO_SIZE];
                std::memcpy(info, reply->info.data(), sizeof info);
                sink = sink + info[0];
            }
            break;
        case 1:
            if (const auto reply = netsdk::ParseConfigReply(message, header.sequence)) {
                // A vector of exactly the block's size leaves CopyConfigBlock no room beyond it.
                std::vector<uint8_t> buffer(sizeof(ZQ_ConfigBlock));
                if (netsdk::CopyConfigBlock(*reply, buffer.data(),
                                            static_cast<uint32_t>(buffer.size()))) {
                    sink = sink + buffer[0];
                }
            }
            break;
        default:
            if (const auto status = netsdk::ParseLogoutReply(message, header.sequence)) {
                sink = sink + static_cast<uint32_t>(*status);
            }
            break;
    }
    return 0;
}
