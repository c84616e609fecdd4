#include <gtest/gtest.h>

#include <cstdlib>

#include "ks/assets/archive/install_mount.hpp"
#include "ks/assets/install/game_folder_check.hpp"
#include "ks/assets/install/platform.hpp"
#include "ks/assets/text/speech_languages.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/glb.hpp"
#include "ks/testsupport/hvpak.hpp"
#include "ks/testsupport/install_tree.hpp"

namespace ks::install {
namespace {

namespace fs = std::filesystem;
namespace ts = ks::testsupport;

struct CleanEnv {
    ts::ScopedEnv a{"HALVENDOR_GAMEDATA", nullptr};
    ts::ScopedEnv b{"HALVENDOR_NO_PER_USER_GAMEDATA", "1"};
    ts::ScopedEnv c{"HALVENDOR_CONFIG", nullptr};
};

const std::string kTex = "texfmt-8 bc7-basic alpha-repair soft-edge decontam cutout-mask zstd3";

void setup_manifest(const fs::path& dir, const std::string& stages) {
    ts::write_file(dir / "halvendor-setup.json", "{\"install\": \"\", \"stages\": {" + stages + "}}");
}

TEST(ConvertedFolderCheck, StaleStampWarnings) {
    CleanEnv env;
    ts::TempDir dir;
    const fs::path install = dir / "install", curated = install / "gamedata";
    struct Row {
        std::string stages;
        std::string stale;  // "" for no warning
    } rows[] = {
        {"\"textures\": {\"tool\": \"" + kTex + "\"}, \"models_hd\": {\"tool\": \"ks-meshhd 10\"}", ""},
        {"\"textures\": {\"tool\": \"texfmt-7\"}, \"models_hd\": {\"tool\": \"ks-meshhd 10\"}", "textures"},
        {"\"models_hd\": {\"tool\": \"ks-meshhd 9\"}, \"textures\": {\"tool\": \"old\"}",
         "textures, models_hd"},
        {"\"models_hd\": {\"settings\": \"x\"}", ""},
    };
    for (const auto& r : rows) {
        setup_manifest(curated, r.stages);
        ts::ScopedEnv unset("HALVENDOR_GAMEDATA", nullptr);
        const auto check = check_converted_folder(install, dir / "none.cfg", {});
        ASSERT_EQ(check.curated, curated);
        EXPECT_EQ(platform::env_path("HALVENDOR_GAMEDATA"), curated);
        EXPECT_EQ(std::getenv("HALVENDOR_GAMEDATA"), nullptr);  // published, the environment untouched
        std::vector<std::string> want = {"kestrivane: curated game folder: " + curated.string()};
        if (!r.stale.empty())
            want.push_back(
                "kestrivane: the converted game folder is stale (" + r.stale +
                "); re-run halvendor-setup to refresh it - the converter would write different output");
        EXPECT_EQ(check.lines, want) << r.stages;
    }
    // With HALVENDOR_GAMEDATA already set, only the levels are recorded.
    ts::ScopedEnv set("HALVENDOR_GAMEDATA", curated.c_str());
    EXPECT_TRUE(check_converted_folder(install, dir / "none.cfg", {}).lines.empty());
}

TEST(ConvertedFolderCheck, OldPlanGroundsAndLevels) {
    CleanEnv env;
    ts::TempDir dir;
    const fs::path curated = dir / "install" / "gamedata";
    setup_manifest(curated, "\"models_hd\": {\"settings\": \"building+nature+figure figure_segments 4\"}");
    ts::write_file(curated / "textures" / "landscape_island_001_sand.ktx2", "k");
    ts::write_file(curated / "textures" / "landscape_grass_l3.ktx2", "k");
    ts::write_file(curated / "textures_hd" / "landscape_island_001_sand_l3.ktx2", "k");
    const auto check = check_converted_folder(dir / "install", dir / "none.cfg", {});
    ASSERT_EQ(check.lines.size(), 2u);
    EXPECT_EQ(
        check.lines[1],
        "kestrivane: the HD ground textures are from the old plan (1 ground(s) upscaled from the far chart's "
        "thumbnails, e.g. landscape_island_001_sand); re-run halvendor-setup - it rebuilds them from the "
        "grounds' own .dds");
    EXPECT_EQ(check.hd_figure_levels, (std::vector<std::uint32_t>{4}));

    // "figure_segments" last, or followed by a non-number: measured (no figures: no level);
    // an extreme part with figures that cannot be measured counts as 4.
    for (const char* settings : {"a figure_segments", "figure_segments x"}) {
        setup_manifest(curated, std::string("\"models_hd\": {\"settings\": \"") + settings + "\"}");
        EXPECT_TRUE(record_hd_figure_levels(curated, std::nullopt, {}).empty()) << settings;
    }
    ts::write_file(curated / "models_hd_extreme" / "figure_x.glb", "not a model");
    EXPECT_EQ(record_hd_figure_levels(curated, std::nullopt, {}), (std::vector<std::uint32_t>{4}));
    EXPECT_TRUE(is_ground_texture("Landscape_Island_001_Sand"));
    EXPECT_FALSE(is_ground_texture("landscape_island_01_sand"));
    EXPECT_FALSE(is_ground_texture("landscape_island_001_"));
}

// An HD figure with `triangles` triangles.
ByteBuf hd_figure(std::uint32_t triangles) {
    ts::GlbModel m;
    ts::GlbPrimitive p;
    p.positions = {{0, 0, 0}};
    p.normals = {{0, 0, 1}};
    p.uvs = {{0, 0}};
    p.indices.assign(std::size_t{triangles} * 3, 0);
    m.primitives = {p};
    return ts::write_hd_glb(m);
}

TEST(FigureSegments, NamesVotesAndMeasurement) {
    EXPECT_EQ(figure_model_name("Figure_Hero.GLB"), "figure_hero");
    EXPECT_EQ(figure_model_name("figure_hero.glb.bak"), std::nullopt);
    EXPECT_EQ(figure_model_name("nature_tree.glb"), std::nullopt);
    struct Vote {
        std::uint64_t hd, retail;
        std::optional<std::uint32_t> want;
    } votes[] = {
        {92, 10, 3}, {157, 10, 4}, {39, 10, std::nullopt}, {250, 10, std::nullopt}, {5, 0, std::nullopt}};
    for (const auto& v : votes) EXPECT_EQ(segments_vote(v.hd, v.retail), v.want) << v.hd;

    ts::TempDir dir;
    ts::write_file(dir / "gd" / "models_hd" / "figure_a.glb", hd_figure(9));
    ts::write_file(dir / "gd" / "models_hd" / "Figure_B.GLB", hd_figure(16));
    ts::write_file(dir / "gd" / "models_hd" / "nature_tree.glb", hd_figure(16));
    ts::write_file(dir / "retail" / "mesh" / "figure_a.msb", "m");  // only under mesh/
    ts::write_file(dir / "retail" / "skinning" / "b20" / "figure_b.msb", "m");
    EXPECT_EQ(hd_figure_names(dir / "gd", "models_hd"), (std::set<std::string>{"figure_a", "figure_b"}));
    auto retail = std::make_shared<Vfs>();
    ASSERT_TRUE(retail->index_folder("", dir / "retail"));
    std::vector<std::string> log;
    FigureSegmentsProbe probe{dir / "gd", std::nullopt, [](Bytes) { return std::optional<std::uint64_t>(1); },
                              retail, &log};
    EXPECT_EQ(measure_figure_segments(probe, "models_hd"), 4u);  // one vote each: the tie answers 4
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with(
        "kestrivane: HD figures (models_hd): 4 segments per edge (measured from the files in "))
        << log[0];
    fs::remove(dir / "gd" / "models_hd" / "Figure_B.GLB");
    EXPECT_EQ(measure_figure_segments(probe, "models_hd"), 3u);
    FigureSegmentsProbe no_install{dir / "gd", std::nullopt, {}, nullptr, nullptr};
    EXPECT_EQ(measure_figure_segments(no_install, "models_hd"), std::nullopt);
}

TEST(SetupRecordNotes, OncePerProcess) {
    ts::TempDir dir;
    ts::write_file(dir / "game" / "script" / "a.lua", "x");
    ts::write_file(dir / "orig" / "data" / "b.txt", "x");
    const auto lines = note_setup_record({dir / "game", dir / "orig"});
    EXPECT_EQ(lines, (std::vector<std::string>{"kestrivane: game files: data read from " +
                                               (dir / "orig").string() + " (the setup's record)"}));
    EXPECT_TRUE(note_setup_record({dir / "game", dir / "orig"}).empty());
}

TEST(SpeechLanguages, InstalledAndDetected) {
    ts::TempDir dir;
    const fs::path install = dir.path();
    ts::write_file(install / "languages" / "pol" / "SPEECH.PAK", "p");
    ts::write_hvpak_file(install / "languages" / "fra.hvpak", {ts::stored_entry("fra/text/a.txt", "t")});
    ts::write_hvpak_file(install / "languages" / "spa.hvpak",
                         {ts::stored_entry("spa/sound/speech/a.wav", "w")});
    ts::write_file(install / "languages" / "ger" / "sound" / "speech" / "x.wav", "w");
    EXPECT_EQ(speech::installed_languages(install), (1u << 6) | (1u << 3) | (1u << 0));

    EXPECT_EQ(speech::detect_install_language(install, std::nullopt), 1);
    ts::write_file(dir / "second" / "sound" / "speech" / "langid.lua", "-- language\nClientLanguage = 2\n");
    EXPECT_EQ(speech::detect_install_language(install, dir / "second"), 2);
    EXPECT_EQ(langid::parse("MyClientLanguage = 3"), std::nullopt);

    ts::write_hvpak_file(install / "languages" / "ita.hvpak",
                         {ts::stored_entry("ita/sound/speech/a.wav", "arch"),
                          ts::stored_entry("ita/sound/speech/b.wav", "arch")});
    ts::write_file(install / "languages" / "ita" / "sound" / "speech" / "b.wav", "loose");
    auto vfs = speech::mount_language(install, "ita");
    ASSERT_TRUE(vfs) << vfs.error().to_string();
    EXPECT_EQ(ts::to_string(*vfs->read("sound/speech/a.wav")), "arch");
    EXPECT_EQ(ts::to_string(*vfs->read("sound/speech/b.wav")), "loose");
    EXPECT_FALSE(speech::mount_language(install, "pol"));  // a broken retail pak ends it

    EXPECT_EQ(language::font_languages([](std::string_view s) { return s == "font_fonttable_ru_0512_10px"; }),
              1u << 5);
}

TEST(RunInstallMount, BaseSourcesAndLayerNotes) {
    ts::TempDir dir;
    auto none = mount::open_install(dir.path(), {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(),
              "ks error [io]: " + dir.path().string() + ": no pak/ folder and no base.hvpak");
    // A corrupt retail pak: the error is the archive's own, as a plain mount of the folder gives it.
    ts::write_file(dir / "broken" / "pak" / "ks0.pak", "not a pak at all, far too short");
    auto broken = mount::open_install(dir / "broken", {});
    ASSERT_FALSE(broken);
    Vfs plain;
    auto direct = plain.mount_install(dir / "broken", "");
    ASSERT_FALSE(direct);
    EXPECT_EQ(broken.error().to_string(), direct.error().to_string());
    EXPECT_EQ(broken.error().kind(), ErrorKind::Parse);
    EXPECT_NE(
        broken.error().to_string().find("vfs: parse pak " + (dir / "broken" / "pak" / "ks0.pak").string()),
        std::string::npos);
    ts::write_hvpak_file(dir / "game" / "base.hvpak", {ts::stored_entry("data/a.txt", "a")});
    bool called = false;
    ::testing::internal::CaptureStderr();
    auto m = mount::open_install(dir / "game", [&](Vfs&) {
        called = true;
        return std::vector<std::string>{"mod a skipped", "mod b mounted"};
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kestrivane: mods: mod a skipped\nkestrivane: mods: mod b mounted\n");
    ASSERT_TRUE(m);
    EXPECT_TRUE(called);
    EXPECT_EQ(m->install, dir / "game");
    EXPECT_GT(m->base.size(), 0u);
}

}  // namespace
}  // namespace ks::install
