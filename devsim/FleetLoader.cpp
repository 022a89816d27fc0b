/*
 * Turns a fleet document into a list of DeviceEntry values, or into one error message that says
 * where it went wrong. LoadFleetFile reads the file, and LoadFleetText bounds-checks the text and
 * has TinyXML parse it. LoadDocument then walks the root's children: ParseDevice and ParseGenerate
 * fill entries through ParseDeviceChildren, ParseInterface and ParseBehaviour, and Check finally
 * compares the whole list. A single Problems object is passed through every step and keeps only
 * the first error; loops stop once it holds one, and any error empties the device list. Defaults
 * fill only what the Given flags show was not written.
 */
#include "FleetLoader.h"

#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "BoundedXml.h"
#include "DeviceAddressRules.h"
#include "DeviceRecord.h"
#include "DeviceServiceAnswers.h"
#include "Ipv4.h"

namespace quorlin::devsim {
namespace {

// A fleet file is parsed only within these limits, and refused beyond them. A fleet of a few
// thousand devices written out one by one fits in 1 MiB, four levels down, with at most six
// attributes on an element; Generate makes larger ones. Within them TinyXML parses any text in
// about 50 ms (bench/bench_xml_loads).
constexpr XmlLimits kFleetLimits{
    .maxBytes = 1 << 20, .maxDepth = 64, .maxAttributes = 64, .maxItems = 32768};

// Collects the first error with the place it was found.
class Problems {
public:
    bool Any() const { return !m_text.empty(); }
    const std::string& Text() const { return m_text; }
    // Later errors are dropped, so the message always points at the first place that went wrong,
    // and callers may stop as soon as Any() is true.
    void Add(const std::string& where, const std::string& what) {
        if (m_text.empty())
            m_text = where + ": " + what;
    }

private:
    std::string m_text;
};

std::string Where(const TiXmlElement& element, const std::string& context) {
    return context + " (line " + std::to_string(element.Row()) + ")";
}

// from_chars takes an optional leading minus but no plus sign or spaces. The ptr check refuses
// trailing text such as "12x", and ec refuses a value beyond long long. On any failure `value` is
// left untouched.
bool ParseNumber(std::string_view text, long long low, long long high, long long& value) {
    long long parsed = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    if (text.empty() || ec != std::errc() || ptr != end || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

// A text that fits its field; a text of exactly the field's width fills it with no
// terminator, which lets a fleet exercise readers that must stay within a field.
template <std::size_t N>
bool PutText(char (&field)[N], std::string_view text) {
    // A text longer than the field is refused and leaves the field as it was. The memset clears
    // whatever a default or an earlier attribute left there, so a shorter text ends zero-padded.
    if (text.size() > N)
        return false;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size());
    return true;
}

// The attributes of an element by name, each marked as used when taken, so that a misspelt
// attribute is reported rather than silently ignored.
class Attributes {
public:
    // All attributes are read up front into a sorted map, so Finish reports the alphabetically
    // first name that was not used.
    Attributes(const TiXmlElement& element, std::string where, Problems& problems)
        : m_where(std::move(where)), m_problems(problems) {
        for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
            m_values.emplace(a->Name(), a->Value());
        }
    }

    // Text and Number also come through here, so a name taken twice (as ParseInterface does to
    // record presence) is still marked used and yields the same value.
    const std::string* Take(const std::string& name) {
        const auto it = m_values.find(name);
        if (it == m_values.end())
            return nullptr;
        m_used.insert(name);
        return &it->second;
    }

    template <std::size_t N>
    void Text(const std::string& name, char (&field)[N]) {
        // A missing attribute leaves the field unchanged; only an over-long one is an error.
        if (const auto* value = Take(name); value && !PutText(field, *value)) {
            Fail(name, "longer than " + std::to_string(N) + " bytes");
        }
    }

    template <typename T>
    void Number(const std::string& name, long long low, long long high, T& field) {
        const auto* value = Take(name);
        if (!value)
            return;
        long long parsed = 0;
        if (!ParseNumber(*value, low, high, parsed)) {
            Fail(name, "'" + *value + "' is not a number from " + std::to_string(low) + " to " +
                           std::to_string(high));
            return;
        }
        // The cast does not check the range, so callers pass low and high bounds that fit T, such
        // as 0..65535 for ports.
        field = static_cast<T>(parsed);
    }

    void Fail(const std::string& name, const std::string& what) {
        m_problems.Add(m_where, "attribute " + name + ": " + what);
    }

    // Reports the first attribute nobody took.
    void Finish() {
        for (const auto& [name, value] : m_values) {
            if (!m_used.count(name)) {
                m_problems.Add(m_where, "unknown attribute " + name);
                return;
            }
        }
    }

private:
    std::string m_where;
    Problems& m_problems;
    std::map<std::string, std::string> m_values;
    std::set<std::string> m_used;
};

// What a device element said explicitly, so that defaults fill only the rest.
struct Given {
    // These record presence only: an attribute written empty still counts as given, so
    // ApplyDefaults leaves that field alone.
    bool ip = false, mask = false, gw = false, dns1 = false, dns2 = false, mac = false;
    bool sn = false, model = false;
    bool user = false, password = false, port = false;
};

void ParseInterface(const TiXmlElement& element, const std::string& where, NetInterface& itf,
                    Given* given, Problems& problems) {
    Attributes attributes(element, where, problems);
    // Only Eth0 passes `given`; Wifi and G3 pass null and get no defaults. Presence is recorded
    // before the values are stored, and the Text calls below take the same names again.
    if (given) {
        given->ip = attributes.Take("IP") != nullptr;
        given->mask = attributes.Take("Mask") != nullptr;
        given->gw = attributes.Take("GW") != nullptr;
        given->dns1 = attributes.Take("DNS1") != nullptr;
        given->dns2 = attributes.Take("DNS2") != nullptr;
        given->mac = attributes.Take("MAC") != nullptr;
    }
    attributes.Text("IP", itf.IP);
    attributes.Text("Mask", itf.Mask);
    attributes.Text("GW", itf.GW);
    attributes.Text("DNS1", itf.DNS1);
    attributes.Text("DNS2", itf.DNS2);
    // An empty MAC counts as given above but changes nothing here, so the field keeps what it held
    // and no MAC is derived for it.
    if (const auto* mac = attributes.Take("MAC"); mac && !mac->empty()) {
        if (const auto parsed = ParseMac(*mac, MacSeparators::Colon))
            std::copy(parsed->begin(), parsed->end(), itf.MAC);
        else
            attributes.Fail("MAC", "'" + *mac + "' is not six hexadecimal pairs joined by colons");
    }
    attributes.Finish();
}

// These names belong to ONVIF devices only. ParseBehaviour requires each given name to be in this
// list exactly when the device is ONVIF, so every other setting is for quorlin devices only.
bool IsOnvifSetting(const std::string& name) {
    return name == "ServiceSilent" || name == "RepeatedNonces" || name == "RebootNeeded" ||
           name == "LooseNamespaces" || name == "RebootMs" || name == "IPv6" || name == "Faults";
}

// "GetDNS, GetNetworkInterfaces": operations the device answers, each named once; empty for
// none.
void ParseFaults(const std::string& text, const std::string& where,
                 std::vector<std::string>& faults, Problems& problems) {
    // Blank text means no faulted operations; the caller has already cleared the list.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return;
    std::size_t start = 0;
    // Using <= together with clamping comma to the size lets the piece after the last comma be
    // read; start then becomes size + 1, which ends the loop. "GetDNS, GetNetworkInterfaces" gives
    // "GetDNS" and, once trimmed, "GetNetworkInterfaces". A trailing comma gives an empty piece,
    // which is checked like any other name.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string name = text.substr(start, comma - start);
        name.erase(0, name.find_first_not_of(" \t\r\n"));
        name.erase(name.find_last_not_of(" \t\r\n") + 1);
        if (!onvif::IsAnsweredOperation(name))
            problems.Add(where, "Faults: '" + name + "' is not an operation the device answers");
        else if (std::find(faults.begin(), faults.end(), name) != faults.end())
            problems.Add(where, "Faults: '" + name + "' is named twice");
        else
            faults.push_back(name);
        start = comma + 1;
    }
}

// A behaviour setting given as an attribute or as a child element's text. A setting of the
// other protocol is an error, so that a fleet never seems to ask for what a device cannot do.
void ParseBehaviour(const TiXmlElement& element, const std::string& where, DeviceProtocol protocol,
                    Behaviour& behaviour, Problems& problems) {
    // Attributes and child elements go into one map. A child element overrides an attribute of the
    // same name, and an element without text counts as an empty value.
    std::map<std::string, std::string> values;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        values[a->Name()] = a->Value();
    }
    for (const TiXmlElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        values[child->Value()] = child->GetText() ? child->GetText() : "";
    }
    // The names are copied before the parsers below erase what they consume, so the protocol check
    // at the end still sees every setting.
    std::vector<std::string> given;
    for (const auto& entry : values)
        given.push_back(entry.first);
    // Each recognised setting is erased once handled, so whatever remains in `values` afterwards
    // is unknown.
    auto number = [&](const char* name, int low, int high, int& field) {
        const auto it = values.find(name);
        if (it == values.end())
            return;
        long long parsed = 0;
        if (!ParseNumber(it->second, low, high, parsed)) {
            problems.Add(where, std::string(name) + ": '" + it->second + "' is not a number from " +
                                    std::to_string(low) + " to " + std::to_string(high));
        }
        field = static_cast<int>(parsed);
        values.erase(it);
    };
    if (const auto it = values.find("Sensor"); it != values.end()) {
        // The limit is the width of a configuration entry's Value field.
        if (it->second.size() > sizeof(ZQ_ConfigEntry::Value)) {
            problems.Add(where, "Sensor: longer than 256 bytes");
        }
        behaviour.sensor = it->second;
        values.erase(it);
    }
    number("SensorEntry", 0, ZQ_CONFIG_ENTRY_COUNT - 1, behaviour.sensorEntry);
    number("LoginFailures", 0, kMaxCount, behaviour.loginFailures);
    number("ConfigFails", 0, kMaxCount, behaviour.configFails);
    number("ModifyFails", 0, kMaxCount, behaviour.modifyFails);
    number("ReplyDelayMs", 0, kMaxReplyDelayMs, behaviour.replyDelayMs);
    number("Duplicates", 1, kMaxDuplicates, behaviour.duplicates);
    number("Flood", 0, kMaxFlood, behaviour.flood);
    // A name out of one of the simulator's tables; `what` is what an unknown name fails to be.
    auto named = [&](const char* name, const char* what, auto fromName, auto fallback,
                     auto& field) {
        const auto it = values.find(name);
        if (it == values.end())
            return;
        const auto value = fromName(it->second);
        if (!value)
            problems.Add(where, std::string(name) + ": unknown " + what + " '" + it->second + "'");
        field = value.value_or(fallback);
        values.erase(it);
    };
    named("Malformed", "kind", MalformationFromName, Malformation::None, behaviour.malformed);
    named("MalformedReply", "reply", ReplyKindFromName, ReplyKind::Probe, behaviour.malformedReply);
    // The booleans are read through int temporaries because the number helper takes an int, with 0
    // and 1 as the only values accepted.
    int serviceSilent = behaviour.serviceSilent;
    int repeatedNonces = behaviour.acceptRepeatedNonce;
    int rebootNeeded = behaviour.rebootNeeded;
    number("ServiceSilent", 0, 1, serviceSilent);
    number("RepeatedNonces", 0, 1, repeatedNonces);
    number("RebootNeeded", 0, 1, rebootNeeded);
    int looseNamespaces = behaviour.looseNamespaces;
    number("LooseNamespaces", 0, 1, looseNamespaces);
    behaviour.looseNamespaces = looseNamespaces != 0;
    number("RebootMs", 0, kMaxRebootMs, behaviour.rebootMs);
    behaviour.serviceSilent = serviceSilent != 0;
    behaviour.acceptRepeatedNonce = repeatedNonces != 0;
    behaviour.rebootNeeded = rebootNeeded != 0;
    // Only "on" and "off" are accepted. Any other text is reported and, since it is not "off",
    // leaves IPv6 on.
    if (const auto it = values.find("IPv6"); it != values.end()) {
        if (it->second != "on" && it->second != "off")
            problems.Add(where, "IPv6: '" + it->second + "' is not on or off");
        behaviour.ipv6 = it->second != "off";
        values.erase(it);
    }
    if (const auto it = values.find("Faults"); it != values.end()) {
        behaviour.faults.clear();
        ParseFaults(it->second, where, behaviour.faults, problems);
        values.erase(it);
    }
    // An unknown name ends the parse here, before the protocol check.
    if (!values.empty()) {
        problems.Add(where, "unknown behaviour " + values.begin()->first);
        return;
    }
    // Reached only when every name was known. Flood on an ONVIF device, or RebootMs on a quorlin
    // device, is reported here.
    const bool onvif = protocol == DeviceProtocol::Onvif;
    for (const std::string& name : given) {
        if (IsOnvifSetting(name) != onvif)
            problems.Add(where, name + (onvif ? " does not apply to an ONVIF device"
                                              : " applies to ONVIF devices only"));
    }
}

// The Protocol attribute of a Device, Node or Generate element.
void ParseProtocol(Attributes& attributes, DeviceProtocol& protocol) {
    const std::string* name = attributes.Take("Protocol");
    // Without the attribute, the protocol stays at the entry's default.
    if (!name)
        return;
    if (const auto parsed = ProtocolFromName(*name))
        protocol = *parsed;
    else
        attributes.Fail("Protocol", "'" + *name + "' is not quorlin or onvif");
}

// Fills `entry` from the children of a `Device` or `Node` (or the template of a `Generate`).
void ParseDeviceChildren(const TiXmlElement& element, const std::string& context,
                         DeviceEntry& entry, Given& given, bool allowNode, Problems& problems) {
    // Recursing into a Node passes allowNode false, so a Node may sit inside a Device only one
    // level deep. Its children fill the same entry as the Device's own, and later children
    // overwrite what earlier ones set.
    DiscoveredDevice& r = entry.record;
    for (const TiXmlElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const std::string name = child->Value();
        const std::string where = Where(*child, context + " " + name);
        if (name == "Node" && allowNode) {
            ParseDeviceChildren(*child, context + " Node", entry, given, false, problems);
            continue;
        }
        if (name == "Eth0") {
            ParseInterface(*child, where, r.Eth0, &given, problems);
            continue;
        }
        if (name == "Wifi" || name == "G3") {
            ParseInterface(*child, where, name == "Wifi" ? r.Wifi : r.G3, nullptr, problems);
            continue;
        }
        // entry.protocol must already hold the Protocol attribute when this runs; ParseDevice and
        // ParseGenerate read it before calling here.
        if (name == "Behaviour") {
            ParseBehaviour(*child, where, entry.protocol, entry.behaviour, problems);
            continue;
        }
        // The remaining elements carry attributes only, and Finish at the bottom reports any
        // attribute that their branch did not take.
        Attributes attributes(*child, where, problems);
        if (name == "Port") {
            given.port = true;
            attributes.Number("Private", 0, 65535, r.Port.Private);
            attributes.Number("Http", 0, 65535, r.Port.Http);
            attributes.Number("Rtsp", 0, 65535, r.Port.Rtsp);
        } else if (name == "SN") {
            given.sn = true;
            attributes.Text("A", r.SN);
        } else if (name == "User") {
            // U and P are recorded separately, so a User element giving only U still gets the
            // default password.
            given.user = attributes.Take("U") != nullptr;
            given.password = attributes.Take("P") != nullptr;
            attributes.Text("U", r.User.U);
            attributes.Text("P", r.User.P);
        } else if (name == "Model") {
            given.model = true;
            attributes.Text("A", r.Model);
        } else if (name == "Version") {
            uint32_t major = 0, minor = 0;
            attributes.Number("Major", 0, 65535, major);
            attributes.Number("Minor", 0, 65535, minor);
            // Major goes into the high 16 bits and Minor into the low 16: Major 2 and Minor 5 give
            // 0x00020005. An absent attribute counts as 0.
            r.Version = (major << 16) | minor;
        } else if (name == "BuildDate") {
            uint32_t year = 0, month = 0, day = 0;
            attributes.Number("Year", 0, 65535, year);
            attributes.Number("Month", 0, 255, month);
            attributes.Number("Day", 0, 255, day);
            // Year fills bits 16 to 31, month bits 8 to 15 and day bits 0 to 7; the accepted
            // ranges keep each part inside its bits.
            r.BuildDate = (year << 16) | (month << 8) | day;
        } else {
            problems.Add(where, "unknown element " + name);
            continue;
        }
        attributes.Finish();
    }
}

// Values derived from the address, unique per address: a locally administered MAC and a
// serial number ending in the last three groups.
void DeriveMac(uint32_t address, uint8_t (&mac)[6]) {
    const uint8_t derived[6] = {0x02,
                                0x51,
                                static_cast<uint8_t>(address >> 24),
                                static_cast<uint8_t>(address >> 16),
                                static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address)};
    std::memcpy(mac, derived, sizeof derived);
}

std::string DerivedSerial(const std::string& prefix, uint32_t address) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03u%03u%03u", (address >> 16) & 0xFFu,
                  (address >> 8) & 0xFFu, address & 0xFFu);
    return prefix + digits;
}

void ApplyDefaults(DeviceEntry& entry, const Given& given, uint32_t address) {
    DiscoveredDevice& r = entry.record;
    if (!given.mask)
        SetFieldText(r.Eth0.Mask, "255.0.0.0");
    if (!given.gw)
        SetFieldText(r.Eth0.GW, "127.0.0.1");
    // The tool sends a modify only when all five wired addresses are valid.
    if (!given.dns1)
        SetFieldText(r.Eth0.DNS1, "127.0.0.1");
    if (!given.dns2)
        SetFieldText(r.Eth0.DNS2, "127.0.0.1");
    if (!given.mac)
        DeriveMac(address, r.Eth0.MAC);
    if (!given.sn)
        PutText(r.SN, DerivedSerial("SIM", address));
    if (!given.model)
        SetFieldText(r.Model, "IPC-SIM");
    if (!given.user)
        SetFieldText(r.User.U, "admin");
    if (!given.password)
        SetFieldText(r.User.P, "admin");
    if (!given.port) {
        r.Port.Private = 8000;
        r.Port.Http = 80;
        r.Port.Rtsp = 554;
    }
}

void ParseDevice(const TiXmlElement& element, int index, bool allowNode,
                 std::vector<DeviceEntry>& devices, Problems& problems) {
    const std::string context = "Device " + std::to_string(index);
    DeviceEntry entry;
    // The Device's own attributes, Protocol among them, are read before its children, because
    // ParseBehaviour checks the settings against the protocol.
    Attributes attributes(element, Where(element, context), problems);
    ParseProtocol(attributes, entry.protocol);
    attributes.Finish();
    Given given;
    ParseDeviceChildren(element, context, entry, given, allowNode, problems);
    const auto address = ParseIpv4(FieldText(entry.record.Eth0.IP), Ipv4Digits::UpToThree);
    if (!address) {
        problems.Add(Where(element, context), "Eth0 needs an IP attribute holding an IPv4 address");
        return;
    }
    // The parsed address is what the derived MAC and serial are built from.
    ApplyDefaults(entry, given, *address);
    devices.push_back(entry);
}

void ParseGenerate(const TiXmlElement& element, int index, std::vector<DeviceEntry>& devices,
                   Problems& problems) {
    const std::string where = Where(element, "Generate " + std::to_string(index));
    Attributes attributes(element, where, problems);
    // Type, FirstIP and SNPrefix are taken before Finish so that they count as used, even though
    // they are checked only afterwards.
    const std::string* type = attributes.Take("Type");
    const std::string* first = attributes.Take("FirstIP");
    const std::string* prefix = attributes.Take("SNPrefix");
    DeviceEntry pattern;
    ParseProtocol(attributes, pattern.protocol);
    int count = 0;
    // Taking Count here makes a missing Count an error; Number takes it again to parse it.
    if (!attributes.Take("Count"))
        attributes.Fail("Count", "missing");
    attributes.Number("Count", 1, kMaxGenerate, count);
    attributes.Finish();
    // Type becomes the model text with "-SIM" appended, so a model is at most 32 characters.
    if (!type || type->empty() || type->size() > 28) {
        problems.Add(where, "Type must be a model text of 1 to 28 characters");
        return;
    }
    const auto firstAddress = first ? ParseIpv4(*first, Ipv4Digits::UpToThree) : std::nullopt;
    if (!firstAddress) {
        problems.Add(where, "FirstIP must be an IPv4 address");
        return;
    }
    // An attribute error, such as one from Count or Protocol, stops here before the template's
    // children are parsed.
    if (problems.Any())
        return;

    Given given;
    ParseDeviceChildren(element, "Generate " + std::to_string(index), pattern, given, false,
                        problems);
    // Each generated device's IP comes from the counter, so a template IP would only be
    // overwritten.
    if (given.ip) {
        problems.Add(where, "the addresses come from FirstIP; Eth0 may not give an IP");
        return;
    }
    const std::string serialPrefix = prefix ? *prefix : *type;
    const std::string model = *type + "-SIM";
    uint64_t address = *firstAddress;
    for (int i = 0; i < count; ++i, ++address) {
        // Skip the network and broadcast-looking addresses of each /24.
        while ((address & 0xFFu) == 0 || (address & 0xFFu) == 255)
            ++address;
        if (address > 0xFFFFFFFFu) {
            problems.Add(where, "the addresses run past 255.255.255.255");
            return;
        }
        DeviceEntry entry = pattern;
        const auto ip = static_cast<uint32_t>(address);
        SetFieldText(entry.record.Eth0.IP, Ipv4Text(ip));
        // Each device gets a MAC derived from its own address even when the template gave one, and
        // keeps the serial written just below, so the identities that Check compares differ.
        Given derived = given;
        derived.mac = false;
        derived.sn = true;
        // The serial is the prefix (Type when SNPrefix is absent) followed by nine digits, and it
        // must fit the SN field.
        if (!PutText(entry.record.SN, DerivedSerial(serialPrefix, ip))) {
            problems.Add(where, "SNPrefix is too long");
            return;
        }
        // A Model child in the template takes precedence over the model made from Type.
        if (!given.model) {
            SetFieldText(entry.record.Model, model);
            derived.model = true;
        }
        ApplyDefaults(entry, derived, ip);
        devices.push_back(entry);
    }
}

// Every device on an address the simulator may use, no two on one address and port, no two
// that a modify request could not tell apart.
void Check(const std::vector<DeviceEntry>& devices, const FleetOptions& options,
           Problems& problems) {
    // Both maps hold the index of the first device that claimed a key, for the message. Endpoints
    // are keyed by address and private port, identities by serial plus MAC text.
    std::map<std::pair<uint32_t, uint16_t>, std::size_t> endpoints;
    std::map<std::string, std::size_t> identities;
    for (std::size_t i = 0; i < devices.size() && !problems.Any(); ++i) {
        const DiscoveredDevice& r = devices[i].record;
        const std::string name =
            "device " + std::to_string(i + 1) + " (" + std::string(FieldText(r.Eth0.IP)) + ")";
        // Every entry here has an IP that parses: ParseDevice drops a device whose IP does not,
        // and Generate writes its IPs from parsed addresses.
        const uint32_t address = *ParseIpv4(FieldText(r.Eth0.IP), Ipv4Digits::UpToThree);
        // allowAnyAddress lifts only the loopback rule; a zero port and duplicates are still
        // refused.
        if (!IsLoopback(address) && !options.allowAnyAddress) {
            problems.Add(name, "address outside 127.0.0.0/8");
        } else if (r.Port.Private == 0) {
            problems.Add(name, "Port Private must not be 0");
        } else if (const auto [it, fresh] =
                       endpoints.emplace(std::pair(address, r.Port.Private), i);
                   !fresh) {
            problems.Add(name, "shares address and port " + std::to_string(r.Port.Private) +
                                   " with device " + std::to_string(it->second + 1));
        } else if (const auto [same, unique] = identities.emplace(
                       std::string(FieldText(r.SN)) + "/" + MacText(r.Eth0.MAC), i);
                   !unique) {
            problems.Add(name, "has the serial number and MAC of device " +
                                   std::to_string(same->second + 1));
        }
    }
}

FleetResult LoadDocument(TiXmlDocument& document, const FleetOptions& options) {
    FleetResult result;
    const TiXmlElement* root = document.RootElement();
    // A document without a root element gives an empty name and the same error.
    const std::string rootName = root ? root->Value() : "";
    if (rootName != "Fleet" && rootName != "TREE") {
        result.error = "the root element must be Fleet";
        return result;
    }
    Problems problems;
    // Device and Node share one counter, so messages number them in document order; Generate
    // elements are counted on their own.
    int deviceIndex = 0;
    int generateIndex = 0;
    for (const TiXmlElement* child = root->FirstChildElement(); child && !problems.Any();
         child = child->NextSiblingElement()) {
        const std::string name = child->Value();
        if (name == "Device") {
            // A Device may hold one Node, but a Node standing in the root may not hold another.
            ParseDevice(*child, ++deviceIndex, true, result.devices, problems);
        } else if (name == "Node") {
            ParseDevice(*child, ++deviceIndex, false, result.devices, problems);
        } else if (name == "Generate") {
            ParseGenerate(*child, ++generateIndex, result.devices, problems);
        } else {
            problems.Add(Where(*child, name),
                         "unknown element (Device, Node or Generate expected)");
        }
    }
    if (!problems.Any() && result.devices.empty())
        problems.Add("fleet", "no devices");
    // Check runs only on a fully parsed, non-empty list, because it relies on every IP parsing.
    if (!problems.Any())
        Check(result.devices, options, problems);
    // Any error empties the list, so a caller gets either every device or none.
    if (problems.Any()) {
        result.devices.clear();
        result.error = problems.Text();
    }
    return result;
}

}  // namespace

FleetResult LoadFleetText(std::string_view xml, const FleetOptions& options) {
    // The bounds check comes before TinyXML, so text that is oversized or nested too deep never
    // reaches the parser.
    if (const XmlCheck check = CheckXmlBounds(xml, kFleetLimits); !check.Ok()) {
        FleetResult result;
        result.error = (check.verdict == XmlCheck::Verdict::OverLimit ? "beyond the limits: "
                                                                      : "not well-formed XML: ") +
                       check.problem;
        return result;
    }
    TiXmlDocument document;
    // Copied because Parse takes a null-terminated string, and a string_view need not end in one.
    const std::string text(xml);
    document.Parse(text.c_str());
    if (document.Error()) {
        FleetResult result;
        result.error = std::string("not well-formed XML: ") + document.ErrorDesc() + " (line " +
                       std::to_string(document.ErrorRow()) + ")";
        return result;
    }
    return LoadDocument(document, options);
}

FleetResult LoadFleetFile(const std::string& path, const FleetOptions& options) {
    std::string text;
    // The read is capped at the same byte limit that the text check applies.
    if (std::string problem; !ReadXmlFile(path.c_str(), kFleetLimits.maxBytes, text, problem)) {
        FleetResult result;
        result.error = path + ": " + problem;
        return result;
    }
    FleetResult result = LoadFleetText(text, options);
    if (!result.Ok())
        result.error = path + ": " + result.error;
    return result;
}

}  // namespace quorlin::devsim
