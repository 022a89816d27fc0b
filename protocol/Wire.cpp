/*
 * Builds and checks the framed binary messages that Wire.h lays out. Every encoder starts from
 * Begin, which writes the 16-byte header with the payload size already fixed, and then appends
 * little-endian fields; fixed records such as DiscoveredDevice and ConfigReply's block go out as
 * their raw in-memory bytes. Every decoder goes through DecodeHeader and then Expect, which
 * demands the decoder's own type and an exact payload size before any field is read, so the later
 * reads at fixed offsets stay inside the span. Probe rounds carry the one variable-size payload:
 * EncodeProbeRound splits known reply keys into parts, and DecodeProbe checks the part numbering.
 */
#include "Wire.h"

#include <algorithm>
#include <cstring>

namespace quorlin::protocol {
namespace {

// Low byte first, as the little-endian rule requires; PutU32 does the same over four bytes.
void PutU16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Appends the memory as it is, so a struct passed here goes out in the host's own layout and byte
// order.
void PutBytes(Bytes& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// The caller must already know that the bytes are readable; neither GetU16 nor GetU32 checks
// bounds.
uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The length field is written from payloadSize before the payload exists, so each encoder must
// append exactly payloadSize bytes after this call, or the peer's Expect rejects the message.
Bytes Begin(MessageType type, uint32_t sequence, std::size_t payloadSize) {
    Bytes out;
    out.reserve(kHeaderSize + payloadSize);
    PutU32(out, kMagic);
    PutU16(out, kVersion);
    PutU16(out, static_cast<uint16_t>(type));
    PutU32(out, sequence);
    PutU32(out, static_cast<uint32_t>(payloadSize));
    return out;
}

// The payload of `message` when it is one whole message of `type` with exactly `size` bytes.
std::optional<ByteSpan> Expect(ByteSpan message, MessageType type, std::size_t size,
                               uint32_t& sequence) {
    Header header{};
    if (DecodeHeader(message, header) != FrameStatus::Complete)
        return std::nullopt;
    if (header.type != type || header.length != size)
        return std::nullopt;
    // This rejects trailing bytes as well as short input: DecodeHeader looked only at the header,
    // and a matching header.length says nothing about how many bytes the span holds.
    if (message.size() != kHeaderSize + size)
        return std::nullopt;
    // The sequence is written only after every check has passed, so a rejected message leaves the
    // caller's value unchanged.
    sequence = header.sequence;
    return message.subspan(kHeaderSize);
}

// Status values run without gaps from Ok (0) to Busy (5), so one comparison is enough: 5 is
// accepted, 6 is not.
bool IsKnownStatus(uint32_t value) {
    return value <= static_cast<uint32_t>(Status::Busy);
}

// A status word followed by `rest` bytes; nullopt for an unknown status.
std::optional<Status> StatusOf(ByteSpan payload) {
    // Reads four bytes unchecked; every caller passes a payload that Expect has already sized at
    // four bytes or more.
    const uint32_t value = GetU32(payload.data());
    if (!IsKnownStatus(value))
        return std::nullopt;
    return static_cast<Status>(value);
}

Bytes StatusMessage(MessageType type, uint32_t sequence, Status status) {
    Bytes out = Begin(type, sequence, 4);
    PutU32(out, static_cast<uint32_t>(status));
    return out;
}

Bytes RecordMessage(MessageType type, uint32_t sequence, const DiscoveredDevice& device) {
    // The payload is the struct's object bytes, and RecordOf copies them back the same way, so
    // both ends must share the layout of DiscoveredDevice.
    Bytes out = Begin(type, sequence, sizeof device);
    PutBytes(out, &device, sizeof device);
    return out;
}

std::optional<DiscoveredDevice> RecordOf(ByteSpan message, MessageType type, uint32_t& sequence) {
    const auto payload = Expect(message, type, sizeof(DiscoveredDevice), sequence);
    if (!payload)
        return std::nullopt;
    // memcpy rather than a pointer cast, because the payload bytes carry no alignment guarantee
    // for the struct.
    DiscoveredDevice device;
    std::memcpy(&device, payload->data(), sizeof device);
    return device;
}

}  // namespace

FrameStatus DecodeHeader(ByteSpan bytes, Header& header) {
    // A short span is judged by what it has: a one-byte span that differs from the magic's lowest
    // byte is Bad at once, while a matching 10-byte prefix is Incomplete.
    if (bytes.size() < kHeaderSize) {
        // A prefix that already contradicts the magic is bad without waiting for more.
        for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) {
            if (bytes[i] != static_cast<uint8_t>(kMagic >> (8 * i)))
                return FrameStatus::Bad;
        }
        return FrameStatus::Incomplete;
    }
    const uint8_t* p = bytes.data();
    // Capping the length lets a stream reader reject a corrupt length at once, so it never needs
    // more than kMaxMessage bytes to finish a message.
    if (GetU32(p) != kMagic || GetU16(p + 4) != kVersion)
        return FrameStatus::Bad;
    const uint32_t length = GetU32(p + 12);
    if (length > kMaxPayload)
        return FrameStatus::Bad;
    // The header is filled only on Complete; after Incomplete or Bad the caller's Header keeps
    // whatever it held.
    header.type = static_cast<MessageType>(GetU16(p + 6));
    header.sequence = GetU32(p + 8);
    header.length = length;
    return FrameStatus::Complete;
}

std::optional<ByteSpan> PayloadOf(ByteSpan message, const Header& header) {
    // Unlike Expect, a longer span is accepted and trimmed to header.length, so a stream buffer
    // that already holds the next message can be passed in as it is.
    if (message.size() < kHeaderSize + header.length)
        return std::nullopt;
    return message.subspan(kHeaderSize, header.length);
}

// Only the header is read, so the type returned may be any 16-bit value, not only one of the
// listed enumerators.
std::optional<MessageType> TypeOf(ByteSpan message) {
    Header header{};
    if (DecodeHeader(message, header) != FrameStatus::Complete)
        return std::nullopt;
    return header.type;
}

uint64_t ReplyKey(const DiscoveredDevice& device) {
    // The bytes are copied out first and then hashed, so the key covers every byte of the object's
    // representation.
    Bytes payload;
    payload.reserve(sizeof device);
    PutBytes(payload, &device, sizeof device);
    // These are the standard 64-bit FNV offset basis and prime; the XOR comes before the multiply,
    // which makes this the 1a variant.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const uint8_t byte : payload) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

Bytes EncodeProbe(uint32_t probeId, const ProbePart& part) {
    // A one-part round with no keys goes out with an empty payload, and DecodeProbe turns that
    // back into a default ProbePart, equal to what was sent.
    if (part.parts == 1 && part.known.empty())
        return Begin(MessageType::Probe, probeId, 0);
    // The payload is the 4-byte part header plus 8 bytes per key, each key written low word first;
    // for example, 3 keys give 28 bytes.
    Bytes out = Begin(MessageType::Probe, probeId, kProbePartHeader + 8 * part.known.size());
    PutU16(out, part.part);
    PutU16(out, part.parts);
    for (const uint64_t key : part.known) {
        PutU32(out, static_cast<uint32_t>(key));
        PutU32(out, static_cast<uint32_t>(key >> 32));
    }
    return out;
}

std::vector<Bytes> EncodeProbeRound(uint32_t probeId, std::span<const uint64_t> known) {
    // room is 511 keys per part ((4096 - 4) / 8) times 8 parts, which is 4088; keys past that are
    // dropped from the end.
    const std::size_t room = kKeysPerProbePart * kMaxProbeParts;
    if (known.size() > room)
        known = known.first(room);
    // Ceiling division: 1000 keys give (1000 + 510) / 511 = 2 parts, holding 511 and 489 keys, and
    // the min below trims the last slice; no keys still give one part.
    const std::size_t parts =
        known.empty() ? 1 : (known.size() + kKeysPerProbePart - 1) / kKeysPerProbePart;
    std::vector<Bytes> round;
    for (std::size_t i = 0; i < parts; ++i) {
        ProbePart part;
        part.part = static_cast<uint16_t>(i);
        part.parts = static_cast<uint16_t>(parts);
        const auto slice =
            known.subspan(i * kKeysPerProbePart,
                          std::min(kKeysPerProbePart, known.size() - i * kKeysPerProbePart));
        part.known.assign(slice.begin(), slice.end());
        round.push_back(EncodeProbe(probeId, part));
    }
    return round;
}

Bytes EncodeProbeReply(uint32_t probeId, const DiscoveredDevice& device) {
    return RecordMessage(MessageType::ProbeReply, probeId, device);
}

Bytes EncodeModifyRequest(uint32_t requestId, const DiscoveredDevice& device) {
    return RecordMessage(MessageType::ModifyRequest, requestId, device);
}

Bytes EncodeModifyReply(uint32_t requestId, Status status) {
    return StatusMessage(MessageType::ModifyReply, requestId, status);
}

Bytes EncodeLoginRequest(uint32_t requestId, const Credentials& credentials) {
    // The fixed-width arrays go out whole, 32 + 16 = 48 bytes, including the zero padding after
    // each name.
    Bytes out = Begin(MessageType::LoginRequest, requestId,
                      credentials.user.size() + credentials.password.size());
    PutBytes(out, credentials.user.data(), credentials.user.size());
    PutBytes(out, credentials.password.data(), credentials.password.size());
    return out;
}

Bytes EncodeLoginReply(uint32_t requestId, const LoginReply& reply) {
    Bytes out = Begin(MessageType::LoginReply, requestId, 4 + reply.info.size());
    PutU32(out, static_cast<uint32_t>(reply.status));
    PutBytes(out, reply.info.data(), reply.info.size());
    return out;
}

Bytes EncodeConfigRequest(uint32_t requestId, const ConfigRequest& request) {
    Bytes out = Begin(MessageType::ConfigRequest, requestId, 8);
    PutU32(out, request.command);
    // The signed channel travels as its 32-bit pattern, and DecodeConfigRequest casts it back to
    // int32_t.
    PutU32(out, static_cast<uint32_t>(request.channel));
    return out;
}

Bytes EncodeConfigReply(uint32_t requestId, const ConfigReply& reply) {
    // The block travels only with a successful answer; a failure is the status word alone.
    if (reply.status != Status::Ok)
        return StatusMessage(MessageType::ConfigReply, requestId, reply.status);
    // A success is the status word followed by the whole block, 4 + sizeof block bytes.
    Bytes out = Begin(MessageType::ConfigReply, requestId, 4 + sizeof reply.block);
    PutU32(out, static_cast<uint32_t>(reply.status));
    PutBytes(out, &reply.block, sizeof reply.block);
    return out;
}

Bytes EncodeLogoutRequest(uint32_t requestId) {
    return Begin(MessageType::LogoutRequest, requestId, 0);
}

Bytes EncodeLogoutReply(uint32_t requestId, Status status) {
    return StatusMessage(MessageType::LogoutReply, requestId, status);
}

std::optional<ProbePart> DecodeProbe(ByteSpan message, uint32_t& sequence) {
    Header header{};
    // The header is read first so that the length can pick the layout before Expect checks the
    // exact size.
    if (DecodeHeader(message, header) != FrameStatus::Complete || header.type != MessageType::Probe)
        return std::nullopt;
    if (header.length == 0)
        return Expect(message, MessageType::Probe, 0, sequence) ? std::optional(ProbePart{})
                                                                : std::nullopt;
    // The length must be the part header plus whole keys, 4 + 8n; a 10-byte payload fails here.
    if (header.length < kProbePartHeader || (header.length - kProbePartHeader) % 8 != 0)
        return std::nullopt;
    const auto payload = Expect(message, MessageType::Probe, header.length, sequence);
    if (!payload)
        return std::nullopt;
    ProbePart part;
    part.part = GetU16(payload->data());
    part.parts = GetU16(payload->data() + 2);
    // Parts are 0-based, so part 3 of 3 is rejected, as is a count of 0 or one above
    // kMaxProbeParts.
    if (part.parts == 0 || part.parts > kMaxProbeParts || part.part >= part.parts)
        return std::nullopt;
    for (std::size_t at = kProbePartHeader; at < payload->size(); at += 8) {
        const uint8_t* p = payload->data() + at;
        // Each key is rebuilt low word first, the inverse of EncodeProbe.
        part.known.push_back(GetU32(p) | (static_cast<uint64_t>(GetU32(p + 4)) << 32));
    }
    return part;
}

std::optional<DiscoveredDevice> DecodeProbeReply(ByteSpan message, uint32_t& sequence) {
    return RecordOf(message, MessageType::ProbeReply, sequence);
}

std::optional<DiscoveredDevice> DecodeModifyRequest(ByteSpan message, uint32_t& sequence) {
    return RecordOf(message, MessageType::ModifyRequest, sequence);
}

std::optional<Status> DecodeModifyReply(ByteSpan message, uint32_t& sequence) {
    const auto payload = Expect(message, MessageType::ModifyReply, 4, sequence);
    if (!payload)
        return std::nullopt;
    return StatusOf(*payload);
}

std::optional<Credentials> DecodeLoginRequest(ByteSpan message, uint32_t& sequence) {
    Credentials credentials;
    // The zero-initialised arrays fix the expected size at 48 bytes, whatever the names hold.
    const auto payload = Expect(message, MessageType::LoginRequest,
                                credentials.user.size() + credentials.password.size(), sequence);
    if (!payload)
        return std::nullopt;
    std::memcpy(credentials.user.data(), payload->data(), credentials.user.size());
    std::memcpy(credentials.password.data(), payload->data() + credentials.user.size(),
                credentials.password.size());
    return credentials;
}

std::optional<LoginReply> DecodeLoginReply(ByteSpan message, uint32_t& sequence) {
    LoginReply reply{};
    // The size must be exactly 4 + the info width, and an unknown status word rejects the whole
    // reply.
    const auto payload = Expect(message, MessageType::LoginReply, 4 + reply.info.size(), sequence);
    if (!payload)
        return std::nullopt;
    const auto status = StatusOf(*payload);
    if (!status)
        return std::nullopt;
    reply.status = *status;
    std::memcpy(reply.info.data(), payload->data() + 4, reply.info.size());
    return reply;
}

std::optional<ConfigRequest> DecodeConfigRequest(ByteSpan message, uint32_t& sequence) {
    const auto payload = Expect(message, MessageType::ConfigRequest, 8, sequence);
    if (!payload)
        return std::nullopt;
    return ConfigRequest{GetU32(payload->data()),
                         static_cast<int32_t>(GetU32(payload->data() + 4))};
}

std::optional<ConfigReply> DecodeConfigReply(ByteSpan message, uint32_t& sequence) {
    ConfigReply reply{};
    // A success carries the block; a failure is the status word alone.
    if (const auto payload =
            Expect(message, MessageType::ConfigReply, 4 + sizeof reply.block, sequence)) {
        if (StatusOf(*payload) != Status::Ok)
            return std::nullopt;
        reply.status = Status::Ok;
        std::memcpy(&reply.block, payload->data() + 4, sizeof reply.block);
        return reply;
    }
    // The second shape is exactly 4 bytes, whose status must be known and not Ok, because Ok
    // always carries the block; if the first attempt matched the size but not the status, the
    // sequence has already been written.
    const auto payload = Expect(message, MessageType::ConfigReply, 4, sequence);
    if (!payload)
        return std::nullopt;
    const auto status = StatusOf(*payload);
    if (!status || *status == Status::Ok)
        return std::nullopt;
    reply.status = *status;
    return reply;
}

std::optional<uint32_t> DecodeLogoutRequest(ByteSpan message) {
    // A logout request has no payload, so its sequence is its only content and comes back as the
    // result.
    uint32_t sequence = 0;
    if (!Expect(message, MessageType::LogoutRequest, 0, sequence))
        return std::nullopt;
    return sequence;
}

std::optional<Status> DecodeLogoutReply(ByteSpan message, uint32_t& sequence) {
    const auto payload = Expect(message, MessageType::LogoutReply, 4, sequence);
    if (!payload)
        return std::nullopt;
    return StatusOf(*payload);
}

}  // namespace quorlin::protocol
