// Cue file lookup: the category table, name keys and stems, the candidate paths of a category,
// and locating, reading and decoding the first candidate the index holds. Nothing is cached:
// every call looks its candidates up afresh.
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ks/sound/cue/cue.hpp"
#include "text_scan.hpp"

namespace ks::sound {
namespace {

struct CategoryRow {
    std::string_view name;
    MixBus bus;
};
constexpr std::array<CategoryRow, 7> kCategories = {{
    {"sample", MixBus::Sfx},
    {"environment", MixBus::Env},
    {"ui", MixBus::Sfx},
    {"stream", MixBus::Sfx},
    {"speech", MixBus::Speech},
    {"speech_pc", MixBus::Speech},
    {"speech_message", MixBus::Speech},
}};

struct FolderRow {
    std::string_view path;
    SoundCategory category;
};
constexpr std::array<FolderRow, 4> kSpeechFolders = {{
    {"sound/speech", SoundCategory::Speech},
    {"sound/speech/female", SoundCategory::SpeechPc},
    {"sound/speech/male", SoundCategory::SpeechPc},
    {"sound/speech/messages", SoundCategory::SpeechMessage},
}};

constexpr std::string_view kBattleFolder = "sound/speech/battle/";

std::optional<std::string> lowered_nonempty(std::string_view s) {
    s = text_scan::trim(s);
    if (s.empty()) return std::nullopt;
    return text_scan::ascii_lower(s);
}

}  // namespace

std::string_view category_name(SoundCategory category) {
    return kCategories[static_cast<std::size_t>(category) % kCategories.size()].name;
}

std::string_view category_key(SoundCategory category, bool speech_pc_female) {
    if (category == SoundCategory::SpeechPc) return speech_pc_female ? "speech_pc_female" : "speech_pc_male";
    return category_name(category);
}

MixBus category_bus(SoundCategory category) {
    return kCategories[static_cast<std::size_t>(category) % kCategories.size()].bus;
}

std::string_view speech_folder_path(SpeechFolder folder) {
    return kSpeechFolders[static_cast<std::size_t>(folder) % kSpeechFolders.size()].path;
}

SoundCategory speech_folder_category(SpeechFolder folder) {
    return kSpeechFolders[static_cast<std::size_t>(folder) % kSpeechFolders.size()].category;
}

namespace cue {

std::optional<std::string> name_key(std::string_view name) {
    name = text_scan::trim(name);
    const std::size_t cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name = name.substr(cut + 1);
    return lowered_nonempty(name);
}

std::optional<std::string> stem(std::string_view name) {
    auto key = name_key(name);
    if (!key) return std::nullopt;
    const std::size_t dot = key->rfind('.');
    if (dot == std::string::npos || dot == 0) return key;
    return lowered_nonempty(std::string_view(*key).substr(0, dot));
}

BattleSpeechSet battle_speech_set(const Vfs& vfs) {
    BattleSpeechSet set;
    for (std::string_view path : vfs.all_paths()) {
        if (path.size() < kBattleFolder.size() || !path.starts_with(kBattleFolder)) continue;
        const std::string_view file = path.substr(kBattleFolder.size());
        if (file.find('/') != std::string_view::npos) continue;
        if (set.size() >= kMaxBattleSpeechStems) continue;
        if (auto s = stem(file)) set.insert(std::move(*s));
    }
    return set;
}

std::vector<std::string> candidates(SoundCategory category, std::string_view name,
                                    const BattleSpeechSet& battle) {
    if (category == SoundCategory::Ui) {
        auto key = name_key(name);
        if (!key) return {};
        return {fmt::format("sound/{}", *key)};
    }
    auto s = stem(name);
    if (!s) return {};
    switch (category) {
        case SoundCategory::Environment:
            return {fmt::format("sound/{}.wav", *s)};
        case SoundCategory::Stream:
            return {fmt::format("sound/{}.mp3", *s)};
        case SoundCategory::Speech:
            return {fmt::format("sound/speech/{}.mp3", *s)};
        case SoundCategory::SpeechPc:
            return {fmt::format("sound/speech/female/{}.mp3", *s),
                    fmt::format("sound/speech/male/{}.mp3", *s)};
        case SoundCategory::SpeechMessage:
            return {fmt::format("sound/speech/messages/{}.mp3", *s)};
        default: {
            const auto again = stem(*s);
            if (again && battle.contains(*again)) return {fmt::format("{}{}.wav", kBattleFolder, *s)};
            return {fmt::format("sound/{}.wav", *s)};
        }
    }
}

std::vector<std::string> speech_pc_candidates(SpeechFolder folder, std::string_view name) {
    auto s = stem(name);
    if (!s) return {};
    return {fmt::format("{}/{}.mp3", speech_folder_path(folder), *s)};
}

std::optional<std::string> opus_variant(std::string_view path) {
    if (!path.ends_with(".mp3") && !path.ends_with(".MP3")) return std::nullopt;
    return std::string(path.substr(0, path.size() - 4)) + ".opus";
}

Result<CueLocation> locate(const Vfs& vfs, SoundCategory category, std::string_view name,
                           std::span<const std::string> candidates) {
    if (candidates.empty())
        return fail(ErrorKind::Schema, "cue: {} has an empty {} name", category_name(category),
                    text_scan::trim(name));
    for (const auto& candidate : candidates) {
        std::optional<VfsLookup> hit;
        if (auto variant = opus_variant(candidate)) hit = vfs.resolve(*variant);
        if (!hit) hit = vfs.resolve(candidate);
        vfs.audit_lookup(candidate, hit.has_value(), hit ? hit->source : 0);
        if (hit) return CueLocation{hit->size, std::move(hit->key), std::string(name), hit->source, category};
    }
    return fail(ErrorKind::Io, "cue: no shipped file for {} '{}' (tried {})", category_name(category),
                text_scan::trim(name), fmt::join(candidates, ", "));
}

Result<CueLocation> locate_speech_pc(const Vfs& vfs, SpeechFolder folder, std::string_view name) {
    const auto paths = speech_pc_candidates(folder, name);
    return locate(vfs, speech_folder_category(folder), name, paths);
}

Result<ByteBuf> read(const Vfs& vfs, SoundCategory category, std::string_view name,
                     const BattleSpeechSet& battle) {
    const auto paths = candidates(category, name, battle);
    auto where = locate(vfs, category, name, paths);
    if (!where) return fail(std::move(where.error()));
    auto too_big = [&](std::uint64_t bytes) {
        return fail(ErrorKind::Limit, "cue: {} is {} bytes; the maximum is {}", where->location, bytes,
                    kMaxCueBytes);
    };
    if (where->size && *where->size > kMaxCueBytes) return too_big(*where->size);
    auto bytes = vfs.read(where->location);
    if (!bytes) return fail(std::move(bytes.error()).with(fmt::format("cue: read {}", where->location)));
    if (bytes->size() > kMaxCueBytes) return too_big(bytes->size());
    return bytes;
}

Result<audio::DecodedAudio> load(const Vfs& vfs, SoundCategory category, std::string_view name,
                                 const BattleSpeechSet& battle) {
    auto bytes = read(vfs, category, name, battle);
    if (!bytes) return fail(std::move(bytes.error()));
    auto decoded = audio::decode_payload(*bytes, audio::kClipBound);
    if (!decoded)
        return fail(
            std::move(decoded.error()).with(fmt::format("cue: {} ('{}')", category_name(category), name)));
    return decoded;
}

}  // namespace cue
}  // namespace ks::sound
