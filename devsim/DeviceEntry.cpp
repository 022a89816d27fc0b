/*
 * Maps the three device enums to the names fleet files use, and back. Each table pairs every
 * enumerator of its enum once with its text. Two small templates search a table linearly: NameIn
 * returns the text or a fallback, and ValueIn returns the enumerator whose text matches exactly,
 * case included, or nullopt. Each public function is one of those lookups on one table.
 */
#include "DeviceEntry.h"

#include <array>
#include <utility>

namespace quorlin::devsim {
namespace {

// Each array's size equals its enum's count of enumerators (11, 5 and 2). An enumerator added
// without a row gets the fallback name and cannot be read back from a fleet file.
constexpr std::array<std::pair<Malformation, std::string_view>, 11> kMalformations{{
    {Malformation::None, "none"},
    {Malformation::Short, "short"},
    {Malformation::Long, "long"},
    {Malformation::Truncated, "truncated"},
    {Malformation::Magic, "magic"},
    {Malformation::Version, "version"},
    {Malformation::Type, "type"},
    {Malformation::Sequence, "sequence"},
    {Malformation::Status, "status"},
    {Malformation::Garbage, "garbage"},
    {Malformation::Empty, "empty"},
}};

constexpr std::array<std::pair<ReplyKind, std::string_view>, 5> kReplyKinds{{
    {ReplyKind::Probe, "Probe"},
    {ReplyKind::Modify, "Modify"},
    {ReplyKind::Login, "Login"},
    {ReplyKind::Config, "Config"},
    {ReplyKind::Logout, "Logout"},
}};

constexpr std::array<std::pair<DeviceProtocol, std::string_view>, 2> kProtocols{{
    {DeviceProtocol::Quorlin, "quorlin"},
    {DeviceProtocol::Onvif, "onvif"},
}};

// The name of `value` in `table`, or `fallback` for a value the table does not hold.
template <typename Enum, std::size_t N>
std::string_view NameIn(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value,
                        std::string_view fallback) {
    for (const auto& [entry, name] : table) {
        if (entry == value)
            return name;
    }
    // Reached only for a value with no row, such as one cast from an out-of-range integer.
    return fallback;
}

// The value named `name` in `table`, compared exactly.
template <typename Enum, std::size_t N>
std::optional<Enum> ValueIn(const std::array<std::pair<Enum, std::string_view>, N>& table,
                            std::string_view name) {
    for (const auto& [value, text] : table) {
        // The comparison is case-sensitive: "Probe" yields ReplyKind::Probe, but "probe" yields
        // nullopt.
        if (text == name)
            return value;
    }
    return std::nullopt;
}

}  // namespace

std::string_view MalformationName(Malformation kind) {
    // Each fallback is the name of the default that Behaviour and DeviceEntry start from: None,
    // Probe and quorlin.
    return NameIn(kMalformations, kind, "none");
}

std::optional<Malformation> MalformationFromName(std::string_view name) {
    return ValueIn(kMalformations, name);
}

std::string_view ReplyKindName(ReplyKind kind) {
    return NameIn(kReplyKinds, kind, "Probe");
}

std::optional<ReplyKind> ReplyKindFromName(std::string_view name) {
    return ValueIn(kReplyKinds, name);
}

std::string_view ProtocolName(DeviceProtocol protocol) {
    return NameIn(kProtocols, protocol, "quorlin");
}

std::optional<DeviceProtocol> ProtocolFromName(std::string_view name) {
    return ValueIn(kProtocols, name);
}

}  // namespace quorlin::devsim
