// LinkLocalXAddr.h: a device service reached at its IPv6 link-local address. Such an address
// means something only on one card, so the URL the SDK calls carries that card as its zone
// ("http://[fe80::1%25eth0]:80/onvif/device_service"), and the host names the card too, so that
// one address seen on two links is two hosts. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceMapping.h"

namespace quorlin::netsdk::onvif {

// An fe80::/10 address in its canonical text ("fe80::51:cbff:fe00:7115"); nullopt for any other
// text, an IPv6 address outside fe80::/10 among them.
std::optional<std::string> CanonicalLinkLocal(std::string_view text);

// The XAddr among `xaddrs` whose host is `source`, the link-local address a match came from on
// card `card`: "http://[fe80::...]/path", with or without a port, and with no zone or the card's
// own ("%25eth0" or "%eth0"). Its url names the card as zone, its host is "fe80::...%card".
// Nullopt when no XAddr is served at the address that answered.
std::optional<XAddr> PickLinkLocalXAddr(const std::vector<std::string>& xaddrs,
                                        std::string_view source, std::string_view card);

// Whether `xaddr` is one PickLinkLocalXAddr gave.
bool IsLinkLocal(const XAddr& xaddr);

}  // namespace quorlin::netsdk::onvif
