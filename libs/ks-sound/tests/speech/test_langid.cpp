#include <gtest/gtest.h>

#include "ks/sound/speech/speech.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks::sound::langid {
namespace {

namespace ts = ks::testsupport;

TEST(Langid, ParsesTheAssignment) {
    struct Row {
        std::string text;
        std::optional<int> want;
        ErrorKind kind;
        std::string message;
    };
    const std::string no_language =
        "langid: ClientLanguage 7 names no language (the engine's slots are 0..=6: the "
        "file's comment covers 0..=4, patch 1.61 added 5 Russian and 6 Polish)";
    const Row rows[] = {
        {"-- speech language\nClientLanguage = 2\n", 2, {}, ""},
        {"ClientLanguage=2;", 2, {}, ""},
        {"ClientLanguage =\n\t 2", 2, {}, ""},
        {"ClientLanguage = 006", 6, {}, ""},
        {"ClientLanguage = 7", std::nullopt, ErrorKind::Schema, no_language},
        {"ClientLanguage = 300", std::nullopt, ErrorKind::Limit, "langid: index overflows"},
        {"ClientLanguage = 99999999999", std::nullopt, ErrorKind::Limit, "langid: index overflows"},
        {"clientlanguage = 1", std::nullopt, ErrorKind::Schema, "langid: no `ClientLanguage` assignment"},
        {"ClientLanguage 1", std::nullopt, ErrorKind::Schema, "langid: `ClientLanguage` has no `=`"},
        {"ClientLanguage = -1", std::nullopt, ErrorKind::Schema,
         "langid: `ClientLanguage` is not a decimal index"},
        {"ClientLanguage = \"1\"", std::nullopt, ErrorKind::Schema,
         "langid: `ClientLanguage` is not a decimal index"},
        {"ClientLanguage =", std::nullopt, ErrorKind::Schema,
         "langid: `ClientLanguage` is not a decimal index"},
    };
    for (const auto& r : rows) {
        auto got = parse(r.text);
        if (r.want) {
            ASSERT_TRUE(got) << r.text;
            EXPECT_EQ(*got, *r.want) << r.text;
        } else {
            ASSERT_FALSE(got) << r.text;
            EXPECT_EQ(got.error().kind(), r.kind) << r.text;
            EXPECT_EQ(got.error().parts(), std::vector<std::string>{r.message}) << r.text;
        }
    }
}

TEST(Langid, ReadsTheInstallFileWithinItsBound) {
    ts::TempDir dir;
    Vfs vfs;
    auto missing = read(vfs);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().parts().back(), "langid: read sound/speech/langid.lua");

    std::string text = "ClientLanguage = 4\n";
    ts::write_file(dir / "sound/speech/langid.lua", text);
    ASSERT_TRUE(vfs.index_folder("", dir.path()));
    auto four = read(vfs);
    ASSERT_TRUE(four) << four.error().to_string();
    EXPECT_EQ(*four, 4);

    text.resize(65537, ' ');
    ts::write_file(dir / "sound/speech/langid.lua", text);
    auto big = read(vfs);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(
        big.error().parts(),
        std::vector<std::string>{"langid: sound/speech/langid.lua is 65537 bytes, over the 65536 bound"});
}

}  // namespace
}  // namespace ks::sound::langid
