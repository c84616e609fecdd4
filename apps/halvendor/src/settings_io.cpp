// Settings at start. The location rules (HALVENDOR_CONFIG, the portable place, the Documents
// place) are ks-assets'; this file adds the start-up's side steps and the safe write-back.
#include "settings_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "ks/assets/install/settings_file.hpp"
#include "ks/assets/log.hpp"
#include "switches.hpp"

namespace fs = std::filesystem;

namespace halvendor {

std::atomic<bool> g_hd_textures{false};

namespace {

void log(std::string_view text) {
    ks::log_line(text);
}

std::optional<fs::path> default_target(const std::optional<fs::path>& exe_dir) {
    std::optional<fs::path> explicit_file;
    if (auto v = switches::env("HALVENDOR_CONFIG")) explicit_file = fs::path(*v);
    auto where = ks::settings::locate(exe_dir, explicit_file);
    if (!where) return std::nullopt;
    if (auto* f = std::get_if<ks::SettingsLocation::File>(&where->where)) return f->path;
    if (auto* a = std::get_if<ks::SettingsLocation::Adopt>(&where->where)) return a->documents;
    return std::get<ks::SettingsLocation::Documents>(where->where).path;
}

}  // namespace

std::optional<fs::path> portable_save_folder(const std::optional<fs::path>& exe_dir) {
    if (!exe_dir) return std::nullopt;
    if (auto saves = ks::paths::portable_saves_dir(exe_dir)) return saves;
    auto named = ks::settings::names_portable_saves(*exe_dir, ks::settings::portable_path(*exe_dir));
    if (!named) return std::nullopt;
    std::error_code ec;
    fs::create_directories(*named, ec);
    if (ec) return std::nullopt;
    return named;
}

void load_settings(SettingsHolder& holder, const std::optional<fs::path>& exe_dir) {
    using Loc = ks::SettingsLocation;
    std::optional<Loc> where;
    auto config_env = switches::env("HALVENDOR_CONFIG");
    if (holder.own_file) {
        where = Loc{Loc::File{*holder.own_file}};
    } else {
        std::optional<fs::path> explicit_file;
        if (config_env) explicit_file = fs::path(*config_env);
        where = ks::settings::locate(exe_dir, explicit_file);
        if (where) {
            if (auto* a = std::get_if<Loc::Adopt>(&where->where)) {
                Loc::Adopt adopt = *a;
                auto copied = ks::settings::adopt_file(adopt.portable, adopt.documents);
                if (copied) {
                    log(fmt::format("settings: {} is adopted as {}", adopt.documents.string(),
                                    adopt.portable.string()));
                    where = Loc{Loc::File{adopt.portable}};
                } else {
                    std::string reason = copied.error().parts().empty() ? copied.error().to_string()
                                                                        : copied.error().parts().back();
                    log(fmt::format("settings: cannot copy {} beside the exe ({}); it is read where it is",
                                    adopt.documents.string(), reason));
                    where = Loc{Loc::Documents{adopt.documents}};
                }
            }
        }
        if (!config_env && exe_dir && where && portable_save_folder(exe_dir)) {
            std::error_code ec;
            if (auto* f = std::get_if<Loc::File>(&where->where); f && !fs::is_regular_file(f->path, ec)) {
                auto written = ks::settings::write_portable_file(*exe_dir);
                if (!written)
                    log(fmt::format("settings: cannot write the portable file: {}",
                                    written.error().to_string()));
                else if (*written)
                    log(fmt::format("settings: the portable file is written at {}", (*written)->string()));
            }
        }
    }
    holder.settings = {};
    if (where) {
        fs::path p;
        if (auto* f = std::get_if<Loc::File>(&where->where))
            p = f->path;
        else if (auto* d = std::get_if<Loc::Documents>(&where->where))
            p = d->path;
        else
            p = std::get<Loc::Adopt>(where->where).documents;
        holder.settings = Settings::load(p);
        log(fmt::format("settings: {}", p.string()));
    }
    g_hd_textures.store(holder.settings.get_int("Graphic", "TextureLevel", 2) >= 2);
    if (auto saves = portable_save_folder(exe_dir)) {
        std::string text = saves->string();
        log(fmt::format("saves: the portable folder is {}", text));
        auto stored = holder.settings.get_str("Game", "SaveDir");
        if (!stored || *stored != text) {
            holder.settings.set_str("Game", "SaveDir", text);
            write_settings_file(holder, exe_dir);
        }
    }
}

ks::Result<void> write_file_atomically(const fs::path& target, std::string_view text) {
    auto io_fail = [](const fs::path& p, int err) {
        return tl::unexpected(ks::KsError::from_io(ks::ErrorKind::Io, p.string(),
                                                   std::error_code(err, std::generic_category())));
    };
    // A symbolic link is written through: the rename lands on the file it names (followed link
    // by link), so the link stays a link.
    fs::path real = target;
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(real, ec))) break;
        if (hops == 40) return io_fail(target, ELOOP);
        fs::path next = fs::read_symlink(real, ec);
        if (ec) return io_fail(real, ec.value());
        real = next.is_absolute() ? next : real.parent_path() / next;
    }
    fs::path tmp = real;
    tmp += fmt::format(".{}.tmp", ::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return io_fail(tmp, errno);
    // The new file keeps the permission bits of the one it replaces.
    struct stat old {};
    if (::stat(real.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return io_fail(tmp, err);
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(tmp.c_str());
            return io_fail(tmp, err);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return io_fail(tmp, err);
    }
    ::close(fd);
    if (::rename(tmp.c_str(), real.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return io_fail(real, err);
    }
    return {};
}

void write_settings_file(const SettingsHolder& holder, const std::optional<fs::path>& exe_dir) {
    std::optional<fs::path> target = holder.own_file ? holder.own_file : default_target(exe_dir);
    if (!target) return;
    std::error_code ec;
    if (target->has_parent_path()) fs::create_directories(target->parent_path(), ec);
    auto written = write_file_atomically(*target, holder.settings.to_text());
    if (written) {
        log(fmt::format("settings saved to {}", target->string()));
    } else {
        const auto& parts = written.error().parts();
        log(fmt::format("cannot save the settings to {}: {}", target->string(),
                        parts.empty() ? written.error().to_string() : parts.back()));
    }
}

}  // namespace halvendor
