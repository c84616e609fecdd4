// Fuzz target of the .hvpak reader: opens arbitrary bytes as an archive and reads every entry
// whole, by prefix and as a stream. The archive reader works on paths, so each input is written
// into one in-memory file per process (memfd), reached through its /proc/self/fd path: nothing
// touches the disk and nothing is left behind.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ks/assets/archive/archive.hpp"
#include "ks/testsupport/hvpak.hpp"
#include "seeds.hpp"

namespace {

struct Scratch {
    int fd = ::memfd_create("ks-fuzz-hvpak", 0);
    std::filesystem::path path = "/proc/self/fd/" + std::to_string(fd);

    bool fill(const std::uint8_t* data, std::size_t size) const {
        if (fd < 0 || ::ftruncate(fd, 0) != 0) return false;
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    if (!scratch.fill(data, size)) return 0;
    auto archive = ks::Archive::open(scratch.path);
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
