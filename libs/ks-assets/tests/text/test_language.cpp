#include <gtest/gtest.h>

#include "ks/assets/text/language.hpp"

namespace ks {
namespace {

// Puts the process-wide state back to its start values after each test.
class LanguageState : public ::testing::Test {
  protected:
    void TearDown() override {
        language::set_install_language(1);
        language::set_text_mask(2);
        language::set_speech_mask(2);
        language::set_loaded_code_pages(0);
        language::set_text_language(1);
        language::set_speech_language(1);
    }
};

TEST(Language, Table) {
    const char* codes[] = {"ger", "eng", "fra", "spa", "ita", "rus", "pol"};
    const char* names[] = {"Deutsch",
                           "English",
                           "Fran\xC3\xA7"
                           "ais",
                           "Espa\xC3\xB1"
                           "ol",
                           "Italiano",
                           "Russian",
                           "Polski"};
    for (std::uint8_t id = 0; id < 7; ++id) {
        auto e = language::entry(id);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->id, id);
        EXPECT_EQ(e->code, codes[id]);
        EXPECT_EQ(e->name, names[id]);
        EXPECT_EQ(e->builtin, id < 5);
    }
    EXPECT_FALSE(language::entry(7));
    EXPECT_FALSE(language::entry(255));
}

TEST_F(LanguageState, StartValues) {
    EXPECT_EQ(language::install_language(), 1);
    EXPECT_EQ(language::text_language(), 1);
    EXPECT_EQ(language::speech_language(), 1);
    EXPECT_EQ(language::text_mask(), 2u);
    EXPECT_EQ(language::speech_mask(), 2u);
    EXPECT_EQ(language::loaded_code_pages(), 0u);
}

TEST_F(LanguageState, SettersAnswerWhetherTheLanguageChanged) {
    EXPECT_FALSE(language::set_text_language(7));
    EXPECT_EQ(language::text_language(), 1);
    EXPECT_FALSE(language::set_text_language(1));  // the same id again
    EXPECT_TRUE(language::set_text_language(6));
    EXPECT_EQ(language::text_language(), 6);
    EXPECT_FALSE(language::set_speech_language(200));
    EXPECT_TRUE(language::set_speech_language(0));
    EXPECT_FALSE(language::set_speech_language(0));
    EXPECT_EQ(language::speech_language(), 0);
    language::set_install_language(200);  // stored unchanged, no range check
    EXPECT_EQ(language::install_language(), 200);
}

TEST_F(LanguageState, MasksGainTheInstallLanguage) {
    language::set_install_language(3);
    language::set_text_mask(0);
    EXPECT_EQ(language::text_mask(), 8u);
    language::set_speech_mask(1);
    EXPECT_EQ(language::speech_mask(), 9u);
    language::set_loaded_code_pages(0);
    EXPECT_EQ(language::loaded_code_pages(), 0u);  // nothing added here
    language::set_install_language(35);            // bit 35 % 32 = 3
    language::set_text_mask(0);
    EXPECT_EQ(language::text_mask(), 8u);
}

TEST_F(LanguageState, BitTestsClampAt31) {
    language::set_text_mask(0x80000000u);
    EXPECT_TRUE(language::text_available(40));
    EXPECT_TRUE(language::text_available(31));
    EXPECT_FALSE(language::text_available(30));
    EXPECT_TRUE(language::text_available(1));  // the install language's bit
    language::set_speech_mask(0);
    EXPECT_FALSE(language::speech_available(0));
    EXPECT_TRUE(language::speech_available(1));
}

TEST_F(LanguageState, RenderableAndUsable) {
    EXPECT_TRUE(language::renderable(2));
    EXPECT_FALSE(language::renderable(5));
    EXPECT_FALSE(language::renderable(9));
    language::set_text_mask(1u << 5);
    EXPECT_TRUE(language::text_available(5));
    EXPECT_FALSE(language::usable_text_language(5));  // texts present, code pages not loaded
    language::set_loaded_code_pages((1u << 5) | (1u << 31));
    EXPECT_TRUE(language::renderable(5));
    EXPECT_TRUE(language::usable_text_language(5));
    EXPECT_TRUE(language::renderable(50));            // bit 31
    EXPECT_FALSE(language::usable_text_language(2));  // builtin, but no texts
    EXPECT_TRUE(language::usable_text_language(1));
}

}  // namespace
}  // namespace ks
