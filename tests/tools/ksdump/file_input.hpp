// The whole input file of a ksdump kind, or an io error ("read {path}", the system's text).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ksdump {

inline ks::Result<ks::ByteBuf> read_input(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return tl::unexpected(ks::KsError(ks::ErrorKind::Io, "read " + path).with(ec.message()));
    }
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return tl::unexpected(ks::KsError(ks::ErrorKind::Io, "read " + path).with("cannot open the file"));
    return ks::ByteBuf(std::istreambuf_iterator<char>(f), {});
}

}  // namespace ksdump
