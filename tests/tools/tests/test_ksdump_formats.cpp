#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ks/image/ktx2.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/glb.hpp"
#include "ks/testsupport/hvm.hpp"
#include "ks/testsupport/textures.hpp"
#include "run_program.hpp"

namespace ks::testsupport {
namespace {

ProgramRun ksdump(std::vector<std::string> args) {
    return run_program(KSDUMP_PATH, args);
}

TEST(KsdumpFormats, TexturesWithPng) {
    TempDir dir;
    DdsSpec dds;
    dds.data = dxt1_block(0xFFFF, 0, 0);
    write_file(dir / "a.dds", write_dds(dds));
    auto run = ksdump({"dds", (dir / "a.dds").string(), "--png", (dir / "a.png").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["format"], "DXT1");
    EXPECT_EQ(j["width"], 4);
    EXPECT_EQ(j["levels"], 1);
    std::uint32_t w = 0, h = 0;
    const ByteVec png = read_png(read_file(dir / "a.png"), w, h);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(png, ByteVec(64, 255));

    TgaSpec tga;
    tga.pixels = {1, 2, 3, 4};
    write_file(dir / "a.tga", write_tga(tga));
    run = ksdump({"tga", (dir / "a.tga").string(), "--png", (dir / "t.png").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["format"], "BGRA8");
    EXPECT_EQ(read_png(read_file(dir / "t.png"), w, h), (ByteVec{3, 2, 1, 4}));

    image::ktx2::Ktx2Texture tex;
    tex.width = tex.height = 4;
    tex.levels = {bc7_solid_block(8, 6, 4, 2)};
    tex.alpha = image::AlphaMode::Sheet;
    write_file(dir / "a.ktx2", *image::ktx2::write(tex, 3));
    run = ksdump({"ktx2", (dir / "a.ktx2").string(), "--png", (dir / "k.png").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["format"], "BC7");
    EXPECT_EQ(j["alpha"], "sheet");
    EXPECT_EQ(read_png(read_file(dir / "k.png"), w, h).at(1), 6);
}

TEST(KsdumpFormats, MeshesAndFailures) {
    TempDir dir;
    cooked_mesh::CookedMesh mesh;
    mesh.bones = {"root"};
    mesh.submeshes.resize(1);
    mesh.submeshes[0].vertices = {{{1, 2, 3}, {0, 0, 1}, {0, 0}}};
    mesh.submeshes[0].indices = {0, 0, 0};
    write_file(dir / "m.hvm", write_hvm(mesh));
    auto run = ksdump({"hvm", (dir / "m.hvm").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["submeshes"][0]["indices"], 3);
    EXPECT_EQ(j["bounds_max"][2], 3.0);

    GlbModel model;
    GlbPrimitive p;
    p.positions = {{0, 0, 0}};
    p.normals = {{0, 0, 1}};
    p.uvs = {{0, 0}};
    p.indices = {0, 0, 0};
    model.primitives = {p};
    write_file(dir / "m.glb", write_hd_glb(model));
    run = ksdump({"glb", (dir / "m.glb").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["primitives"][0]["vertices"], 1);

    write_file(dir / "bad.hvm", "HVM2");
    run = ksdump({"hvm", (dir / "bad.hvm").string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "ks error [parse]: hvm: not a cooked mesh (magic)\n");
    run = ksdump({"ktx2", (dir / "missing.ktx2").string()});
    EXPECT_EQ(run.exit_code, 1);
}

}  // namespace
}  // namespace ks::testsupport
