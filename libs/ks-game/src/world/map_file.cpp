// The retail map file: container parse, chunk payloads in file order, the content reader over
// them, and the two projections callers ask for (chunks by id, the dense tile grid).
#include "ks/game/world/map_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "ks/assets/formats/chunk_file.hpp"

namespace ks::game {
namespace {

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len != 0 && i + len <= s.size();
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k) {
            auto n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (n & 0x3F);
        }
        if (ok) {
            static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace

Result<MapFile> MapFile::open(const std::filesystem::path& path) {
    const std::string shown = valid_utf8(path.string());
    auto io_error = [&](int err) {
        return fail(KsError::from_io(ErrorKind::Io, fmt::format("read {}", shown),
                                     std::error_code(err, std::generic_category())));
    };
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (!f) return io_error(errno);
    ByteBuf bytes;
    std::uint8_t block[65536];
    while (true) {
        std::size_t got = std::fread(block, 1, sizeof block, f);
        bytes.insert(bytes.end(), block, block + got);
        if (got < sizeof block) break;
    }
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) return io_error(err != 0 ? err : EIO);
    auto map = parse(bytes);
    if (!map) return map;
    map->path = shown;
    return map;
}

Result<MapFile> MapFile::parse(Bytes bytes) {
    auto container = ChunkFile::parse(bytes);
    if (!container) return fail(std::move(container.error()));
    MapFile map;
    map.format_version = container->container_version;
    map.file_type = container->file_type;
    map.header_word_8 = container->header_word_8;
    map.header_word_16 = container->header_word_16;
    auto entries = map_chunk::load_entries(bytes);
    if (!entries) return fail(std::move(entries.error()));
    map.chunks = std::move(*entries);
    auto [content, notes] = MapSections::read(map.chunks);
    map.sections = std::move(content);
    map.notes = std::move(notes);
    return map;
}

std::vector<const MapChunk*> MapFile::chunks_of_kind(std::uint16_t id) const {
    std::vector<const MapChunk*> out;
    for (const MapChunk& c : chunks) {
        if (c.kind == id) out.push_back(&c);
    }
    return out;
}

std::optional<std::vector<std::uint16_t>> MapFile::tile_grid() const {
    if (!sections.tile_layer) return std::nullopt;
    const std::size_t n = sections.tile_layer->map_size;
    std::vector<std::uint16_t> grid(n * n, 0);
    for (const map::SlotColumn& col : sections.slot_columns) {
        const std::size_t r = col.row & 0xFFFFu;
        if (r >= n) continue;
        const std::size_t len = std::min(col.samples.size(), n);
        std::copy_n(col.samples.begin(), len, grid.begin() + static_cast<std::ptrdiff_t>(r * n));
    }
    return grid;
}

}  // namespace ks::game
