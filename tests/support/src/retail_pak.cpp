// Retail pak writer for fixtures: lays out header, entries, names and data in one pass after
// computing where the name table ends.
#include "ks/testsupport/retail_pak.hpp"

#include <algorithm>
#include <map>

namespace ks::testsupport {
namespace {

ByteVec stored_name(const std::string& name, bool bom) {
    const std::string full = (bom && !name.empty() ? std::string("\xEF\xBB\xBF") : std::string()) + name;
    ByteVec bytes;
    for (auto it = full.rbegin(); it != full.rend(); ++it) bytes.push_back(static_cast<std::uint8_t>(*it));
    return bytes;
}

}  // namespace

std::uint16_t retail_pak_name_hash(std::string_view name) {
    std::uint32_t h = 0x811C9DC5u;
    for (char c : name) h = (h ^ static_cast<std::uint8_t>(c)) * 0x01000193u;
    return static_cast<std::uint16_t>(h ^ (h >> 16));
}

RetailPakLayout build_retail_pak(const std::vector<RetailPakFile>& files, const RetailPakOptions& options) {
    const bool directories_last = options.unterminated == RetailPakUnterminated::Directory;

    // The name table: unique directories and one file record per file.
    std::vector<std::string> directories;
    std::map<std::string, std::size_t> directory_index;
    for (const auto& f : files) {
        if (directory_index.emplace(f.directory, directories.size()).second)
            directories.push_back(f.directory);
    }
    ByteWriter names;
    std::vector<std::uint32_t> directory_at(directories.size()), record_at(files.size());
    auto write_directories = [&] {
        for (std::size_t i = 0; i < directories.size(); ++i) {
            directory_at[i] = static_cast<std::uint32_t>(names.size());
            names.bytes(stored_name(directories[i], options.utf8_bom_names)).u8(0);
        }
    };
    auto write_records = [&] {
        for (std::size_t i = 0; i < files.size(); ++i) {
            record_at[i] = static_cast<std::uint32_t>(names.size());
            names.u16be(retail_pak_name_hash(files[i].name))
                .bytes(stored_name(files[i].name, options.utf8_bom_names))
                .u8(0);
        }
    };
    if (directories_last) {
        write_records();
        write_directories();
    } else {
        write_directories();
        write_records();
    }
    ByteVec name_table = names.take();
    const bool unterminated = options.unterminated != RetailPakUnterminated::None;
    if (unterminated && !name_table.empty()) name_table.pop_back();

    RetailPakLayout layout;
    layout.names_offset = kRetailPakHeaderBytes + 16 * files.size();
    layout.data_offset = layout.names_offset + name_table.size();

    ByteWriter out;
    out.u32(options.version);
    std::string signature = "MASSIVE PAKFILE V 4.0\r\n";
    if (options.bad_signature) signature[0] = 'N';
    out.text(signature).u8(options.byte27);
    out.zeros(76 - out.size());
    out.u32(options.entry_count.value_or(static_cast<std::uint32_t>(files.size())));
    out.u32(0).u32(static_cast<std::uint32_t>(layout.data_offset)).u32(0);

    std::uint32_t data_offset = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        out.u32(static_cast<std::uint32_t>(f.data.size())).u32(data_offset);
        out.u32(record_at[i] | (static_cast<std::uint32_t>(options.file_top_byte) << 24));
        out.u32(directory_at[directory_index.at(f.directory)] |
                (static_cast<std::uint32_t>(options.directory_top_byte) << 24));
        data_offset += static_cast<std::uint32_t>(f.data.size());
    }
    out.bytes(name_table);
    if (!unterminated)
        for (const auto& f : files) out.bytes(f.data);

    layout.bytes = out.take();
    if (options.truncate_to && *options.truncate_to < layout.bytes.size())
        layout.bytes.resize(*options.truncate_to);
    return layout;
}

ByteVec write_retail_pak(const std::vector<RetailPakFile>& files, const RetailPakOptions& options) {
    return build_retail_pak(files, options).bytes;
}

}  // namespace ks::testsupport
