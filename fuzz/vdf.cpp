// Steam's key/value text ("libraryfolders.vdf", app manifests) and the settings file's single-key
// reader: any text must be read without a crash, and every value found must be a substring-sized
// answer (never longer than the input).
#include <cstdint>
#include <string_view>

#include "ks/assets/install/settings_file.hpp"
#include "ks/assets/install/steam.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/install_tree.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view key : {"path", "installdir", ""})
        for (const auto& v : ks::vdf::values(text, key))
            if (v.size() > size) __builtin_trap();
    if (auto v = ks::vdf::line_value(text, "path"); v && v->size() > size) __builtin_trap();
    if (auto v = ks::settings::find_key(text, "Game.Install"); v && v->size() > size) __builtin_trap();
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    using namespace ks::testsupport;
    return {
        to_bytes(library_folders_text({"/home/p/.local/share/Steam", "D:\\Games\\Steam \"Lib\""})),
        to_bytes(app_manifest_text(300, "Kestrivane Meridane")),
        to_bytes("\"path\"\t\t\"x\\\"\r\n\"path\" \"a\\\\b\"\n"),
        to_bytes("\xEF\xBB\xBFGame.Install = \"/srv/k\"\r\n# c\nGame.Install=\n"),
    };
}
