#include "file_bytes.hpp"

#include <fstream>

namespace ks::detail {

Result<ByteBuf> read_whole_file(const std::filesystem::path& path) {
    auto io_error = [&](std::error_code ec) {
        return fail(KsError(ErrorKind::Io, fmt::format("read {}", path.string())).with(ec.message()));
    };
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return io_error(ec);
    std::ifstream in(path, std::ios::binary);
    if (!in) return io_error(std::make_error_code(std::errc::permission_denied));
    ByteBuf out(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (static_cast<std::uint64_t>(in.gcount()) != size)
        return io_error(std::make_error_code(std::errc::io_error));
    return out;
}

}  // namespace ks::detail
