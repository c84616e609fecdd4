// Fuzz target of the .hvpak reader: opens arbitrary bytes as an archive and reads every entry
// whole, by prefix and as a stream. The archive reader works on files, so each input is written
// to one temporary file per process (on a memory file system when there is one).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ks/assets/archive.hpp"
#include "ks/testsupport/hvpak.hpp"
#include "seeds.hpp"

namespace {

const std::filesystem::path& scratch_path() {
    static const std::filesystem::path path = [] {
        std::filesystem::path dir =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        return dir / ("ks-fuzz-hvpak-" + std::to_string(::getpid()) + ".hvpak");
    }();
    return path;
}

struct RemoveAtExit {
    ~RemoveAtExit() {
        std::error_code ec;
        std::filesystem::remove(scratch_path(), ec);
    }
} remove_at_exit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& path = scratch_path();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    auto archive = ks::Archive::open(path);
    if (!archive) {
        (void)archive.error().into_ks_error().to_string();
        return 0;
    }
    std::string form;
    archive->fmt(form);
    for (const auto& entry : archive->entries()) {
        (void)archive->read_entry(entry);
        (void)archive->read(entry.name);
        (void)archive->read_prefix(entry.name, 64);
        if (auto reader = archive->open_entry(entry.name)) {
            std::uint8_t buf[512];
            for (int i = 0; i < 4096; ++i) {
                auto n = reader->read(buf);
                if (!n || *n == 0) break;
            }
            (void)reader->read_all();
        }
    }
    (void)archive->total_size();
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    namespace ts = ks::testsupport;
    std::vector<std::vector<std::uint8_t>> seeds;
    seeds.push_back(ts::write_hvpak({}));
    seeds.push_back(
        ts::write_hvpak({ts::stored_entry("a.txt", "hello"), ts::stored_entry("b/c.txt", "world")}));
    seeds.push_back(ts::write_hvpak({ts::zstd_entry("z/declared.bin", std::string(300, 'z'), true),
                                     ts::zstd_entry("z/undeclared.bin", "abcabcabcabcabc", false),
                                     ts::stored_entry("z/empty", "")}));
    auto corrupt = ts::write_hvpak({ts::stored_entry("x", "payload")});
    corrupt.back() ^= 1;
    seeds.push_back(corrupt);
    return seeds;
}
