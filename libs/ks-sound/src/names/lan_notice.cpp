#include "ks/sound/names/lan_notice.hpp"

#include <fmt/format.h>

namespace ks::sound {

std::string lan_port_notice(std::span<const std::uint16_t> bound_ports) {
    const std::uint16_t port = bound_ports.empty() ? 0 : bound_ports.front();
    return fmt::format(
        "LAN session bound on UDP port {} (first run: allow Halvendor in Windows Firewall's inbound UDP "
        "rules for "
        "this port, or discovery finds no games)",
        port);
}

}  // namespace ks::sound
