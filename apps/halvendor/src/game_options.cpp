// GameOptions::parse reads the options in a fixed order. Numbers are read strictly (plain
// decimal digits after one optional "+", within the field's width); a malformed number in any
// numeric option is refused with an error that names the option and the text given, rather
// than being dropped or replaced by a default behind the player's back.
#include "game_options.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "ks/assets/install/install.hpp"
#include "ks/assets/log.hpp"
#include "switches.hpp"

namespace fs = std::filesystem;

namespace halvendor {
namespace {

std::string_view trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = s.find(sep, pos);
        out.push_back(s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return out;
}

bool is_plain_folder(const fs::path& p) {
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    return !ec && fs::is_directory(st);
}

ks::Result<std::vector<std::uint16_t>> parse_spell_list(std::string_view text) {
    std::vector<std::uint16_t> ids;
    for (auto item : split(text, ',')) {
        item = trim(item);
        if (item.empty()) continue;
        auto n = cli::parse_unsigned(item, 0xFFFF);
        if (!n)
            return ks::fail(ks::ErrorKind::Schema,
                            "--hero-spells expects spell ids (ID,ID,...), got '{}' in '{}'", item, text);
        ids.push_back(static_cast<std::uint16_t>(*n));
    }
    return ids;
}

ks::Result<std::vector<HudShot>> parse_hud_shots(std::string_view text) {
    std::vector<HudShot> shots;
    for (auto item : split(text, ',')) {
        item = trim(item);
        if (item.empty()) continue;
        HudShot shot;
        std::string_view body = item;
        if (body.back() == 'r') {
            shot.flag = true;
            while (!body.empty() && body.back() == 'r') body.remove_suffix(1);
        }
        auto x = body.find('x');
        std::optional<std::uint64_t> w, h;
        if (x != std::string_view::npos) {
            w = cli::parse_unsigned(trim(body.substr(0, x)), 0xFFFFFFFFull);
            h = cli::parse_unsigned(trim(body.substr(x + 1)), 0xFFFFFFFFull);
        }
        if (!w || !h)
            return ks::fail(ks::ErrorKind::Schema, "--hud-shots expects sizes WxH or WxHr, got '{}' in '{}'",
                            item, text);
        shot.width = static_cast<std::uint32_t>(*w);
        shot.height = static_cast<std::uint32_t>(*h);
        shots.push_back(shot);
    }
    return shots;
}

}  // namespace

ks::Result<std::pair<std::uint16_t, std::uint16_t>> parse_cell(std::string_view name, std::string_view text) {
    auto comma = text.find(',');
    if (comma != std::string_view::npos) {
        auto x = cli::parse_unsigned(text.substr(0, comma), 0xFFFF);
        auto y = cli::parse_unsigned(text.substr(comma + 1), 0xFFFF);
        if (x && y) return std::make_pair(static_cast<std::uint16_t>(*x), static_cast<std::uint16_t>(*y));
    }
    return ks::fail(ks::ErrorKind::Schema, "--{} expects X,Y cells, got '{}'", name, text);
}

ks::Result<GameOptions> GameOptions::parse(const cli::Options& o, AudioMode audio_mode) {
    GameOptions g;
    if (auto v = o.value("config")) g.settings_file = fs::path(*v);
    if (auto v = o.value("install")) {
        g.install = *v;
    } else {
        auto found = ks::install::discover(std::nullopt, g.settings_file);
        if (!found)
            return ks::fail(
                ks::ErrorKind::Schema,
                "no game install found: pass --install DIR, or copy the exe into the Kestrivane Meridane "
                "folder (the settings file, the registry and the Steam libraries are searched)");
        g.install = found->path;
        ks::logf("install: {} (found {})", found->path.string(), ks::install::group_label(found->group));
    }
    std::optional<std::string> corpus = o.value("corpus");
    if (!corpus) corpus = switches::env("KESTRIVANE_CORPUS");
    if (corpus && is_plain_folder(*corpus)) g.corpus = fs::path(*corpus);
    if (auto v = o.value("map")) g.map = fs::path(*v);
    if (o.has("no-border-scroll")) g.border_scroll = false;
    if (o.has("no-tuning"))
        g.tuning.choice = TuningChoice::None{};
    else if (auto v = o.value("tuning"))
        g.tuning.choice = TuningChoice::File{*v};
    if (o.has("no-art")) g.art = false;
    g.autostart = o.has("autostart");
    g.tutorial = o.has("tutorial");
    if (o.has("talk") || o.value("talk-npc")) {
        g.talk = true;
        auto npc = o.parse_u32("talk-npc");
        if (!npc) return tl::unexpected(npc.error());
        if (*npc) g.talk_npc = **npc;
    }
    if (auto v = o.value("hero")) {
        auto cell = parse_cell("hero", *v);
        if (!cell) return tl::unexpected(cell.error());
        g.hero_cell = *cell;
    }
    if (auto v = o.value("hero-spells")) {
        auto ids = parse_spell_list(*v);
        if (!ids) return tl::unexpected(ids.error());
        g.hero_spells = std::move(*ids);
    }
    g.run_dir = o.value("run-dir");
    if (auto v = o.value("load")) g.load = fs::path(*v);
    if (auto v = o.value("save-dir")) g.save_dir = fs::path(*v);
    if (auto v = o.value("save-sources")) {
        std::vector<fs::path> sources;
        for (auto item : split(*v, ';')) {
            item = trim(item);
            if (!item.empty()) sources.emplace_back(std::string(item));
        }
        g.save_sources = std::move(sources);
    }
    auto save_at = o.parse_u64("save-at");
    if (!save_at) return tl::unexpected(save_at.error());
    g.save_at = *save_at;
    g.reload = o.has("reload");
    g.no_scripts = o.has("no-scripts");
    g.loot = o.has("loot");
    g.feedback = o.has("feedback");
    g.xp = o.has("xp");
    g.rts = o.has("rts");
    g.cast = o.has("cast");
    g.effects = o.has("effects");
    g.stress = o.has("stress");
    g.quests = o.has("quests");
    if (auto v = o.value("hud-shots")) {
        auto shots = parse_hud_shots(*v);
        if (!shots) return tl::unexpected(shots.error());
        g.hud_shots = std::move(*shots);
    }
    if (o.has("charwin")) {
        g.charwin = true;
        auto w = o.parse_u32("width");
        if (!w) return tl::unexpected(w.error());
        auto h = o.parse_u32("height");
        if (!h) return tl::unexpected(h.error());
        g.charwin_width = w->value_or(1920);
        g.charwin_height = h->value_or(1080);
    }
    g.shot = o.has("shot");
    g.cutscene = o.has("cutscene");
    if (o.has("no-cloak")) g.cloak = false;
    g.audio_mode = audio_mode;
    return g;
}

}  // namespace halvendor
