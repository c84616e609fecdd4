// Scenario save folders: resolve, create, register, log; in that order, so that nothing is
// registered for a run whose folder could not be made.
#include "scenario_saves.hpp"

#include <cstdio>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "run_dir.hpp"
#include "save_list.hpp"

namespace fs = std::filesystem;

namespace halvendor::scenario {

ks::Result<fs::path> save_dir(const fs::path& cwd, const std::optional<std::string>& run_dir,
                              const std::optional<std::string>& explicit_dir, std::string_view name) {
    if (explicit_dir && explicit_dir->find_first_not_of(" \t\n\r\f\v") != std::string::npos)
        return fs::path(*explicit_dir);
    auto root = run_dir::resolve(cwd, run_dir, "scenario-saves");
    if (!root) return tl::unexpected(root.error());
    return *root / run_dir::safe_name(name);
}

ks::Result<void> save_folders(std::string_view name, const cli::Options& options, GameOptions& game) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) return ks::fail(ks::ErrorKind::Io, "no working directory: {}", ec.message());
    if (!game.save_dir) {
        auto folder = save_dir(cwd, options.value("run-dir"), std::nullopt, name);
        if (!folder) return tl::unexpected(folder.error());
        fs::create_directories(*folder, ec);
        if (ec) return tl::unexpected(ks::KsError::from_io(ks::ErrorKind::Io, folder->string(), ec));
        game.save_dir = *folder;
    }
    if (!game.save_sources) game.save_sources = std::vector<fs::path>{game.install / "save"};

    std::vector<std::string> sources;
    for (const auto& source : *game.save_sources) sources.push_back(source.string());
    save::set_list_folders(game.save_dir->string(), sources);
    const std::string line = fmt::format(
        "\tscenario {}: save lists read {} and [{}]; Documents\\Halvendor and Documents\\Kestrivane are "
        "not read\n",
        name, game.save_dir->string(), fmt::join(sources, "; "));
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return {};
}

}  // namespace halvendor::scenario
