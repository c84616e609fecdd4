// ksdump pak FILE [--read PATH]: lists a retail pak archive, or writes one entry's data bytes.
// PATH is the entry's full path, compared without regard to ASCII case and with "/" or "\".
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "ks/assets/archive/retail_pak.hpp"
#include "ksdump.hpp"

namespace {

std::string path_key(std::string_view path) {
    std::string key(path);
    for (char& c : key) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

ks::Result<ks::ByteBuf> read_whole(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return ks::fail(ks::KsError::from_io(ks::ErrorKind::Io, "read " + file,
                                             std::error_code(errno, std::generic_category())));
    ks::ByteBuf bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return ks::fail(ks::KsError::from_io(ks::ErrorKind::Io, "read " + file,
                                             std::make_error_code(std::errc::io_error)));
    return bytes;
}

ks::Result<int> run_pak(const std::string& file, ksdump::Args args) {
    auto bytes = read_whole(file);
    if (!bytes) return ks::fail(bytes.error());
    auto pak = ks::RetailPak::open(*bytes);
    if (!pak) return ks::fail(pak.error());

    if (const std::string* wanted = ksdump::option(args, "--read")) {
        const std::string key = path_key(*wanted);
        for (const auto& entry : pak->entries) {
            if (path_key(entry.full_path()) != key) continue;
            auto data = pak->entry_data(entry);
            if (!data) return ks::fail(data.error());
            ksdump::print_bytes(*data);
            return 0;
        }
        return ks::fail(ks::ErrorKind::Io, "pak {}: no entry '{}'", file, *wanted);
    }

    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const auto& entry : pak->entries) {
        entries.push_back({{"path", entry.full_path()},
                           {"size", entry.size},
                           {"offset", entry.offset},
                           {"name_hash", entry.name_hash}});
    }
    ksdump::print_json({{"file", file},
                        {"version", pak->version},
                        {"names_offset", pak->names_offset},
                        {"data_offset", pak->data_offset},
                        {"entries", entries}});
    return 0;
}

const ksdump::Kind kPak("pak", "FILE [--read PATH]: list a retail pak, or write one entry's bytes", run_pak);

}  // namespace
