/*
 * Each reply is checked against the request it is matched to. A shared template decodes the
 * message and keeps the result only when the sequence number the decoder reports equals the
 * request's id, so a stray or stale reply counts as none. Probe replies are matched to a range of
 * rounds instead of one id. A stream header is reduced to the length it announces, and a config
 * reply is copied out only when its status is Ok.
 */
#include "Replies.h"

#include <cstring>

namespace quorlin::netsdk {

using protocol::ByteSpan;

namespace {

// What `decode` makes of `message`, taken only when its sequence number is `expected`.
template <typename T>
std::optional<T> Answering(ByteSpan message, uint32_t expected,
                           std::optional<T> (*decode)(ByteSpan, uint32_t&)) {
    uint32_t sequence = 0;
    auto decoded = decode(message, sequence);
    // A reply that decodes but carries another sequence number is dropped the same way as one that
    // does not decode.
    if (!decoded || sequence != expected)
        return std::nullopt;
    return decoded;
}

}  // namespace

std::optional<ProbeAnswer> ParseProbeReply(ByteSpan message, uint32_t firstProbeId,
                                           uint32_t rounds) {
    uint32_t probeId = 0;
    auto device = protocol::DecodeProbeReply(message, probeId);
    // Unsigned subtraction wraps, so a reply numbered before firstProbeId gives a huge round and
    // fails the same check; e.g. firstProbeId 0xFFFFFFFE and probeId 1 give round 3, which is
    // taken when rounds is 4.
    const uint32_t round = probeId - firstProbeId;
    if (!device || round >= rounds)
        return std::nullopt;
    return ProbeAnswer{*device, round};
}

std::optional<protocol::Status> ParseModifyReply(ByteSpan message, uint32_t requestId) {
    return Answering(message, requestId, protocol::DecodeModifyReply);
}

std::optional<protocol::LoginReply> ParseLoginReply(ByteSpan message, uint32_t requestId) {
    return Answering(message, requestId, protocol::DecodeLoginReply);
}

std::optional<protocol::ConfigReply> ParseConfigReply(ByteSpan message, uint32_t requestId) {
    return Answering(message, requestId, protocol::DecodeConfigReply);
}

std::optional<protocol::Status> ParseLogoutReply(ByteSpan message, uint32_t requestId) {
    return Answering(message, requestId, protocol::DecodeLogoutReply);
}

std::optional<std::size_t> PayloadLength(ByteSpan header) {
    protocol::Header decoded{};
    // Only exactly kHeaderSize bytes are decoded, and any status but Complete is refused too.
    if (header.size() != protocol::kHeaderSize)
        return std::nullopt;
    if (protocol::DecodeHeader(header, decoded) != protocol::FrameStatus::Complete)
        return std::nullopt;
    return decoded.length;
}

bool CopyConfigBlock(const protocol::ConfigReply& reply, void* buffer, uint32_t size) {
    // Nothing is written unless all three hold; a buffer larger than the block keeps its bytes
    // past sizeof block.
    if (reply.status != protocol::Status::Ok || !buffer || size < sizeof reply.block)
        return false;
    std::memcpy(buffer, &reply.block, sizeof reply.block);
    return true;
}

}  // namespace quorlin::netsdk
