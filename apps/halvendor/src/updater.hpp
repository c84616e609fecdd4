// The game's side of updates. The game never reads the release feed: it starts the setup
// program for a background release check (at most every 12 hours, by updates/checked.json),
// starts the setup's detached apply helper once per run when updates/pending.json holds an
// update and the player lets updates install automatically, and opens the setup window when
// the player asks for details.
//
// One Updater per shell, used on the event-loop thread only.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ks/assets/install/update_records.hpp"

namespace halvendor {

class Updater {
  public:
    // Uses the running program's folder.
    static Updater create(const std::optional<std::filesystem::path>& fallback);
    // The same with the program's folder given (tests, and callers that know it).
    static Updater create_for(const std::optional<std::filesystem::path>& exe_dir,
                              const std::optional<std::filesystem::path>& fallback);

    void poll();
    // Starts the setup window; an error text when the install folder is unknown.
    tl::expected<void, std::string> open_setup();
    void start_apply(const std::filesystem::path& updates_folder);
    void spawn_setup(const std::vector<std::string>& args);
    tl::expected<void, std::string> plant_fixture(const std::string& tag,
                                                  const std::optional<ks::StageAsset>& stage);

    // The notice the shell shows while an update waits (none without one or once dismissed).
    std::optional<std::string> notice_text() const;

    std::string status;
    std::optional<ks::PendingUpdate> pending;
    std::optional<std::filesystem::path> updates_folder;
    std::optional<std::filesystem::path> setup_program;
    std::optional<std::filesystem::path> location;
    std::optional<std::chrono::steady_clock::time_point> last_poll;
    bool notice_dismissed = false;
    bool auto_install = true;
    bool apply_started = false;
    bool check_started = false;

  private:
    std::optional<std::filesystem::path> exe_dir_;
};

}  // namespace halvendor
