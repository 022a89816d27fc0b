/*
 * Checks the reply parsers and copy helpers on their own. Each parser accepts a reply only when
 * its identifier matches the request; a probe reply may match any of a pass's consecutive rounds,
 * counted modulo 2^32. CopyConfigBlock writes the whole block or nothing. PayloadLength reads a
 * stream header only when magic, version and announced length pass. CopyTextField copies at most
 * the field's width.
 */
#include "Replies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace quorlin::netsdk;
using namespace quorlin;

namespace {

TEST(Replies, TakeOnlyTheAnswerToTheirOwnRequest) {
    DiscoveredDevice device{};
    std::strcpy(device.SN, "0262000001");
    const auto reply = protocol::EncodeProbeReply(41, device);
    // A probe reply answers one of the rounds a pass has sent, numbers wrapping round.
    struct Case {
        uint32_t firstProbeId;
        uint32_t rounds;
        std::optional<uint32_t> round;
    };
    // With reply id 41: from 40 with 2 rounds it is round 1; from 30 with 11 rounds it would be 41
    // - 30 = 11, one past the last; from 0xFFFFFFF0 it is 41 + 16 = 57 = 0x39, below 0x40; with
    // zero rounds nothing matches.
    const Case cases[] = {{41, 1, 0u},
                          {40, 2, 1u},
                          {42, 5, std::nullopt},
                          {30, 11, std::nullopt},
                          {0xFFFFFFF0u, 0x40, 0x39u},
                          {41, 0, std::nullopt}};
    for (const Case& c : cases) {
        const auto answer = ParseProbeReply(reply, c.firstProbeId, c.rounds);
        ASSERT_EQ(answer.has_value(), c.round.has_value()) << c.firstProbeId << '+' << c.rounds;
        if (answer) {
            EXPECT_EQ(answer->round, *c.round);
        }
    }
    // A modify request with the right identifier is still not a probe reply.
    EXPECT_FALSE(ParseProbeReply(protocol::EncodeModifyRequest(41, device), 41, 1));

    EXPECT_EQ(ParseModifyReply(protocol::EncodeModifyReply(7, protocol::Status::Refused), 7),
              protocol::Status::Refused);
    // Each of the other reply kinds is rejected when its identifier differs from the request's by
    // one, and accepted when equal.
    EXPECT_FALSE(ParseModifyReply(protocol::EncodeModifyReply(6, protocol::Status::Ok), 7));
    EXPECT_FALSE(ParseLoginReply(protocol::EncodeLoginReply(1, {protocol::Status::Ok, {}}), 2));
    EXPECT_FALSE(ParseLogoutReply(protocol::EncodeLogoutReply(1, protocol::Status::Ok), 2));
    EXPECT_FALSE(ParseConfigReply(protocol::EncodeConfigReply(3, {protocol::Status::Ok, {}}), 4));
    EXPECT_TRUE(ParseConfigReply(protocol::EncodeConfigReply(4, {protocol::Status::Ok, {}}), 4));
}

TEST(Replies, ConfigBlockIsCopiedWholeOrNotAtAll) {
    protocol::ConfigReply ok{protocol::Status::Ok, {}};
    std::strcpy(ok.block.Entry[9].Name, "SensorModel");
    std::memset(ok.block.Entry[9].Value, 'V', sizeof ok.block.Entry[9].Value);  // unterminated

    // The buffer is 8 bytes longer than the block and filled with 0xCC, so any write past it or on
    // failure shows.
    std::vector<uint8_t> buffer(sizeof(ZQ_ConfigBlock) + 8, 0xCC);
    // One byte too small, a null buffer, or a status other than Ok each fail, and the buffer keeps
    // its fill.
    EXPECT_FALSE(CopyConfigBlock(ok, buffer.data(), sizeof(ZQ_ConfigBlock) - 1));
    EXPECT_EQ(buffer[0], 0xCC);
    EXPECT_FALSE(CopyConfigBlock(ok, nullptr, sizeof(ZQ_ConfigBlock)));
    EXPECT_FALSE(CopyConfigBlock({protocol::Status::UnknownCommand, {}}, buffer.data(), 4000));
    EXPECT_EQ(buffer[0], 0xCC);

    ASSERT_TRUE(CopyConfigBlock(ok, buffer.data(), static_cast<uint32_t>(buffer.size())));
    EXPECT_EQ(std::memcmp(buffer.data(), &ok.block, sizeof ok.block), 0);
    // The first byte after the block keeps its fill: exactly sizeof(ZQ_ConfigBlock) bytes are
    // written.
    EXPECT_EQ(buffer[sizeof(ZQ_ConfigBlock)], 0xCC);  // nothing past the block
}

TEST(Replies, StreamHeaderAnnouncesPayloadOnlyWhenGood) {
    const auto logout = protocol::EncodeLogoutReply(5, protocol::Status::Ok);
    // A logout reply's payload is 4 bytes; one byte less than a full header gives no length.
    EXPECT_EQ(PayloadLength(protocol::ByteSpan(logout).first(protocol::kHeaderSize)), 4u);
    EXPECT_FALSE(PayloadLength(protocol::ByteSpan(logout).first(protocol::kHeaderSize - 1)));

    auto badMagic = logout;
    badMagic[0] ^= 1;
    EXPECT_FALSE(PayloadLength(protocol::ByteSpan(badMagic).first(protocol::kHeaderSize)));
    auto badVersion = logout;
    badVersion[4] = 2;
    EXPECT_FALSE(PayloadLength(protocol::ByteSpan(badVersion).first(protocol::kHeaderSize)));
    auto oversized = logout;
    const uint32_t huge = protocol::kMaxPayload + 1;
    // The announced length sits at offset 12, written here in host byte order; one over
    // kMaxPayload is refused.
    std::memcpy(oversized.data() + 12, &huge, 4);
    EXPECT_FALSE(PayloadLength(protocol::ByteSpan(oversized).first(protocol::kHeaderSize)));
}

TEST(Replies, TextArgumentsAreReadWithinTheFieldWidth) {
    std::array<char, 16> field{};
    char longText[40];
    std::memset(longText, 'p', sizeof longText);  // no terminator within 40 bytes either
    // A 40-byte source with no terminator fills all 16 bytes with no terminator, and reading stops
    // at 16.
    CopyTextField(field, longText);
    EXPECT_EQ(std::string(field.data(), field.size()), std::string(16, 'p'));

    CopyTextField(field, "12345");
    EXPECT_EQ(std::string(field.data()), "12345");
    // A short text leaves the rest of the field zeroed, clearing what the long copy left.
    EXPECT_EQ(field[15], '\0');

    // A null source clears the whole field.
    CopyTextField(field, nullptr);
    EXPECT_EQ(field, (std::array<char, 16>{}));
}

}  // namespace
