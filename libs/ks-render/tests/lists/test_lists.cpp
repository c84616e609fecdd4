#include <gtest/gtest.h>

#include <cstring>

#include "ks/render/lists/lists.hpp"
#include "ks/testsupport/textures.hpp"

namespace ks::render {
namespace {

ScriptScalar scalar(double n) {
    return ScriptScalar{std::nullopt, n};
}
ScriptScalar text(std::string t, std::optional<double> n = std::nullopt) {
    return ScriptScalar{std::move(t), n};
}

TEST(ScriptPairs, NameNumbers) {
    const std::vector<ScriptPair> pairs = {
        {text("3", 3), scalar(-5)},     {text("big"), scalar(5e9)},  {text("frac"), scalar(2.9)},
        {text("str"), text("12", 12)},  {ScriptScalar{}, scalar(1)}, {text("nan"), scalar(NAN)},
        {text("\xe9t\xe9"), scalar(1)}, {text("none"), text("x")},
    };
    const auto out = script_pairs::name_numbers(pairs);
    const std::vector<std::pair<std::string, std::uint32_t>> want = {
        {"3", 0}, {"big", 4294967295u}, {"frac", 2}, {"str", 12}, {"nan", 0}, {"\xc3\xa9t\xc3\xa9", 1}};
    EXPECT_EQ(out, want);
    const auto texts = script_pairs::number_texts(
        {{text("7", 7), text("seven")}, {scalar(2), text("a\xff")}, {text("x"), text("y")}});
    EXPECT_EQ(texts, (std::vector<std::pair<double, std::string>>{{7, "seven"}, {2, "a\xef\xbf\xbd"}}));
}

TEST(AnimParts, LinksAndDefaults) {
    std::vector<AnimDataItem> entries(3);
    entries[0].link_flag = 1;
    entries[0].link = 2;
    entries[1].link_flag = 1;
    entries[1].link = 3;  // equal to the count: not ok
    entries[2].link_flag = 1;
    entries[2].link = -1;
    entries[2].block = AnimDataItem::Block{{1, 2, 3, 4, 5, 6, 7, 8}, 0.5f, {9, 8, 7, 6}};
    std::uint64_t counter = 10;
    const auto parts = anim_parts::from_des(entries, 3, counter);
    EXPECT_EQ(parts[0].link_ok, 1u);
    EXPECT_EQ(parts[1].link_ok, 0u);
    EXPECT_EQ(parts[2].link_ok, 0u);
    EXPECT_EQ(parts[0].extra, (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ(parts[2].extra, (std::array<float, 4>{9, 8, 7, 6}));
    EXPECT_EQ(parts[2].extra3, 0.5f);
    EXPECT_EQ(parts[2].index, 12u);
    EXPECT_EQ(counter, 13u);
}

TEST(SkinWeights, TopFourNormalised) {
    std::vector<BoneWeights> out;
    skin::top_four_weights({{{1, 0.05f}, {2, 0.5f}, {3, 0.05f}, {4, 0.3f}, {5, 0.1f}},
                            {{7, 0.0000005f}},
                            {{8, 0.25f}, {9, 0.25f}},
                            {}},
                           out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].bones, (std::array<std::uint32_t, 4>{2, 4, 5, 1}));  // ties keep input order
    EXPECT_FLOAT_EQ(out[0].weights[0], 0.5f / 0.95f);
    EXPECT_FLOAT_EQ(out[0].weights[3], 0.05f / 0.95f);
    EXPECT_EQ(out[1], BoneWeights{});
    EXPECT_EQ(out[2].bones, (std::array<std::uint32_t, 4>{8, 9, 0, 0}));
    EXPECT_EQ(out[3], BoneWeights{});
}

TEST(ListConversions, PercentileIdentityQuadsAndTextures) {
    std::vector<std::pair<bool, float>> p;
    cloth::percentile_90({{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {4}, {1, 3}, {}}, p);
    EXPECT_EQ(p, (std::vector<std::pair<bool, float>>{{true, 9}, {true, 4}, {true, 3}, {false, 0}}));

    Mat4 m = kIdentity;
    m[12] = 5;
    EXPECT_EQ(pose::identity_fill({m, std::nullopt}), (std::vector<Mat4>{m, kIdentity}));

    std::vector<std::uint8_t> bytes;
    const std::tuple<std::uint32_t, float, float> quads[] = {{7, 1.5f, 2.5f}};
    effects::quad_vertices(quads, {0.1f, 0.2f, 0.3f, 0.4f}, bytes);
    ASSERT_EQ(bytes.size(), 44u);
    float f[8];
    std::memcpy(f, bytes.data() + 4, sizeof f);
    EXPECT_EQ(f[0], 2.5f);
    EXPECT_EQ(f[1], 1.5f);
    EXPECT_EQ(f[7], 0.4f);

    auto held = std::make_shared<int>(1);
    std::vector<RetainedTexture> retained = {{"a", held, 4, 4}, {"b", held, 4, 4}, {"c", held, 8, 8}};
    const TextureKey keys[] = {{"c", 8, 8}, {"a", 4, 4}, {"b", 4, 8}};
    const auto kept = texture_share::keep_matching(std::move(retained), keys);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].name, "a");
    EXPECT_EQ(kept[1].name, "c");
    EXPECT_EQ(held.use_count(), 3);  // b's reference dropped
}

TEST(ListConversions, AgedRecords) {
    const auto now = std::chrono::steady_clock::now();
    const std::deque<std::pair<std::chrono::steady_clock::time_point, int>> ring = {
        {now - std::chrono::milliseconds(250), 1}, {now + std::chrono::seconds(1), 2}};
    const auto aged = effects::aged_records(ring, now);
    ASSERT_EQ(aged.size(), 2u);
    EXPECT_DOUBLE_EQ(aged[0].first, 0.25);
    EXPECT_EQ(aged[0].second, 1);
    EXPECT_EQ(aged[1].first, 0.0);
}

// A DataSource over a map of names to bytes.
class MapSource : public DataSource {
  public:
    std::map<std::string, ByteBuf> files;
    std::optional<ByteBuf> read(std::string_view path) const override {
        auto it = files.find(std::string(path));
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    bool contains(std::string_view path) const override { return files.contains(std::string(path)); }
    std::vector<std::string> list(std::string_view) const override { return {}; }
    std::string describe() const override { return "map"; }
    void fmt(std::string& out) const override { out += "map"; }
    std::optional<ByteBuf> read_prefix(std::string_view path, std::uint64_t) const override {
        return read(path);
    }
};

TEST(ListConversions, FirstProbedTextureSkipsPng) {
    auto src = std::make_shared<MapSource>();
    const auto png = ks::testsupport::write_png(std::vector<std::uint8_t>(4 * 4, 255), 2, 2);
    src->files["texture/shiny"] = ByteBuf(png.begin(), png.end());
    const auto dds = ks::testsupport::write_dds(
        ks::testsupport::masked_dds(8, 4, std::vector<std::uint8_t>(8 * 4 * 4, 1)));
    src->files["texture/wall"] = ByteBuf(dds.begin(), dds.end());
    SourceSet set;
    set.push(src);
    const std::string names[] = {"missing", "shiny", "wall"};
    EXPECT_EQ(art::first_probed_texture(names, set), 8u);
    EXPECT_EQ(art::first_probed_texture(std::span(names, 2), set), std::nullopt);
}

TEST(ListConversions, ObjectSpheresUseColumnLengths) {
    Mat4 flip = kIdentity;
    flip[0] = -2;  // a negative scale still gives a positive radius
    const Mat4 transforms[] = {flip};
    const ObjectSphere spheres[] = {{1, {1, 0, 0}, 3}, {0, {}, 1}};
    CullFrame frame{1, transforms, {}, [](Vec3 c, float r, float alt) {
                        return std::pair{r > 0, c[0] * 100 + r * 10 + alt};
                    }};
    std::map<std::uint64_t, std::pair<float, bool>> out;
    const std::uint64_t ids[] = {0, 1, 5};
    cull::object_spheres(ids, frame, spheres, {{0, 0}, {1, 0}}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].second);
    EXPECT_FLOAT_EQ(out[0].first, -200 + 60 + 6);
}

}  // namespace
}  // namespace ks::render
