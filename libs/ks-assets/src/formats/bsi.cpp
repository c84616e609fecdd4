// Skin index reader: header, submesh-count bound, first palette, later records, fixed end.
//
// The declared submesh count is checked against the file size before anything is allocated:
// every submesh after the first costs at least its 8-byte record head, so a file of L bytes
// holds at most (L - 12) / 8 + 1 submeshes. Each palette's bytes must remain before it is read
// (and so before its entries are allocated); the 256-entry limit is checked after that.
#include "ks/assets/formats/bsi.hpp"

#include "file_bytes.hpp"

namespace ks::bsi {
namespace {

Result<std::vector<std::uint32_t>> read_array(ByteReader& r, std::string_view what, std::uint32_t count) {
    const std::uint64_t need = std::uint64_t{count} * 4;
    if (need > r.remaining())
        return fail(ErrorKind::Parse, "bsi {} declares {} entries, needing {} bytes, but only {} remain",
                    what, count, need, r.remaining());
    std::vector<std::uint32_t> out(count);
    const std::uint8_t* p = r.data().data() + r.pos();
    for (std::uint32_t i = 0; i < count; ++i) out[i] = le32(p + 4 * std::size_t{i});
    (void)r.skip(need);
    return out;
}

}  // namespace

Result<SkinIndex> parse(Bytes bytes) {
    ByteReader r(bytes);
    SkinIndex out;
    auto n = r.read_u32();
    if (!n) return fail(std::move(n.error()).with("bsi submesh count").withf("{}-byte file", bytes.size()));
    auto unknown = r.read_u32();
    if (!unknown)
        return fail(std::move(unknown.error()).with("bsi unknown_1").with("after the submesh count"));
    auto p = r.read_u32();
    if (!p) return fail(std::move(p.error()).with("bsi first palette length").with("after unknown_1"));
    out.submesh_count = *n;
    out.unknown_1 = *unknown;

    const std::uint64_t cap = (bytes.size() - 12) / 8 + 1;
    if (*n > cap)
        return fail(
            ErrorKind::Parse,
            "bsi declares {} submeshes but a {}-byte file cannot hold more than {} (a later record costs at "
            "least {} bytes)",
            *n, bytes.size(), cap, 8);

    auto first = read_array(r, "first palette", *p);
    if (!first) return fail(std::move(first.error()));
    if (*p > kMaxPaletteEntries)
        return fail(ErrorKind::Limit,
                    "bsi first palette has {} entries, over the {} bones the engine allows for animated mesh "
                    "computation",
                    *p, kMaxPaletteEntries);
    out.first_palette = std::move(*first);

    if (*n > 1) out.records.reserve(*n - 1);  // bounded by the size check above
    for (std::uint32_t k = 1; k < *n; ++k) {
        const std::uint64_t at = r.pos();
        SkinIndexRecord rec;
        auto prefix = r.read_u32();
        if (!prefix)
            return fail(std::move(prefix.error()).withf("bsi submesh {} prefix at offset 0x{:x}", k, at));
        auto m = r.read_u32();
        if (!m) return fail(std::move(m.error()).withf("bsi submesh {} map length at offset 0x{:x}", k, at));
        if (*m > kMaxPaletteEntries)
            return fail(ErrorKind::Limit,
                        "bsi submesh {} declares a {}-entry palette, over the {} bones the engine allows for "
                        "animated "
                        "mesh computation",
                        k, *m, kMaxPaletteEntries);
        auto map = read_array(r, "local-index map", *m);
        if (!map) return fail(std::move(map.error()));
        rec.prefix = *prefix;
        rec.local_index_map = std::move(*map);
        out.records.push_back(std::move(rec));
    }
    if (!r.at_end())
        return fail(ErrorKind::Schema, "bsi has {} trailing bytes after the last record", r.remaining());
    return out;
}

Result<SkinIndex> load(const std::filesystem::path& path) {
    auto bytes = detail::read_whole_file(path);
    if (!bytes) return fail(std::move(bytes.error()));
    return parse(*bytes);
}

}  // namespace ks::bsi
