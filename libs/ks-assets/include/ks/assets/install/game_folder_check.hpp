// The start-up checks of the converted ("curated") game folder, as library calls the game
// program makes:
// - check_converted_folder: picks the curated folder, makes it the run's game-data folder
//   (publishes HALVENDOR_GAMEDATA in the switch table), warns about data made by an older converter and about HD ground
//   textures of the old plan, and measures the installed HD figure levels;
// - the HD figure measurement (segments per edge from triangle counts of HD and retail meshes);
// - the one-time game-files note on folders read from the setup's record of the original
//   install, and the script/data folder resolution that gives it.
//
// Lines the checks print go to standard error (the game log) and are also returned, so
// callers and tests see exactly what was said. The notes are guarded by a process-wide
// run-once flag; everything else runs on its caller's thread and keeps no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/archive/vfs.hpp"
#include "ks/assets/byte_reader.hpp"

namespace ks::install {

// The converter stamps this build expects in the install manifest's "stages", in table order.
struct StageStamp {
    std::string_view stage;
    std::string_view tool;
};
inline constexpr StageStamp kExpectedStamps[] = {
    {"textures", "texfmt-8 bc7-basic alpha-repair soft-edge decontam cutout-mask zstd3"},
    {"models_hd", "ks-meshhd 10"},
};

// The triangle count of a retail mesh file (.msb), or none when it does not parse. The game
// program passes the static mesh reader's count; the measurement only compares counts.
using RetailTriangles = std::function<std::optional<std::uint64_t>(Bytes)>;

// The caller's context of the HD figure measurement. `retail` is built on first need from
// `install` and kept for later calls.
struct FigureSegmentsProbe {
    std::filesystem::path root;
    std::optional<std::filesystem::path> install;
    RetailTriangles retail_triangles;
    std::shared_ptr<Vfs> retail;
    std::vector<std::string>* log = nullptr;  // receives the printed line as well, when set
};

// "Figure_Hero.GLB" gives "figure_hero"; names not ending ".glb" or not beginning "figure_"
// give none.
std::optional<std::string> figure_model_name(std::string_view file_name);
// The HD figure names of one data part: the loose folder root/part and the entries under
// "part/" of root/part.hvpak, lower-cased, without ".glb".
std::set<std::string> hd_figure_names(const std::filesystem::path& root, std::string_view part);
// Segments per edge (3 or 4) by majority of up to 9 sampled figures (a tie answers 4); none
// when no sample votes. Prints "kestrivane: HD figures (...)" when found.
std::optional<std::uint32_t> measure_figure_segments(FigureSegmentsProbe& probe, std::string_view part);
// The vote of one sample: round(sqrt(hd / retail)) when it is 3 or 4, else none.
std::optional<std::uint32_t> segments_vote(std::uint64_t hd_triangles, std::uint64_t retail_triangles);

// The installed HD figure levels of a game folder: models_hd (from the manifest's
// "figure_segments" setting, else measured), then models_hd_extreme when it holds figures
// (measured, else 4). The program hands them to the interface's installed-content bits.
std::vector<std::uint32_t> record_hd_figure_levels(const std::filesystem::path& game_folder,
                                                   const std::optional<std::filesystem::path>& install,
                                                   const RetailTriangles& retail_triangles,
                                                   std::vector<std::string>* log = nullptr);

// A landscape layer texture or an island ground ("landscape_island_001_x").
bool is_ground_texture(std::string_view name);

struct ConvertedFolderCheck {
    std::optional<std::filesystem::path> curated;  // the folder made the run's game data
    std::vector<std::string> lines;                // every line printed, in order
    std::vector<std::uint32_t> hd_figure_levels;
};

// The converted game folder check of the game start. Publishes HALVENDOR_GAMEDATA in the
// switch table when it picks a folder (an empty value counts as unset); prints its notes and warnings (which never stop the game) on standard error.
ConvertedFolderCheck check_converted_folder(const std::filesystem::path& install,
                                            const std::optional<std::filesystem::path>& settings_file,
                                            const RetailTriangles& retail_triangles);

struct SetupRecordCheck {
    std::filesystem::path game_dir;
    std::optional<std::filesystem::path> recorded;
};
// The game-files notes, the first time in a process; later calls print nothing. Returns the
// lines printed.
std::vector<std::string> note_setup_record(const SetupRecordCheck& check);

// install/script and install/data (else the same folder of the setup's recorded original
// install); the first call of either prints the game-files notes.
std::filesystem::path script_dir(const std::filesystem::path& install);
std::filesystem::path data_dir(const std::filesystem::path& install);

}  // namespace ks::install
