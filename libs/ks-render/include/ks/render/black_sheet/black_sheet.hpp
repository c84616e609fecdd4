// Black-sheet marking: finds the cut-out textures of a freshly built scene that have a faint,
// dark, half-transparent rim (a dark fringe without being dim translucent, textures.hpp) and
// marks every material that uses one and has no blend kind of its own: blend kind 2 and the
// black-sheet mark, so the renderer draws its coverage from the texel's own alpha.
//
// Runs on the scene-build thread once per scene. Each distinct name is resolved once and each
// slot judged once; the judging runs in chunks on scoped threads that only read the slot table
// and the name-to-file map, and all writes happen afterwards on the calling thread. An exception
// in a worker is raised again in the caller.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ks/render/scene/scene.hpp"

namespace ks::render {

struct BlackSheetState {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pending;  // (material index, slot id)
    std::map<std::uint64_t, std::uint8_t> verdicts;                // slot id -> 1 black sheet
    std::map<std::uint64_t, std::string> slot_names;               // slots not loaded yet
    std::uint8_t flag = 0;
};

namespace black_sheet {

using NameFiles = std::map<std::string, std::optional<std::filesystem::path>, std::less<>>;

// What the marking needs of the art store: the file of a texture name, and a texture loaded
// from such a file as a temporary slot.
struct ArtAccess {
    std::function<std::optional<std::filesystem::path>(std::string_view name)> find_texture_file;
    std::function<std::optional<TextureSlot>(const std::filesystem::path& file)> load_file;
};

// 1 when the texture of that name is a black sheet; 0 when it cannot be found or loaded.
std::uint8_t verdict_by_name(const ArtAccess& art, const NameFiles& files, std::string_view name);

void mark_materials(BlackSheetState& state, Scene& scene, const ArtAccess& art);

// The workers the judging uses for `items`: min(available parallelism, items), at least 1.
std::size_t worker_count(std::size_t items);

// Runs `judge` over the items in chunks of `chunk` on scoped threads; bytes in item order.
template <typename T, typename F>
std::vector<std::uint8_t> judge_parallel(std::span<const T> items, F judge, std::size_t chunk) {
    std::vector<std::uint8_t> out(items.size(), 0);
    if (chunk == 0) chunk = items.size() == 0 ? 1 : items.size();
    std::vector<std::exception_ptr> errors((items.size() + chunk - 1) / chunk);
    {
        std::vector<std::jthread> workers;
        for (std::size_t c = 0; c * chunk < items.size(); ++c)
            workers.emplace_back([&, c] {
                try {
                    for (std::size_t i = c * chunk; i < std::min(items.size(), (c + 1) * chunk); ++i)
                        out[i] = judge(items[i]);
                } catch (...) {
                    errors[c] = std::current_exception();
                }
            });
    }
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
    return out;
}

}  // namespace black_sheet
}  // namespace ks::render
