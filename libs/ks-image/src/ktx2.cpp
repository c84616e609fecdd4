// KTX2 reading and writing.
//
// Reading checks the header in a fixed order (identifier, size, format, dimensions, layout,
// level count, supercompression), then each level's index entry against the file and the
// format's block size before decompressing into a buffer of exactly the declared size.
// Writing compresses every level first, then lays the file out in one zero-filled buffer:
// header, level index, data format descriptor, key/value data, and the levels from the
// smallest to level 0, each on a 16-byte boundary.
#include "ks/image/ktx2.hpp"

#include <array>
#include <cstring>

#include <fmt/format.h>
#include <zstd.h>

namespace ks::image::ktx2 {

namespace {

constexpr std::array<std::uint8_t, 12> kIdentifier = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                      0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

KsError err(ErrorKind kind, std::string message) {
    return KsError(kind, "ktx2").with(std::move(message));
}

std::uint32_t block_bytes(Ktx2Format f) {
    return f == Ktx2Format::Bc4 ? 8 : 16;
}

std::uint32_t vk_format(Ktx2Format f) {
    switch (f) {
        case Ktx2Format::Bc7Srgb:
            return kVkBc7Srgb;
        case Ktx2Format::Bc5:
            return kVkBc5;
        case Ktx2Format::Bc4:
            return kVkBc4;
    }
    return kVkBc7Srgb;
}

std::uint64_t round_up(std::uint64_t v, std::uint64_t m) {
    return (v + m - 1) / m * m;
}

// The key/value range [offset, offset + length) when it lies inside the file.
std::optional<Bytes> kv_data(Bytes file) {
    const std::uint64_t off = file.size() >= 60 ? le32(file.data() + 56) : 0;
    const std::uint64_t len = file.size() >= 64 ? le32(file.data() + 60) : 0;
    if (off > file.size() || len > file.size() - off) return std::nullopt;
    return file.subspan(off, len);
}

// Calls fn(key, value) for each entry in order until fn answers true.
template <typename Fn>
void for_each_entry(Bytes kv, Fn&& fn) {
    std::uint64_t at = 0;
    while (at + 4 <= kv.size()) {
        const std::uint32_t len = le32(kv.data() + at);
        const std::uint64_t start = at + 4;
        if (len > kv.size() - start) return;
        const Bytes entry = kv.subspan(start, len);
        at = round_up(start + len, 4);
        if (len == 0) continue;
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(entry.data(), 0, entry.size()));
        std::string_view key(reinterpret_cast<const char*>(entry.data()),
                             zero ? static_cast<std::size_t>(zero - entry.data()) : entry.size());
        std::string_view value;
        if (zero) {
            value = std::string_view(reinterpret_cast<const char*>(zero + 1), entry.size() - key.size() - 1);
            if (!value.empty() && value.back() == '\0') value.remove_suffix(1);
        }
        if (fn(key, value)) return;
    }
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0)
            n = 1, cp = c & 0x1Fu;
        else if ((c & 0xF0) == 0xE0)
            n = 2, cp = c & 0x0Fu;
        else if ((c & 0xF8) == 0xF0)
            n = 3, cp = c & 0x07u;
        else
            return false;
        if (s.size() - i <= n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::optional<std::uint64_t> level_bytes(Ktx2Format f, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t i) {
    return block_surface_bytes(mip_extent(width, i), mip_extent(height, i), block_bytes(f));
}

void put32(ByteBuf& b, std::uint64_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(ByteBuf& b, std::uint64_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

ByteBuf descriptor(Ktx2Format f) {
    struct Sample {
        std::uint16_t offset;
        std::uint8_t length_minus_1, channel;
    };
    std::vector<Sample> samples;
    std::uint8_t model = 134, transfer = 2, plane = 16;
    switch (f) {
        case Ktx2Format::Bc7Srgb:
            samples = {{0, 127, 0}};
            break;
        case Ktx2Format::Bc5:
            model = 132, transfer = 1;
            samples = {{0, 63, 0}, {64, 63, 1}};
            break;
        case Ktx2Format::Bc4:
            model = 131, transfer = 1, plane = 8;
            samples = {{0, 63, 0}};
            break;
    }
    const auto n = static_cast<std::uint32_t>(samples.size());
    ByteBuf d(28 + 16 * n, 0);
    put32(d, 0, 28 + 16 * n);
    put32(d, 4, 0);
    d[8] = 2, d[9] = 0;  // versionNumber 2
    d[10] = static_cast<std::uint8_t>((24 + 16 * n) & 0xFF),
    d[11] = static_cast<std::uint8_t>((24 + 16 * n) >> 8);
    d[12] = model, d[13] = 1, d[14] = transfer, d[15] = 0;
    d[16] = 3, d[17] = 3, d[18] = 0, d[19] = 0;
    d[20] = plane;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t at = 28 + 16 * i;
        d[at] = static_cast<std::uint8_t>(samples[i].offset & 0xFF);
        d[at + 1] = static_cast<std::uint8_t>(samples[i].offset >> 8);
        d[at + 2] = samples[i].length_minus_1;
        d[at + 3] = samples[i].channel;
        put32(d, at + 8, 0);
        put32(d, at + 12, 0xFFFFFFFFu);
    }
    return d;
}

void add_entry(ByteBuf& kv, std::string_view key, std::string_view value) {
    const auto len = static_cast<std::uint32_t>(key.size() + value.size() + 2);
    const std::size_t at = kv.size();
    kv.resize(at + 4);
    put32(kv, at, len);
    kv.insert(kv.end(), key.begin(), key.end());
    kv.push_back(0);
    kv.insert(kv.end(), value.begin(), value.end());
    kv.push_back(0);
    kv.resize(round_up(kv.size(), 4), 0);
}

}  // namespace

PixelFormat pixel_format_of(Ktx2Format f) {
    return PixelFormat::of(static_cast<PixelKind>(5 - static_cast<std::uint32_t>(f)));
}

bool is_ktx2(Bytes file) {
    return file.size() >= 12 && std::memcmp(file.data(), kIdentifier.data(), 12) == 0;
}

std::optional<std::uint32_t> level_count(Bytes file) {
    if (file.size() < 44 || !is_ktx2(file)) return std::nullopt;
    return le32(file.data() + 40);
}

Result<Ktx2Header> parse_header(Bytes file) {
    if (!is_ktx2(file)) return fail(err(ErrorKind::Parse, "no KTX2 identifier"));
    if (file.size() < 48) return fail(err(ErrorKind::Parse, "truncated header"));
    const std::uint8_t* p = file.data();
    Ktx2Header h;
    const std::uint32_t vk = le32(p + 12);
    if (vk == kVkBc7Srgb)
        h.format = Ktx2Format::Bc7Srgb;
    else if (vk == kVkBc5 || vk == kVkBc5Legacy)
        h.format = Ktx2Format::Bc5;
    else if (vk == kVkBc4)
        h.format = Ktx2Format::Bc4;
    else
        return fail(err(ErrorKind::Unsupported, fmt::format("vkFormat {} is not BC7 sRGB, BC5 or BC4", vk)));
    h.width = le32(p + 20);
    h.height = le32(p + 24);
    if (h.width < 1 || h.width > kMaxDimension || h.height < 1 || h.height > kMaxDimension)
        return fail(err(ErrorKind::Parse, fmt::format("dimensions {}x{}", h.width, h.height)));
    if (le32(p + 28) > 1 || le32(p + 32) > 1 || le32(p + 36) > 1)
        return fail(err(ErrorKind::Unsupported, "only 2D single-layer single-face textures"));
    const std::uint32_t levels = le32(p + 40);
    if (levels < 1 || levels > kMaxLevels)
        return fail(err(ErrorKind::Parse, fmt::format("{} levels", levels)));
    const std::uint32_t scheme = le32(p + 44);
    if (scheme != 0 && scheme != 2)
        return fail(err(ErrorKind::Unsupported, fmt::format("supercompression scheme {}", scheme)));
    h.alpha = alpha_mode(file);
    return h;
}

Result<Ktx2Info> describe(Bytes file) {
    auto h = parse_header(file);
    if (!h) return fail(h.error());
    return Ktx2Info{pixel_format_of(h->format), h->width, h->height, h->alpha};
}

Result<Ktx2Texture> read_levels(Bytes file, std::uint32_t max_levels) {
    auto h = parse_header(file);
    if (!h) return fail(h.error());
    if (file.size() < 64) return fail(err(ErrorKind::Parse, "truncated header"));
    const std::uint32_t count = le32(file.data() + 40);
    const bool zstd = le32(file.data() + 44) == 2;
    Ktx2Texture tex;
    tex.width = h->width;
    tex.height = h->height;
    tex.format = h->format;
    tex.alpha = h->alpha;
    for (std::uint32_t i = 0; i < count && i < max_levels; ++i) {
        const std::uint64_t entry = 80 + 24 * std::uint64_t{i};
        if (file.size() < entry + 24) return fail(err(ErrorKind::Parse, "truncated level index"));
        const std::uint64_t offset = le64(file.data() + entry);
        const std::uint64_t length = le64(file.data() + entry + 8);
        const std::uint64_t declared = le64(file.data() + entry + 16);
        const auto need = level_bytes(h->format, h->width, h->height, i);
        if (!need) return fail(err(ErrorKind::Parse, "level size overflows"));
        if (declared != *need)
            return fail(err(ErrorKind::Parse, fmt::format("level {} declares {} bytes, the format needs {}",
                                                          i, declared, *need)));
        if (offset > UINT64_MAX - length || offset + length > file.size())
            return fail(err(ErrorKind::Parse, fmt::format("level {} lies outside the file", i)));
        const Bytes stored = file.subspan(offset, length);
        ByteBuf data;
        if (zstd) {
            // A frame that names its size is checked before the buffer is made.
            const unsigned long long content = ZSTD_getFrameContentSize(stored.data(), stored.size());
            if (content != ZSTD_CONTENTSIZE_UNKNOWN && content != ZSTD_CONTENTSIZE_ERROR && content != declared)
                return fail(err(ErrorKind::Parse,
                                fmt::format("level {} holds {} bytes, expected {}", i, content, declared)));
            data.resize(declared);
            const std::size_t got = ZSTD_decompress(data.data(), data.size(), stored.data(), stored.size());
            if (ZSTD_isError(got))
                return fail(
                    err(ErrorKind::Parse, fmt::format("level {} zstd: {}", i, ZSTD_getErrorName(got))));
            data.resize(got);
        } else {
            data.assign(stored.begin(), stored.end());
        }
        if (data.size() != declared)
            return fail(err(ErrorKind::Parse,
                            fmt::format("level {} holds {} bytes, expected {}", i, data.size(), declared)));
        tex.levels.push_back(std::move(data));
    }
    return tex;
}

Result<ByteBuf> write(const Ktx2Texture& t, int zstd_level) {
    const std::size_t n = t.levels.size();
    if (n < 1 || n > kMaxLevels) return fail(err(ErrorKind::Parse, fmt::format("{} levels", n)));
    std::vector<ByteBuf> packed(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto need = level_bytes(t.format, t.width, t.height, i);
        if (!need) return fail(err(ErrorKind::Parse, "level size overflows"));
        if (t.levels[i].size() != *need)
            return fail(err(ErrorKind::Parse,
                            fmt::format("level {} has {} bytes, needs {}", i, t.levels[i].size(), *need)));
        packed[i].resize(ZSTD_compressBound(t.levels[i].size()));
        const std::size_t got = ZSTD_compress(packed[i].data(), packed[i].size(), t.levels[i].data(),
                                              t.levels[i].size(), zstd_level);
        if (ZSTD_isError(got))
            return fail(err(ErrorKind::Parse, fmt::format("level {} zstd: {}", i, ZSTD_getErrorName(got))));
        packed[i].resize(got);
    }
    const ByteBuf dfd = descriptor(t.format);
    ByteBuf kv;
    add_entry(kv, "KTXwriter", kWriterValue);
    add_entry(kv, "HVAlpha", alpha_mode_name(t.alpha));
    if (t.verdicts) add_entry(kv, "HVVerdicts", fmt::format("{},{}", t.verdicts->first, t.verdicts->second));

    const std::uint64_t dfd_off = 80 + 24 * n;
    const std::uint64_t kv_off = round_up(dfd_off + dfd.size(), 4);
    std::uint64_t at = round_up(kv_off + kv.size(), 16);
    std::vector<std::uint64_t> offsets(n);
    for (std::size_t i = n; i-- > 0;) {
        at = round_up(at, 16);
        offsets[i] = at;
        at += packed[i].size();
    }
    const std::uint64_t total = round_up(offsets[0] + packed[0].size(), 16);
    ByteBuf out(total, 0);
    std::memcpy(out.data(), kIdentifier.data(), 12);
    put32(out, 12, vk_format(t.format));
    put32(out, 16, 1);
    put32(out, 20, t.width);
    put32(out, 24, t.height);
    put32(out, 28, 0);
    put32(out, 32, 0);
    put32(out, 36, 1);
    put32(out, 40, static_cast<std::uint32_t>(n));
    put32(out, 44, 2);
    put32(out, 48, static_cast<std::uint32_t>(dfd_off));
    put32(out, 52, static_cast<std::uint32_t>(dfd.size()));
    put32(out, 56, static_cast<std::uint32_t>(kv_off));
    put32(out, 60, static_cast<std::uint32_t>(kv.size()));
    put64(out, 64, 0);
    put64(out, 72, 0);
    for (std::size_t i = 0; i < n; ++i) {
        put64(out, 80 + 24 * i, offsets[i]);
        put64(out, 88 + 24 * i, packed[i].size());
        put64(out, 96 + 24 * i, t.levels[i].size());
        std::memcpy(out.data() + offsets[i], packed[i].data(), packed[i].size());
    }
    std::memcpy(out.data() + dfd_off, dfd.data(), dfd.size());
    std::memcpy(out.data() + kv_off, kv.data(), kv.size());
    return out;
}

Result<ByteBuf> encode_texture(const TextureImage& image, int zstd_level) {
    Ktx2Format f;
    switch (image.format.kind) {
        case PixelKind::Bc7:
            f = Ktx2Format::Bc7Srgb;
            break;
        case PixelKind::Bc5:
            f = Ktx2Format::Bc5;
            break;
        case PixelKind::Bc4:
            f = Ktx2Format::Bc4;
            break;
        default:
            return fail(
                err(ErrorKind::Unsupported, fmt::format("{} has no KTX2 form", image.format.label())));
    }
    Ktx2Texture t;
    t.levels.reserve(image.levels.size());
    for (const auto& l : image.levels) t.levels.push_back(l.data);
    t.width = image.width;
    t.height = image.height;
    t.format = f;
    t.alpha = AlphaMode::Opaque;
    return write(t, zstd_level);
}

TextureImage Ktx2Texture::into_texture_image() && {
    TextureImage img;
    img.levels.reserve(levels.size());
    for (std::uint32_t i = 0; i < levels.size(); ++i)
        img.levels.push_back(MipLevel{std::move(levels[i]), mip_extent(width, i), mip_extent(height, i)});
    levels.clear();
    img.format = pixel_format_of(format);
    img.width = width;
    img.height = height;
    const AlphaFacts facts =
        format == Ktx2Format::Bc7Srgb ? alpha_facts(alpha) : alpha_facts(AlphaMode::Opaque);
    img.has_transparent = facts.has_transparent;
    img.has_opaque = facts.has_opaque;
    img.has_partial = facts.has_partial;
    return img;
}

AlphaMode alpha_mode(Bytes file) {
    const auto kv = kv_data(file);
    if (!kv) return AlphaMode::Opaque;
    AlphaMode found = AlphaMode::Opaque;
    for_each_entry(*kv, [&](std::string_view key, std::string_view value) {
        if (key != "HVAlpha" || !valid_utf8(value)) return false;
        if (auto m = alpha_mode_from_name(value)) {
            found = *m;
            return true;
        }
        return false;
    });
    return found;
}

std::optional<TextureVerdicts> verdicts(Bytes file) {
    if (file.size() < 64 || !is_ktx2(file)) return std::nullopt;
    const auto kv = kv_data(file);
    if (!kv || kv->size() < 4) return std::nullopt;
    std::optional<TextureVerdicts> out;
    for_each_entry(*kv, [&](std::string_view key, std::string_view value) {
        if (key != "HVVerdicts") return false;
        const auto comma = value.find(',');
        if (!valid_utf8(value) || comma == std::string_view::npos) return true;
        auto trim = [](std::string_view s) {
            const auto ws = " \t\r\n\v\f";
            const auto a = s.find_first_not_of(ws);
            if (a == std::string_view::npos) return std::string_view();
            return s.substr(a, s.find_last_not_of(ws) - a + 1);
        };
        TextureVerdicts v;
        v.verdict_a = trim(value.substr(0, comma)) == "1";
        v.verdict_b = trim(value.substr(comma + 1)) == "1";
        const AlphaMode mode = alpha_mode(file);
        v.opaque = mode == AlphaMode::Opaque;
        v.sheet = mode == AlphaMode::Sheet;
        v.cutout = mode == AlphaMode::Cutout;
        out = v;
        return true;
    });
    return out;
}

}  // namespace ks::image::ktx2
