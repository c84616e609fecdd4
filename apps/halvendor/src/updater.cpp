// The updater. Every start of the setup program goes through `spawn_setup`: detached (its own
// session, /dev/null streams), in the install location, from an argument vector. Failures set
// the status text and print one line; there is no retry within a run.
#include "updater.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include <fmt/format.h>

#include "ks/assets/install/folder_tests.hpp"
#include "ks/assets/install/platform.hpp"
#include "ks/assets/install/settings_file.hpp"
#include "ks/assets/log.hpp"
#include "spawn.hpp"
#include "switches.hpp"

namespace fs = std::filesystem;

namespace halvendor {
namespace {

bool same_folder(const fs::path& a, const fs::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

std::string setup_name() {
    return ks::platform::program_file_name("halvendor-setup");
}

std::optional<fs::path> env_path(const char* name) {
    auto v = switches::env(name);
    if (!v) return std::nullopt;
    return fs::path(*v);
}

}  // namespace

Updater Updater::create(const std::optional<fs::path>& fallback) {
    return create_for(ks::install::exe_dir(), fallback);
}

Updater Updater::create_for(const std::optional<fs::path>& exe_dir, const std::optional<fs::path>& fallback) {
    Updater u;
    u.exe_dir_ = exe_dir;
    u.location = exe_dir ? exe_dir : fallback;
    if (auto d = env_path("HALVENDOR_UPDATE_DIR"))
        u.updates_folder = d;
    else if (auto g = env_path("HALVENDOR_GAMEDATA"))
        u.updates_folder = g;
    else if (exe_dir)
        u.updates_folder = exe_dir;
    else
        u.updates_folder = u.location;

    std::error_code ec;
    if (auto s = env_path("HALVENDOR_SETUP"); s && fs::is_regular_file(*s, ec)) {
        u.setup_program = s;
    } else {
        for (const auto& folder : {u.updates_folder, exe_dir, u.location}) {
            if (!folder) continue;
            fs::path candidate = *folder / setup_name();
            if (fs::is_regular_file(candidate, ec)) {
                u.setup_program = candidate;
                break;
            }
        }
    }
    u.auto_install = u.location ? ks::settings::update_auto_install(*u.location) : true;
    if (u.updates_folder) u.pending = ks::update::read_pending(*u.updates_folder);
    if (!u.location) return u;
    if (u.pending) {
        u.start_apply(*u.updates_folder);
        return u;
    }
    if (!u.check_started && ks::update::check_due(*u.location, ks::update::unix_now())) {
        u.check_started = true;
        std::vector<std::string> args = {"--check-pending", "--location", u.location->string()};
        if (u.updates_folder && !same_folder(*u.updates_folder, *u.location)) {
            args.push_back("--updates");
            args.push_back(u.updates_folder->string());
        }
        u.spawn_setup(args);
    }
    return u;
}

void Updater::poll() {
    auto now = std::chrono::steady_clock::now();
    if (last_poll && now - *last_poll < std::chrono::seconds(2)) return;
    last_poll = now;
    if (!updates_folder) return;
    pending = ks::update::read_pending(*updates_folder);
    if (pending) start_apply(*updates_folder);
}

tl::expected<void, std::string> Updater::open_setup() {
    if (!location) return tl::unexpected(std::string("the install folder is unknown"));
    std::vector<std::string> args = {"--location", location->string()};
    if (updates_folder && !same_folder(*updates_folder, *location)) {
        args.push_back("--updates");
        args.push_back(updates_folder->string());
    }
    spawn_setup(args);
    return {};
}

void Updater::start_apply(const fs::path& folder) {
    // The helper replaces the program once this process has ended; without the player's
    // consent to automatic installation it is not started (the notice offers Details instead).
    if (!auto_install) return;
    if (apply_started) return;
    apply_started = true;
    fs::path where = location ? *location : folder;
    std::vector<std::string> args = {"--apply-pending", "--wait-pid", std::to_string(::getpid()),
                                     "--location", where.string()};
    if (!same_folder(folder, where)) {
        args.push_back("--updates");
        args.push_back(folder.string());
    }
    spawn_setup(args);
}

void Updater::spawn_setup(const std::vector<std::string>& args) {
    if (!setup_program) {
        status = fmt::format("{} was not found; the update check needs the launcher beside the game",
                             setup_name());
        ks::log_line(status);
        return;
    }
    auto started = spawn::start(spawn::Request{*setup_program, args, location, true});
    if (!started) {
        status = fmt::format("could not start {}: {}", setup_program->string(), started.error());
        ks::log_line(status);
    }
}

tl::expected<void, std::string> Updater::plant_fixture(const std::string& tag,
                                                       const std::optional<ks::StageAsset>& stage) {
    static std::atomic<std::uint32_t> counter{0};
    fs::path folder =
        fs::temp_directory_path() / fmt::format("halvendor-pending-{}-{}", ::getpid(), counter++);
    ks::PendingUpdate p;
    p.format = 1;
    p.tag = tag;
    p.asset = fmt::format("halvendor-{}-windows-x86_64.zip", tag);
    p.url = "https://updates.invalid/zip";
    p.sums_url = "https://updates.invalid/sums";
    p.feed = "https://updates.invalid/release";
    p.size = 9'400'000;
    for (int i = 0; i < 32; ++i) p.sha256 += "ab";
    p.checked_at = ks::update::unix_now();
    if (stage) p.stages.push_back(*stage);
    if (auto w = ks::update::write_pending(folder, p); !w) return tl::unexpected(w.error().to_string());
    updates_folder = folder;
    pending = ks::update::read_pending(folder);
    notice_dismissed = false;
    last_poll = std::chrono::steady_clock::now();
    return {};
}

std::optional<std::string> Updater::notice_text() const {
    if (!pending || notice_dismissed) return std::nullopt;
    if (auto_install)
        return fmt::format("Halvendor {} is available - it installs when you quit", pending->tag);
    return fmt::format("Halvendor {} is available - open Details to install it", pending->tag);
}

}  // namespace halvendor
