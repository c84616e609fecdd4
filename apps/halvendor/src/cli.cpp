// Command-line parsing. The two option tables are data: the parser, the pre-scan of the start
// path and the "unknown option" message all read them. The usage text is laid out by a small
// table of sections and rows: option and argument in a 24-column field after two spaces,
// descriptions from column 27, continuation lines indented by 26 spaces.
#include "cli.hpp"

#include <array>

#include <fmt/format.h>

#include "version.hpp"

namespace halvendor::cli {
namespace {

constexpr std::array<std::string_view, 29> kFlags = {
    "headless",  "placeholder", "help",     "no-border-scroll", "smoke",      "no-audio",
    "no-art",    "autostart",   "talk",     "reload",           "no-scripts", "loot",
    "feedback",  "xp",          "rts",      "quests",           "cast",       "charwin",
    "shot",      "cutscene",    "effects",  "stress",           "no-intro",   "realtime",
    "no-tuning", "tutorial",    "no-cloak", "fullscreen",       "console",
};

constexpr std::array<std::string_view, 42> kValueOptions = {
    "frames",
    "steps",
    "tick",
    "width",
    "height",
    "title",
    "map",
    "object-mesh",
    "object-texture",
    "figure-mesh",
    "figure-skin",
    "figure-skeleton",
    "figure-animation",
    "figure-texture",
    "terrain-texture",
    "texture-root",
    "run-dir",
    "dir",
    "out",
    "metadata",
    "spec",
    "install",
    "hero",
    "hero-spells",
    "walk",
    "figure",
    "max-frames",
    "corpus",
    "talk-npc",
    "load",
    "save-dir",
    "save-sources",
    "save-at",
    "hud-shots",
    "scenario",
    "input",
    "config",
    "tuning",
    "serve",
    "warm",
    "log-dir",
    "freegame",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view name) {
    for (auto n : table)
        if (n == name) return true;
    return false;
}

std::string known_options_list() {
    std::string out;
    auto add = [&](std::string_view item) {
        if (!out.empty()) out += ", ";
        out += item;
    };
    for (auto f : kFlags) add(fmt::format("--{}", f));
    for (auto v : kValueOptions) add(fmt::format("--{} <value>", v));
    add("--version");
    return out;
}

ks::Result<std::optional<std::uint64_t>> typed(const Options& o, std::string_view name, std::uint64_t max) {
    auto v = o.value(name);
    if (!v) return std::optional<std::uint64_t>{};
    auto n = parse_unsigned(*v, max);
    if (!n) return ks::fail(ks::ErrorKind::Schema, "--{} expects an integer, got '{}'", name, *v);
    return n;
}

// One row of the usage text: the option column (empty for a plain text line) and its lines.
struct UsageRow {
    std::string_view option;
    std::vector<std::string_view> lines;
};
struct UsageSection {
    std::vector<std::string_view> heading;
    std::vector<UsageRow> rows;
};

const std::vector<UsageSection>& usage_sections() {
    static const std::vector<UsageSection> sections = {
        {{"GAME OPTIONS (the game itself: `halvendor` or `halvendor run`):"},
         {
             {"--install DIR",
              {"the install (a folder with pak/); default: beside the exe, the",
               "settings file's Game.Install, the registry, Steam, GOG/retail folders"}},
             {"--fullscreen", {"open borderless-fullscreen whatever the settings' window row says"}},
             {"--no-cloak", {"no cloaked map change at a portal (CAMPAIGN-01-20)"}},
             {"--console",
              {"show the log lines in a console window (a release exe has none;",
               "started from a terminal it prints there without this)"}},
             {"--log-dir DIR",
              {"write the game log and crash files into DIR (default: the",
               "per-user Halvendor\\logs folder; HALVENDOR_LOG_DIR does the same)"}},
             {"--freegame STEM",
              {"start the free game on that map at once (the editor's try-on-",
               "a-skirmish-map launch): no menu, no pre-game step, the", "ready-made hero"}},
             {"--hero-spells ID,ID,...", {"give the hero these spells (spell ids) at the start"}},
         }},
        {{"PLAY OPTIONS (live view: WASD/arrows scroll, wheel or PgUp/PgDn zoom, Q/E or middle drag",
          "  rotate, Space centres on the hero, left click sends the hero running, Esc quits):"},
         {
             {"--install DIR",
              {"the install (pak/, data/); default: found beside the exe,",
               "in the settings file, in the registry or in a Steam library"}},
             {"--hero X,Y", {"spawn the hero at a cell (default: owner-1 unit-0 figure, else map centre)"}},
             {"--figure N", {"control figure N instead"}},
             {"--walk X,Y", {"order the hero to run there at start"}},
             {"--no-border-scroll", {"switch edge scrolling off"}},
             {"--max-frames N", {"close after N frames"}},
             {"--headless --steps N", {"one offscreen frame (play.png in the run dir) after N ticks"}},
         }},
        {{"RUN OPTIONS:"},
         {
             {"--headless", {"run the bounded path with no window"}},
             {"--frames N", {"frames to render (default 60)"}},
             {"--steps N", {"game ticks to step before rendering (default 0)"}},
             {"--map PATH", {"a .map to build the world from"}},
             {"--object-mesh PATH", {"a .msb/.msh drawn at each entity's cell"}},
             {"--object-texture PATH", {"a texture applied to every object material"}},
             {"--figure-mesh PATH", {"a figure's .msb"}},
             {"--figure-skin PATH", {"the figure's .bsi"}},
             {"--figure-skeleton PATH", {"the figure's .bor"}},
             {"--figure-animation PATH", {"the figure's .bob"}},
             {"--figure-texture PATH", {"a texture applied to every figure material"}},
             {"--terrain-texture PATH", {"a texture for the terrain"}},
             {"--texture-root PATH", {"the tree a material's texture name resolves under"}},
             {"--placeholder", {"draw a placeholder cube for entities with no mesh"}},
             {"--tick N", {"the tick the figures animate at (default: the world's tick)"}},
             {"--width N --height N", {"the capture resolution (default 640x480)"}},
             {"--title TEXT", {"the window title"}},
             {"--run-dir DIR", {"a run directory relative to the working directory"}},
             {"--out FILE", {"the image path under the run directory (default frame.png)"}},
             {"--metadata FILE", {"the sidecar path under the run directory"}},
             {"--scenario NAME|FILE", {"play a scenario in the window (apps/halvendor/scenarios)"}},
             {"--input inject|os", {"how the script's clicks and keys reach the window"}},
             {"--realtime",
              {"run the scenario on the wall clock (default: the fixed clock,",
               "one sim tick per frame and waits counted in ticks)"}},
         }},
        {{"SHEET OPTIONS:"},
         {
             {"--spec FILE", {"the review sheet spec (halvendor.review.sheet.v1)"}},
             {"--dir DIR", {"the sheet directory (render: output; assemble: input)"}},
             {"--run-dir DIR", {"the run root for a sheet with no --dir"}},
         }},
    };
    return sections;
}

}  // namespace

std::span<const std::string_view> flag_names() {
    return kFlags;
}
std::span<const std::string_view> value_option_names() {
    return kValueOptions;
}
bool is_flag(std::string_view name) {
    return contains(kFlags, name);
}
bool is_value_option(std::string_view name) {
    return contains(kValueOptions, name);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto d = static_cast<std::uint64_t>(c - '0');
        if (n > (max - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

ks::Result<Options> Options::parse(std::span<const std::string> words) {
    Options o;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.size() >= 2 && w[0] == '-' && w[1] == '-') {
            std::string_view body = std::string_view(w).substr(2);
            auto eq = body.find('=');
            std::string name(body.substr(0, eq));
            std::optional<std::string> attached;
            if (eq != std::string_view::npos) attached = std::string(body.substr(eq + 1));
            if (name == "version") {
                o.flags_.insert(name);
            } else if (is_flag(name)) {
                if (attached)
                    return ks::fail(ks::ErrorKind::Schema, "--{} is a flag and takes no value", name);
                o.flags_.insert(name);
            } else if (is_value_option(name)) {
                std::string value;
                if (attached) {
                    value = *attached;
                } else if (i + 1 < words.size()) {
                    value = words[++i];
                } else {
                    return ks::fail(ks::ErrorKind::Schema, "--{0} needs a value (--{0} <value>)", name);
                }
                o.values_[name] = std::move(value);
            } else {
                return ks::fail(ks::ErrorKind::Schema, "unknown option --{}; known options: {}", name,
                                known_options_list());
            }
        } else if (!o.command_) {
            o.command_ = w;
        } else {
            o.positionals_.push_back(w);
        }
    }
    return o;
}

std::optional<std::string> Options::value(std::string_view name) const {
    auto it = values_.find(std::string(name));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

ks::Result<std::optional<std::uint32_t>> Options::parse_u32(std::string_view name) const {
    auto r = typed(*this, name, 0xFFFFFFFFull);
    if (!r) return tl::unexpected(r.error());
    if (!*r) return std::optional<std::uint32_t>{};
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(**r));
}

ks::Result<std::optional<std::uint64_t>> Options::parse_u64(std::string_view name) const {
    return typed(*this, name, ~std::uint64_t{0});
}

tl::expected<std::uint16_t, std::string> parse_u16_option(const std::optional<std::string>& token,
                                                          std::string_view what) {
    if (!token) return tl::unexpected(fmt::format("missing {}", what));
    auto n = parse_unsigned(*token, 0xFFFF);
    if (!n) return tl::unexpected(fmt::format("'{}' is not a valid {}", *token, what));
    return static_cast<std::uint16_t>(*n);
}

std::string usage_text() {
    std::string out = fmt::format("halvendor {}\n\n", version_number());
    out += "A bounded windowed front over the same sim and render path as the offscreen captures.\n\n";
    out += "USAGE:\n";
    out += "  halvendor [OPTIONS]\n";
    out += "  halvendor play --map FILE.map [PLAY OPTIONS]   (also: halvendor --map FILE.map)\n";
    out += "  halvendor sheet <render|assemble|template> [OPTIONS]\n\n";
    for (const auto& section : usage_sections()) {
        for (auto h : section.heading) out += fmt::format("{}\n", h);
        for (const auto& row : section.rows) {
            bool first = true;
            for (auto line : row.lines) {
                if (first) {
                    std::string head = fmt::format("  {}", row.option);
                    if (head.size() < 26)
                        head.resize(26, ' ');
                    else
                        head += ' ';
                    out += head;
                } else {
                    out += std::string(26, ' ');
                }
                out += line;
                out += '\n';
                first = false;
            }
        }
        out += '\n';
    }
    out += "  --help, --version\n";
    return out;
}

}  // namespace halvendor::cli
