// The speech language file: a text search, not a script run, so a broken or hostile file can only
// be refused. The number is read digit by digit and refused as soon as it passes 255.
#include <string>

#include "ks/assets/text/text.hpp"
#include "ks/sound/speech/speech.hpp"

namespace ks::sound::langid {
namespace {

bool ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

Result<std::uint8_t> parse(std::string_view text) {
    if (text.size() > kMaxBytes)
        return fail(ErrorKind::Limit, "langid: {} bytes exceeds the {} bound", text.size(), kMaxBytes);
    const std::size_t word = text.find("ClientLanguage");
    if (word == std::string_view::npos)
        return fail(ErrorKind::Schema, "langid: no `ClientLanguage` assignment");
    const std::size_t eq = text.find('=', word);
    if (eq == std::string_view::npos) return fail(ErrorKind::Schema, "langid: `ClientLanguage` has no `=`");
    std::size_t at = eq + 1;
    while (at < text.size() && ascii_space(text[at])) ++at;
    const std::size_t digits = at;
    std::uint32_t value = 0;
    bool overflow = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (!overflow) value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
        if (value >= 256) overflow = true;
    }
    if (at == digits) return fail(ErrorKind::Schema, "langid: `ClientLanguage` is not a decimal index");
    if (overflow) return fail(ErrorKind::Limit, "langid: index overflows");
    if (value > 6)
        return fail(
            ErrorKind::Schema,
            "langid: ClientLanguage {} names no language (the engine's slots are 0..=6: the file's comment "
            "covers 0..=4, patch 1.61 added 5 Russian and 6 Polish)",
            value);
    return static_cast<std::uint8_t>(value);
}

Result<std::uint8_t> read(const Vfs& vfs) {
    auto bytes = vfs.read(kPath);
    if (!bytes) return fail(std::move(bytes.error()).with(fmt::format("langid: read {}", kPath)));
    if (bytes->size() > kMaxBytes)
        return fail(ErrorKind::Limit, "langid: {} is {} bytes, over the {} bound", kPath, bytes->size(),
                    kMaxBytes);
    return parse(text::decode_utf8_lossy(*bytes));
}

}  // namespace ks::sound::langid
