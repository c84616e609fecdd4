// The line the network lobby logs right after it starts hosting a LAN session: the UDP port the
// session listens on and a reminder that a firewall may hide the game from others.
//
// A pure function: any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ks::sound {

// "LAN session bound on UDP port {} (first run: allow Halvendor in Windows Firewall's inbound UDP
// rules for this port, or discovery finds no games)" with the port of the first of the session's
// bound local addresses (given in binding order, IPv4 and IPv6 alike), 0 when there is none.
std::string lan_port_notice(std::span<const std::uint16_t> bound_ports);

}  // namespace ks::sound
