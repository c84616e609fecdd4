// The language table and the process-wide language state.
//
// Six atomics hold the state. The text and speech languages are replaced by one atomic
// exchange so that a setter can tell whether anything changed; the install language and the
// masks are written once at start-up and read with relaxed order everywhere.
#include "ks/assets/text/language.hpp"

#include <atomic>

namespace ks::language {

const std::array<Language, kCount> kLanguages = {{
    {"ger", "Deutsch", 0, true},
    {"eng", "English", 1, true},
    {"fra",
     "Fran\xC3\xA7"
     "ais",
     2, true},
    {"spa",
     "Espa\xC3\xB1"
     "ol",
     3, true},
    {"ita", "Italiano", 4, true},
    {"rus", "Russian", 5, false},
    {"pol", "Polski", 6, false},
}};

namespace {

constexpr std::uint8_t kInitialLanguage = 1;
constexpr std::uint32_t kInitialMask = 2;  // English only

std::atomic<std::uint8_t> g_install{kInitialLanguage};
std::atomic<std::uint8_t> g_text{kInitialLanguage};
std::atomic<std::uint8_t> g_speech{kInitialLanguage};
std::atomic<std::uint32_t> g_text_mask{kInitialMask};
std::atomic<std::uint32_t> g_speech_mask{kInitialMask};
std::atomic<std::uint32_t> g_loaded_code_pages{0};

constexpr auto kRelaxed = std::memory_order_relaxed;

bool exchange_language(std::atomic<std::uint8_t>& slot, std::uint8_t id) {
    if (id >= kCount) return false;
    return slot.exchange(id) != id;
}

std::uint32_t with_install_bit(std::uint32_t mask) {
    return mask | (1u << (g_install.load(kRelaxed) % 32));
}

}  // namespace

std::optional<Language> entry(std::uint8_t id) {
    if (id >= kCount) return std::nullopt;
    return kLanguages[id];
}

std::uint8_t install_language() {
    return g_install.load(kRelaxed);
}
void set_install_language(std::uint8_t id) {
    g_install.store(id, kRelaxed);
}

std::uint8_t text_language() {
    return g_text.load();
}
std::uint8_t speech_language() {
    return g_speech.load();
}
bool set_text_language(std::uint8_t id) {
    return exchange_language(g_text, id);
}
bool set_speech_language(std::uint8_t id) {
    return exchange_language(g_speech, id);
}

void set_text_mask(std::uint32_t mask) {
    g_text_mask.store(with_install_bit(mask), kRelaxed);
}
void set_speech_mask(std::uint32_t mask) {
    g_speech_mask.store(with_install_bit(mask), kRelaxed);
}
std::uint32_t text_mask() {
    return g_text_mask.load(kRelaxed);
}
std::uint32_t speech_mask() {
    return g_speech_mask.load(kRelaxed);
}
void set_loaded_code_pages(std::uint32_t mask) {
    g_loaded_code_pages.store(mask, kRelaxed);
}
std::uint32_t loaded_code_pages() {
    return g_loaded_code_pages.load(kRelaxed);
}

bool text_available(std::uint8_t id) {
    return (text_mask() & mask_bit(id)) != 0;
}
bool speech_available(std::uint8_t id) {
    return (speech_mask() & mask_bit(id)) != 0;
}

bool renderable(std::uint8_t id) {
    if (id < kCount && kLanguages[id].builtin) return true;
    return (loaded_code_pages() & mask_bit(id)) != 0;
}

bool usable_text_language(std::uint8_t id) {
    return text_available(id) && renderable(id);
}

}  // namespace ks::language
