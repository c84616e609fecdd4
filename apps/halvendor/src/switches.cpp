// Diagnostic switches are function-local statics, which the language initialises exactly once
// even when threads race for the first read; each reads the switch table (ks::switches).
#include "switches.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace halvendor::switches {

std::optional<std::uint32_t> read_period(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string_view text = *value;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > 0xFFFFFFFFull) return std::nullopt;
    }
    return n == 0 ? 1u : static_cast<std::uint32_t>(n);
}

bool read_not_zero(const std::optional<std::string>& value, bool absent) {
    if (!value) return absent;
    return *value != "0";
}

std::shared_ptr<WalkcamProbe> WalkcamProbe::open(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return nullptr;
    std::string header = std::string(kHeader) + "\n";
    if (std::fwrite(header.data(), 1, header.size(), f) != header.size() || std::fflush(f) != 0) {
        std::fclose(f);
        return nullptr;
    }
    auto probe = std::shared_ptr<WalkcamProbe>(new WalkcamProbe());
    probe->file_ = f;
    return probe;
}

WalkcamProbe::~WalkcamProbe() {
    if (file_) std::fclose(file_);
}

void WalkcamProbe::write_row(std::string_view row) {
    std::lock_guard lock(mutex_);
    std::fwrite(row.data(), 1, row.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

AnimProbe::AnimProbe(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_) {
        std::setvbuf(file_, nullptr, _IOFBF, 8192);
        opened_ = std::chrono::steady_clock::now();
    }
}

AnimProbe::~AnimProbe() {
    if (file_) std::fclose(file_);
}

void AnimProbe::record(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (!file_) return;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened_).count();
    std::string line = fmt::format("{},{:.3f},{}\n", counter_, ms, text);
    std::fwrite(line.data(), 1, line.size(), file_);
    ++counter_;
    if (counter_ % 120 == 0) std::fflush(file_);
}

std::shared_ptr<WalkcamProbe> walkcam_probe() {
    static const std::shared_ptr<WalkcamProbe> probe = [] {
        auto path = env_raw("HALVENDOR_WALKCAM_PROBE");
        return path ? WalkcamProbe::open(*path) : nullptr;
    }();
    return probe;
}

std::optional<std::uint32_t> tick_profile() {
    static const std::optional<std::uint32_t> v = read_period(env_raw("HALVENDOR_TICK_PROFILE"));
    return v;
}

AnimProbe& anim_probe() {
    static AnimProbe probe = [] {
        auto path = env_raw("HALVENDOR_ANIM_PROBE");
        return path ? AnimProbe(*path) : AnimProbe();
    }();
    return probe;
}

bool fx_debug() {
    static const bool v = env_raw("HALVENDOR_FX_DEBUG").has_value();
    return v;
}
bool fx_parallel() {
    static const bool v = read_not_zero(env_raw("HALVENDOR_FX_PAR"), true);
    return v;
}
bool menu_timing() {
    static const bool v = env_raw("HALVENDOR_MENU_TIMING").has_value();
    return v;
}
bool profile() {
    static const bool v = env_raw("HALVENDOR_PROFILE").has_value();
    return v;
}
bool movie_log() {
    static const bool v = read_not_zero(env_raw("HALVENDOR_MOVIE_LOG"), false);
    return v;
}

ProfileLap::ProfileLap(std::string label)
    : label_(std::move(label)), last_(std::chrono::steady_clock::now()) {}

void ProfileLap::lap(std::string_view step) {
    auto now = std::chrono::steady_clock::now();
    if (profile()) {
        double ms = std::chrono::duration<double, std::milli>(now - last_).count();
        std::fputs(fmt::format("profile: {}, {} {:.1f} ms\n", label_, step, ms).c_str(), stderr);
    }
    last_ = std::chrono::steady_clock::now();
}

std::uint64_t fnv1a64(const std::uint8_t* data, std::size_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

std::uint64_t exe_fingerprint() {
    static const std::uint64_t v = [] {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return std::uint64_t{0};
        std::ifstream in(exe, std::ios::binary);
        if (!in) return std::uint64_t{0};
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        if (in.bad()) return std::uint64_t{0};
        std::uint64_t h = fnv1a64(bytes.data(), bytes.size());
        return h == 0 ? std::uint64_t{1} : h;
    }();
    return v;
}

std::chrono::steady_clock::time_point reference_instant() {
    static const auto t = std::chrono::steady_clock::now();
    return t;
}

}  // namespace halvendor::switches
