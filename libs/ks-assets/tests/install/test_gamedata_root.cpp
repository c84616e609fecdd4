#include <gtest/gtest.h>

#include <array>

#include "ks/assets/formats/asset_utils.hpp"
#include "ks/assets/formats/texture_names.hpp"
#include "ks/assets/install/gamedata_root.hpp"
#include "ks/assets/install/texture_manifest.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;
namespace ts = ks::testsupport;

struct CleanEnv {
    ts::ScopedEnv a{"HALVENDOR_GAMEDATA", nullptr};
    ts::ScopedEnv b{"KESTRIVANE_INSTALL", nullptr};
    ts::ScopedEnv c{"KESTRIVANE_CORPUS", nullptr};
    ts::ScopedEnv d{"HALVENDOR_NO_PER_USER_GAMEDATA", nullptr};
    ts::ScopedEnv e{"LOCALAPPDATA", nullptr};
    ts::ScopedEnv f{"XDG_DATA_HOME", nullptr};
};

TEST(GamedataRoot, SearchOrder) {
    CleanEnv env;
    ts::TempDir dir;
    {
        // The per-user folder of Linux when no Windows variable is set.
        ts::ScopedEnv home("HOME", (dir / "home").c_str());
        EXPECT_EQ(gamedata::root(), dir / "home" / ".local" / "share" / "Halvendor" / "gamedata");
        ts::ScopedEnv xdg("XDG_DATA_HOME", (dir / "data").c_str());
        EXPECT_EQ(gamedata::root(), dir / "data" / "Halvendor" / "gamedata");
    }
    {
        ts::ScopedEnv local("LOCALAPPDATA", dir.path().c_str());
        EXPECT_EQ(gamedata::root(), dir.path() / "Halvendor" / "gamedata");
        ts::ScopedEnv off("HALVENDOR_NO_PER_USER_GAMEDATA", "1");
        EXPECT_EQ(gamedata::root(), std::nullopt);
    }
    // The install's own folder fails the test, its gamedata subfolder passes.
    const fs::path install = dir / "install";
    ts::write_file(install / "gamedata" / "faces.hvpak", "x");
    ts::ScopedEnv inst("KESTRIVANE_INSTALL", install.c_str());
    EXPECT_EQ(gamedata::root(), install / "gamedata");
    EXPECT_EQ(gamedata::checked_root(), install / "gamedata");
    // A missing HALVENDOR_GAMEDATA is still the root, but not the checked root; empty is unset.
    ts::ScopedEnv gd("HALVENDOR_GAMEDATA", (dir / "missing").c_str());
    EXPECT_EQ(gamedata::root(), dir / "missing");
    EXPECT_EQ(gamedata::checked_root(), install / "gamedata");
    ts::ScopedEnv empty("HALVENDOR_GAMEDATA", "");
    EXPECT_EQ(gamedata::root(), install / "gamedata");
}

TEST(GamedataRoot, FolderTestsAndPaths) {
    ts::TempDir dir;
    ts::write_file(dir / "extreme" / "models_hd_extreme.hvpak", "x");
    EXPECT_TRUE(gamedata::has_archives(dir / "extreme"));
    EXPECT_FALSE(gamedata::is_usable_root(dir / "extreme"));
    ts::write_file(dir / "faces" / "faces.hvpak", "x");
    EXPECT_TRUE(gamedata::is_usable_root(dir / "faces"));
    ts::write_file(dir / "main" / "halvendor.hvpak", "x");
    EXPECT_TRUE(gamedata::is_usable_root(dir / "main"));
    EXPECT_FALSE(gamedata::is_usable_root(dir / "main" / "halvendor.hvpak"));

    EXPECT_EQ(gamedata::texture_path("r", "Grass"), fs::path("r") / "textures" / "Grass.ktx2");
    EXPECT_EQ(gamedata::hd_texture_path("r", "g"), fs::path("r") / "textures_hd" / "g.ktx2");
    EXPECT_EQ(hvpak::archive_path("f", "audio"), fs::path("f") / "audio.hvpak");

    ts::write_file(dir / "m" / "models_hd" / "Figure_Hero.GLB", "x");
    EXPECT_EQ(gamedata::find_hd_model(dir / "m", "figure_hero"), dir / "m" / "models_hd" / "Figure_Hero.GLB");
    ts::write_file(dir / "m" / "models_hd" / "exact.glb", "x");
    EXPECT_EQ(gamedata::find_hd_model(dir / "m", "exact"), dir / "m" / "models_hd" / "exact.glb");
    EXPECT_EQ(gamedata::find_hd_model(dir / "m", "none"), std::nullopt);

    ts::write_file(dir / "s" / "textures" / "a.ktx2", "x");
    ts::write_file(dir / "s" / "textures" / "sub" / "b.ktx2", "x");
    ts::write_file(dir / "s" / "textures" / ".ktx2", "x");
    ts::write_file(dir / "s" / "textures" / "c.dds", "x");
    EXPECT_EQ(gamedata::ktx2_stems(gamedata::sources(dir / "s"), "textures"),
              (std::unordered_set<std::string>{"a", ""}));
}

void manifest(const fs::path& path, const std::string& entries) {
    ts::write_file(path, "{\"version\": 3, \"entries\": {" + entries + "}}");
}

TEST(TextureManifest, StaleStamps) {
    ts::TempDir dir;
    EXPECT_EQ(assets::scan_texture_manifests(dir.path()), (assets::TextureStampReport{"", 0, 0}));
    const std::string prev = "\"texfmt-7 bc7-basic alpha-repair soft-edge decontam zstd3\"";
    const std::string cur = "\"texfmt-8 bc7-basic alpha-repair soft-edge decontam cutout-mask zstd3\"";
    manifest(dir / "textures_hd" / "manifest.json",
             "\"hd:landscape_grass_l7.tga\": {\"tool\": " + prev + "}");
    auto r = assets::scan_texture_manifests(dir.path());
    EXPECT_EQ(r, (assets::TextureStampReport{std::string(assets::kPreviousTextureToolStamp), 1, 1}));
    EXPECT_EQ(
        assets::stale_texture_warning(r),
        "curated textures: 1 of 1 entries were converted by an older tool (`texfmt-7 bc7-basic alpha-repair "
        "soft-edge decontam zstd3`, now `texfmt-8 bc7-basic alpha-repair soft-edge decontam cutout-mask "
        "zstd3`); re-run `kskit command call assets.convert` with KESTRIVANE_INSTALL set to refresh them");
    struct Row {
        std::string key;
        bool stale;
    } rows[] = {{"landscape_grass_l7.tga", false},
                {"hd:Landscape_Grass_L7.DDS", true},
                {"hd:landscape_grass_lx", false}};
    for (const auto& row : rows) {
        manifest(dir / "textures_hd" / "manifest.json", "\"" + row.key + "\": {\"tool\": " + prev + "}");
        EXPECT_EQ(assets::scan_texture_manifests(dir.path()).stale, row.stale ? 1u : 0u) << row.key;
    }
    // Keys in byte order: the first stale entry has no tool, the second "texfmt-6".
    manifest(dir / "textures" / "manifest.json",
             "\"b\": {\"tool\": \"texfmt-6\"}, \"a\": {}, \"c\": {\"tool\": " + cur + "}, \"d\": 5");
    ts::write_file(dir / "textures_hd" / "manifest.json", "not json");
    r = assets::scan_texture_manifests(dir.path());
    EXPECT_EQ(r, (assets::TextureStampReport{"texfmt-6", 4, 3}));
    EXPECT_EQ(assets::stale_texture_warning({"", 5, 0}), std::nullopt);
}

TEST(AssetNames, NameKeyAndChannelMeans) {
    EXPECT_EQ(assets::name_key("data/Models/Hut.MSB"), "hut");
    EXPECT_EQ(assets::name_key("gfx\\Land\\Grass.Tile.dds"), "grass.tile");
    EXPECT_EQ(assets::name_key("README"), "readme");
    EXPECT_EQ(assets::name_key(".hidden"), "");
    EXPECT_EQ(assets::name_key("folder/"), "");

    std::array<std::uint8_t, 64> block{};
    for (std::size_t i = 0; i < 16; ++i) {
        block[i * 4] = 10;
        block[i * 4 + 1] = 20;
        block[i * 4 + 2] = 30;
        block[i * 4 + 3] = 255;
    }
    std::vector<bc_encode::Pixel> pixels;
    for (std::size_t i = 0; i < 16; ++i) pixels.emplace_back(block.data() + i * 4, 4);
    EXPECT_EQ(bc_encode::channel_means({0, 1, 2}, pixels, 16.0f), (std::array<float, 3>{10, 20, 30}));
    EXPECT_EQ(bc_encode::channel_means({2, 1, 0}, pixels, 16.0f), (std::array<float, 3>{30, 20, 10}));
    EXPECT_EQ(bc_encode::channel_means({0, 1, 2}, {}, 4.0f), (std::array<float, 3>{0, 0, 0}));
}

}  // namespace
}  // namespace ks
