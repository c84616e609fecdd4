// ksdump hvpak FILE [--read NAME]: lists a .hvpak archive's entries as JSON, or writes one
// entry's decoded bytes to stdout.
#include "ks/assets/archive/archive.hpp"
#include "ksdump.hpp"

namespace {

ks::Result<int> run(const std::string& file, ksdump::Args args) {
    auto archive = ks::Archive::open(file);
    if (!archive) return tl::unexpected(archive.error().into_ks_error());
    if (const std::string* name = ksdump::option(args, "--read")) {
        auto bytes = archive->read(*name);
        if (!bytes) return tl::unexpected(bytes.error().into_ks_error());
        ksdump::print_bytes(*bytes);
        return 0;
    }
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const auto& e : archive->entries()) {
        entries.push_back({{"name", e.name},
                           {"compression", e.compression == ks::Compression::Stored ? "stored" : "zstd"},
                           {"stored_size", e.stored_size},
                           {"original_size", e.original_size},
                           {"crc32", e.crc32}});
    }
    ksdump::print_json({{"file", file}, {"entries", std::move(entries)}});
    return 0;
}

const ksdump::Kind kind("hvpak", "FILE [--read NAME]", run);

}  // namespace
