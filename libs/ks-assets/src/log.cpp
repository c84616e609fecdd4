#include "ks/assets/log.hpp"

#include <cstdio>
#include <string>

namespace ks {

void log_line(std::string_view message) {
    std::string line;
    line.reserve(message.size() + 13);
    line.append("kestrivane: ").append(message);
    if (line.back() != '\n') line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace ks
