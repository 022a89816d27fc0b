/*
 * Checks the binary wire format by encoding messages and decoding them back: device records,
 * login, config and logout exchanges, and status replies. Every decoder reports failure through an
 * empty optional or a false result, and hands the message's sequence number back through its
 * out-parameter. Corrupted frames are built by changing a well-formed probe reply at the header
 * offsets the cases name, and each one must be dropped whole. Probe rounds split a list of known
 * reply keys into numbered parts, and the parts must rejoin to the listed prefix. ReplyKey must
 * tell records apart, and the stream header decoder must say whether it needs more bytes or has a
 * bad frame.
 */
#include "Wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace quorlin::protocol;

namespace {

// The filled fields and the 0xEE reserved bytes are all non-zero, so a decoder that skips or
// zeroes any of them fails the whole-record memcmp.
DiscoveredDevice SampleDevice() {
    DiscoveredDevice device{};
    std::strcpy(device.Eth0.IP, "127.0.0.7");
    std::strcpy(device.SN, "0262000001");
    std::strcpy(device.Model, "IPC-1");
    device.Port.Private = 65535;
    device.Version = 0x00030002;
    for (uint8_t& b : device.reserved2)
        b = 0xEE;  // reserved bytes travel unchanged
    return device;
}

TEST(Wire, RecordsRoundTripByteForByte) {
    const DiscoveredDevice device = SampleDevice();
    uint32_t sequence = 0;
    const auto reply = DecodeProbeReply(EncodeProbeReply(77, device), sequence);
    ASSERT_TRUE(reply);
    EXPECT_EQ(sequence, 77u);
    // memcmp compares every byte of the struct, reserved bytes included, not just the named
    // fields.
    EXPECT_EQ(std::memcmp(&*reply, &device, sizeof device), 0);

    const auto modify = DecodeModifyRequest(EncodeModifyRequest(9, device), sequence);
    ASSERT_TRUE(modify);
    EXPECT_EQ(sequence, 9u);
    EXPECT_EQ(std::memcmp(&*modify, &device, sizeof device), 0);
}

TEST(Wire, RequestsAndRepliesRoundTrip) {
    uint32_t sequence = 0;
    ASSERT_TRUE(DecodeProbe(EncodeProbe(5), sequence));
    EXPECT_EQ(sequence, 5u);
    EXPECT_EQ(DecodeLogoutRequest(EncodeLogoutRequest(6)), 6u);
    // Refused and Ok are sent in different messages, so a decoder that always returns one fixed
    // status fails one of the two checks.
    EXPECT_EQ(DecodeModifyReply(EncodeModifyReply(1, Status::Refused), sequence), Status::Refused);
    EXPECT_EQ(DecodeLogoutReply(EncodeLogoutReply(2, Status::Ok), sequence), Status::Ok);

    Credentials credentials;
    std::strcpy(credentials.user.data(), "admin");
    std::strcpy(credentials.password.data(), "secret");
    const auto login = DecodeLoginRequest(EncodeLoginRequest(3, credentials), sequence);
    ASSERT_TRUE(login);
    EXPECT_STREQ(login->user.data(), "admin");
    EXPECT_STREQ(login->password.data(), "secret");

    const auto config = DecodeConfigRequest(EncodeConfigRequest(4, {533, 0}), sequence);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->command, 533u);
    EXPECT_EQ(config->channel, 0);

    ConfigReply block{Status::Ok, {}};
    std::strcpy(block.block.Entry[9].Name, "SensorModel");
    std::strcpy(block.block.Entry[9].Value, "IMX138");
    const auto got = DecodeConfigReply(EncodeConfigReply(8, block), sequence);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, Status::Ok);
    EXPECT_STREQ(got->block.Entry[9].Value, "IMX138");

    // A non-Ok status must still decode to a reply, so callers can tell a refusal apart from a
    // damaged message.
    const auto refused =
        DecodeConfigReply(EncodeConfigReply(8, {Status::NotLoggedIn, {}}), sequence);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, Status::NotLoggedIn);
}

struct Corruption {
    const char* name;
    std::function<void(Bytes&)> apply;
};

// Going by the case names, byte 0 starts the magic, bytes 4 and 6 hold the version and type, and
// bytes 12 to 14 belong to the length field. Every case also yields a frame whose size disagrees
// with its header, or one too short to hold a header.
const Corruption kCorruptions[] = {
    {"wrong_magic", [](Bytes& m) { m[0] ^= 0xFF; }},
    {"wrong_version", [](Bytes& m) { m[4] = 2; }},
    {"wrong_type", [](Bytes& m) { m[6] = 0x03; }},
    {"length_says_more", [](Bytes& m) { m[12] += 1; }},
    {"length_over_limit",
     [](Bytes& m) {
         m[13] = 0xFF;
         m[14] = 0xFF;
     }},
    {"short_by_one", [](Bytes& m) { m.pop_back(); }},
    {"one_byte_too_many", [](Bytes& m) { m.push_back(0); }},
    {"header_only", [](Bytes& m) { m.resize(kHeaderSize); }},
    {"empty", [](Bytes& m) { m.clear(); }},
};

class RejectedReply : public ::testing::TestWithParam<Corruption> {};

TEST_P(RejectedReply, IsDroppedWhole) {
    Bytes message = EncodeProbeReply(1, SampleDevice());
    GetParam().apply(message);
    uint32_t sequence = 0;
    EXPECT_FALSE(DecodeProbeReply(message, sequence));
}

// The lambda names each generated test after its case, for example
// RejectedReply.IsDroppedWhole/Corruptions.short_by_one.
INSTANTIATE_TEST_SUITE_P(Corruptions, RejectedReply, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Wire, UnknownStatusIsRejected) {
    Bytes message = EncodeModifyReply(1, Status::Ok);
    // The status sits in the first byte after the header, and 0x7F is not one of the Status values
    // these tests use.
    message[kHeaderSize] = 0x7F;
    uint32_t sequence = 0;
    EXPECT_FALSE(DecodeModifyReply(message, sequence));
}

TEST(Wire, ProbeRoundSplitsItsKnownAnswersIntoParts) {
    struct Case {
        std::size_t known;
        std::size_t parts;
        std::size_t listed;  // keys carried in all
    };
    const std::size_t perPart = kKeysPerProbePart;
    // The cases cover the edges. With perPart keys, 0 keys still give one part, perPart+1 gives 2
    // parts, and any count beyond perPart*kMaxProbeParts stays at kMaxProbeParts parts. Only the
    // first perPart*kMaxProbeParts keys are listed in that last case.
    const Case cases[] = {
        {0, 1, 0},
        {1, 1, 1},
        {perPart, 1, perPart},
        {perPart + 1, 2, perPart + 1},
        {perPart * kMaxProbeParts, kMaxProbeParts, perPart * kMaxProbeParts},
        {perPart * kMaxProbeParts + 5, kMaxProbeParts,
         perPart * kMaxProbeParts},  // the rest left out
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> known(c.known);
        for (std::size_t i = 0; i < known.size(); ++i)
            known[i] = 0x0102030405060708ull * (i + 1);
        const auto round = EncodeProbeRound(99, known);
        ASSERT_EQ(round.size(), c.parts) << c.known;
        std::vector<uint64_t> listed;
        for (std::size_t i = 0; i < round.size(); ++i) {
            EXPECT_LE(round[i].size(), kMaxMessage);
            uint32_t sequence = 0;
            const auto part = DecodeProbe(round[i], sequence);
            ASSERT_TRUE(part) << c.known << " part " << i;
            EXPECT_EQ(sequence, 99u);
            EXPECT_EQ(part->part, i);
            EXPECT_EQ(part->parts, c.parts);
            listed.insert(listed.end(), part->known.begin(), part->known.end());
        }
        // The parts are read in index order and their keys are concatenated, so the split must
        // keep the caller's key order.
        EXPECT_EQ(listed, std::vector<uint64_t>(known.begin(), known.begin() + c.listed));
    }
    // A round that lists nobody is the bare probe of old.
    EXPECT_EQ(EncodeProbeRound(7, {}).front(), EncodeProbe(7));
    EXPECT_EQ(EncodeProbe(7).size(), kHeaderSize);
}

TEST(Wire, MalformedProbePartsAreRejected) {
    const Bytes good = EncodeProbe(3, ProbePart{1, 2, {42, 43}});
    // Keeps good's header and swaps in the payload, writing its size into byte 12. These payloads
    // are all under 256 bytes, so that single byte is enough.
    const auto withPayload = [&](std::initializer_list<uint8_t> payload) {
        Bytes message = good;
        message.resize(kHeaderSize);
        message[12] = static_cast<uint8_t>(payload.size());
        for (const uint8_t byte : payload)
            message.push_back(byte);
        return message;
    };
    struct Case {
        const char* name;
        Bytes message;
    };
    // From these cases, the part header is four bytes: the part index in byte 0 and the part count
    // in byte 2, followed by 8-byte keys. A count of 0, an index equal to the count, or a count
    // above kMaxProbeParts is rejected.
    const Case cases[] = {
        {"part header cut short", withPayload({0, 0, 1})},
        {"key cut short", withPayload({0, 0, 1, 0, 1, 2, 3})},
        {"no parts", withPayload({0, 0, 0, 0})},
        {"part past the last", withPayload({2, 0, 2, 0})},
        {"too many parts", withPayload({0, 0, kMaxProbeParts + 1, 0})},
        {"length says more",
         [&] {
             Bytes m = good;
             m.pop_back();
             return m;
         }()},
    };
    uint32_t sequence = 0;
    const auto decoded = DecodeProbe(good, sequence);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->known, (std::vector<uint64_t>{42, 43}));
    for (const Case& c : cases)
        EXPECT_FALSE(DecodeProbe(c.message, sequence)) << c.name;
}

// The key covers the whole record. Equal contents give equal keys, while a changed address or even
// one changed reserved byte gives a different key.
TEST(Wire, ReplyKeyNamesTheWholeRecord) {
    const DiscoveredDevice device = SampleDevice();
    DiscoveredDevice moved = device;
    std::strcpy(moved.Eth0.IP, "127.0.0.8");
    DiscoveredDevice reserved = device;
    reserved.reserved2[0] = 0;
    EXPECT_EQ(ReplyKey(device), ReplyKey(SampleDevice()));
    EXPECT_NE(ReplyKey(device), ReplyKey(moved));
    EXPECT_NE(ReplyKey(device), ReplyKey(reserved));
}

TEST(Wire, StreamHeaderNeedsMoreOrIsBad) {
    const Bytes message = EncodeLogoutRequest(1);
    Header header{};
    // Seven bytes are too few for a header, so the decoder asks for more instead of failing.
    EXPECT_EQ(DecodeHeader(ByteSpan(message).first(7), header), FrameStatus::Incomplete);
    EXPECT_EQ(DecodeHeader(message, header), FrameStatus::Complete);
    const uint8_t junk[] = {'G', 'E', 'T'};
    // Only three bytes are given, fewer than the seven that gave Incomplete, yet the result is
    // Bad. Bytes that cannot start a header are refused without waiting for the rest.
    EXPECT_EQ(DecodeHeader(junk, header), FrameStatus::Bad);
}

}  // namespace
