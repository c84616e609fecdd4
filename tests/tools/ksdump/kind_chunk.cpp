// ksdump chunk FILE [--read INDEX]: lists a chunk container's header and descriptors as JSON, or
// writes one chunk's payload (inflated) to stdout.
#include <charconv>

#include "file_input.hpp"
#include "ks/assets/formats/chunk_file.hpp"
#include "ksdump.hpp"

namespace {

ks::Result<int> run(const std::string& file, ksdump::Args args) {
    auto input = ksdump::read_input(file);
    if (!input) return tl::unexpected(input.error());
    const ks::ByteBuf& bytes = *input;
    auto chunks = ks::ChunkFile::parse(bytes);
    if (!chunks) return tl::unexpected(chunks.error());
    if (const std::string* index = ksdump::option(args, "--read")) {
        std::uint64_t i = 0;
        const auto [end, ec] = std::from_chars(index->data(), index->data() + index->size(), i);
        if (ec != std::errc() || end != index->data() + index->size())
            return ks::fail(ks::ErrorKind::Parse, "--read wants a chunk index, not '{}'", *index);
        auto payload = chunks->read_chunk_at(i, bytes);
        if (!payload) return tl::unexpected(payload.error());
        ksdump::print_bytes(*payload);
        return 0;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& d : chunks->descriptors)
        list.push_back({{"key", d.key},
                        {"id", d.id()},
                        {"slot", d.slot()},
                        {"version", d.version},
                        {"flags", d.flags},
                        {"offset", d.offset},
                        {"stored_size", d.stored_size},
                        {"unpacked_size", d.unpacked_size}});
    ksdump::print_json({{"file", file},
                        {"container_version", chunks->container_version},
                        {"header_word_8", chunks->header_word_8},
                        {"file_type", chunks->file_type},
                        {"header_word_16", chunks->header_word_16},
                        {"chunks", std::move(list)}});
    return 0;
}

const ksdump::Kind kind("chunk", "FILE [--read INDEX]", run);

}  // namespace
