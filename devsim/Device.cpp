/*
 * Plays one device from its record and behaviour. The counters m_logins, m_configReads and
 * m_modifies make the first calls of each kind fail as the behaviour asks. After them, Login
 * checks the record's credentials, Config serves Block, and Modify validates and applies a new
 * address. Answers caches the probe replies, and Decide empties that cache whenever it rewrites
 * the record, so the next probe is answered from the new one. Modify keeps the outcomes of recent
 * request ids, so a resent request gets its first answer again and changes nothing.
 */
#include "Device.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "DeviceAddressRules.h"
#include "DeviceRecord.h"
#include "Ipv4.h"

namespace quorlin::devsim {
namespace {

// The 65th distinct id pushes out the oldest, so a resend of that one is decided afresh.
constexpr std::size_t kRememberedRequests = 64;

// Credentials compared as the fields they are, each within its width.
template <std::size_t N, std::size_t M>
bool SameText(const std::array<char, N>& given, const char (&stored)[M]) {
    // The given field may fill its width with no terminator, so strnlen stops at N.
    const std::string_view a(given.data(), ::strnlen(given.data(), N));
    return a == FieldText(stored);
}

void Put(ZQ_ConfigEntry& entry, std::string_view name, std::string_view value) {
    SetFieldText(entry.Name, name);
    // When the value fills the field, the whole width is copied with no terminator. Shorter values
    // rely on the entry being zeroed beforehand, as Block's entries are.
    const std::size_t length =
        value.size() < sizeof entry.Value ? value.size() : sizeof entry.Value;
    std::memcpy(entry.Value, value.data(), length);
}

// The i-th of a flood: the device's record under a serial number and MAC of its own.
DiscoveredDevice FloodRecord(const DiscoveredDevice& base, int index) {
    DiscoveredDevice record = base;
    char suffix[16];
    // Index 42 gives '-00042'; the serial is cut so that serial and suffix fit the SN field with
    // its terminator.
    std::snprintf(suffix, sizeof suffix, "-%05d", index);
    std::string serial(FieldText(base.SN).substr(0, sizeof record.SN - 1 - std::strlen(suffix)));
    SetFieldText(record.SN, serial + suffix);
    // The index's two low bytes are XORed into the MAC's last two. Index 300 (0x012C) flips 0x01
    // in MAC[4] and 0x2C in MAC[5]; index 0 keeps the base MAC, and indexes 65536 apart share one.
    record.Eth0.MAC[4] ^= static_cast<uint8_t>(index >> 8);
    record.Eth0.MAC[5] ^= static_cast<uint8_t>(index);
    return record;
}

}  // namespace

uint32_t Device::Address() const {
    // An IP field that does not parse gives 0.
    return ParseIpv4(FieldText(m_record.Eth0.IP), Ipv4Digits::UpToThree).value_or(0);
}

bool Device::IsNamedBy(const DiscoveredDevice& request) const {
    return FieldText(request.SN) == FieldText(m_record.SN) &&
           std::memcmp(request.Eth0.MAC, m_record.Eth0.MAC, sizeof m_record.Eth0.MAC) == 0;
}

const std::vector<ReplyRecord>& Device::Answers() const {
    // The cache is mutable so that a const call can fill it; the returned reference stays valid
    // until a later Decide clears it.
    if (!m_answers.empty())
        return m_answers;
    const auto add = [&](const DiscoveredDevice& record) {
        m_answers.push_back({record, protocol::ReplyKey(record)});
    };
    if (m_behaviour.flood > 0) {
        m_answers.reserve(static_cast<std::size_t>(m_behaviour.flood));
        for (int i = 0; i < m_behaviour.flood; ++i)
            add(FloodRecord(m_record, i));
    } else {
        add(m_record);
    }
    return m_answers;
}

LoginOutcome Device::Login(const protocol::Credentials& credentials) {
    // The counter advances on every call. With loginFailures 2, the first two logins are refused
    // as forced whatever they carry, and the third is the first one checked.
    if (m_logins++ < m_behaviour.loginFailures)
        return {protocol::Status::BadCredentials, true};
    const bool good = SameText(credentials.user, m_record.User.U) &&
                      SameText(credentials.password, m_record.User.P);
    return {good ? protocol::Status::Ok : protocol::Status::BadCredentials, false};
}

ConfigOutcome Device::Config(const protocol::ConfigRequest& request) {
    ConfigOutcome outcome{};
    // This check comes before the counter, so unknown commands never use up configFails.
    if (request.command != ZQ_NET_DVR_GET_PARAMETERS) {
        outcome.reply.status = protocol::Status::UnknownCommand;
        outcome.reason = "unknown command";
        return outcome;
    }
    if (m_configReads++ < m_behaviour.configFails) {
        outcome.reply.status = protocol::Status::Busy;
        outcome.reason = "ConfigFails";
        return outcome;
    }
    outcome.reply.status = protocol::Status::Ok;
    outcome.reply.block = Block();
    return outcome;
}

ZQ_ConfigBlock Device::Block() const {
    // Parameters a camera of this kind plausibly reports beside its sensor.
    ZQ_ConfigBlock block{};
    const std::string model(FieldText(m_record.Model));
    const std::string serial(FieldText(m_record.SN));
    const std::string version = VersionText(m_record);
    // If ZQ_CONFIG_ENTRY_COUNT exceeds the ten pairs listed, the remaining elements are empty
    // views.
    const std::pair<std::string_view, std::string_view> others[ZQ_CONFIG_ENTRY_COUNT] = {
        {"DeviceName", model},     {"SerialNumber", serial},   {"FirmwareVersion", version},
        {"VideoStandard", "PAL"},  {"Resolution", "1280x720"}, {"FrameRate", "25"},
        {"BitRate", "2048"},       {"Encoding", "H.264"},      {"AudioEnabled", "0"},
        {"TimeZone", "UTC+00:00"},
    };
    for (int i = 0; i < ZQ_CONFIG_ENTRY_COUNT; ++i) {
        Put(block.Entry[i], others[i].first, others[i].second);
    }
    if (m_behaviour.sensor) {
        ZQ_ConfigEntry& entry = block.Entry[m_behaviour.sensorEntry];
        // The entry is zeroed first because Put overwrites only the value's own bytes, which would
        // leave the tail of the earlier value behind.
        entry = ZQ_ConfigEntry{};
        Put(entry, "SensorModel", *m_behaviour.sensor);
    }
    return block;
}

ModifyOutcome Device::Modify(uint32_t requestId, const DiscoveredDevice& request,
                             bool allowAnyAddress, const Mover& move) {
    for (const auto& [id, outcome] : m_answered) {
        if (id == requestId) {
            // The first answer is given again, refusal or not. moved is cleared so the caller does
            // not move the listener a second time, and no counter advances.
            ModifyOutcome again = outcome;
            again.repeated = true;
            again.moved = false;
            return again;
        }
    }
    ModifyOutcome outcome = Decide(request, allowAnyAddress, move);
    m_answered.emplace_back(requestId, outcome);
    if (m_answered.size() > kRememberedRequests)
        m_answered.pop_front();
    return outcome;
}

ModifyOutcome Device::Decide(const DiscoveredDevice& request, bool allowAnyAddress,
                             const Mover& move) {
    // The forced refusals come before the credential check, so any modify uses them up, even one
    // with the wrong user.
    if (m_modifies++ < m_behaviour.modifyFails)
        return {protocol::Status::Refused, "ModifyFails"};
    // Anyone on the network can send a modify; only the device's owner may have it applied.
    if (FieldText(request.User.U) != FieldText(m_record.User.U) ||
        FieldText(request.User.P) != FieldText(m_record.User.P)) {
        return {protocol::Status::Refused, "wrong user or password"};
    }
    const auto ip = ParseIpv4(FieldText(request.Eth0.IP), Ipv4Digits::UpToThree);
    if (!ip)
        return {protocol::Status::Refused, "IP is not an IPv4 address"};
    const auto mask = ParseIpv4(FieldText(request.Eth0.Mask), Ipv4Digits::UpToThree);
    if (!mask)
        return {protocol::Status::Refused, "Mask is not an IPv4 address"};
    if (!ParseIpv4(FieldText(request.Eth0.GW), Ipv4Digits::UpToThree)) {
        return {protocol::Status::Refused, "GW is not an IPv4 address"};
    }
    if (!IsLoopback(*ip) && !allowAnyAddress) {
        return {protocol::Status::Refused, "address outside 127.0.0.0/8"};
    }
    ModifyOutcome outcome{protocol::Status::Ok, ""};
    // Masks are compared as parsed numbers, not as text. Address() still reads the old record
    // here, so moved is true only for a new IP: a netmask-only change calls move but reports no
    // move.
    if (*ip != Address() ||
        *mask != ParseIpv4(FieldText(m_record.Eth0.Mask), Ipv4Digits::UpToThree)) {
        // When move refuses, the record and the cached answers stay as they were.
        if (const auto problem = move(*ip, *mask))
            return {protocol::Status::Refused, *problem};
        outcome.moved = *ip != Address();
    }
    m_answers.clear();
    // The IP is stored as Ipv4Text writes it, while the Mask and GW keep the request's own
    // spelling.
    SetFieldText(m_record.Eth0.IP, Ipv4Text(*ip));
    SetFieldText(m_record.Eth0.Mask, FieldText(request.Eth0.Mask));
    SetFieldText(m_record.Eth0.GW, FieldText(request.Eth0.GW));
    return outcome;
}

}  // namespace quorlin::devsim
