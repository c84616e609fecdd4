// Small asset helpers other components call:
// - description trees: the names of nested sections, the quoted names of still-open sections
//   for an error message, and numbered points ("V0 = x, y, z") of a section;
// - the texture block encoder's choice of pixels that count for the colour fit;
// - ScratchDir, the guard that removes a converter's scratch folder on every way out.
//
// None of the list operations reads a file, reports an error or keeps state; they may run on
// several threads at once on separate inputs. A ScratchDir belongs to one owner and thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/formats/des.hpp"

namespace ks {

namespace des {

// The names of the entries that are nested sections, in entry order.
std::vector<std::string> section_names(std::span<const DesEntry> entries);

// "'name'" for each section after the first n (names inserted unchanged).
std::vector<std::string> quote_open_sections(std::span<const DesBlock* const> sections, std::size_t n);
std::vector<std::string> quote_open_sections(std::span<const DesBlock> sections, std::size_t n);

struct NumberedPoint {
    std::uint64_t number = 0;
    float x = 0, y = 0, z = 0;
    friend bool operator==(const NumberedPoint&, const NumberedPoint&) = default;
};

// The records whose key is the prefix (case-sensitive) followed by decimal digits only and whose
// value is three finite numbers, in entry order; everything else is passed over.
std::vector<NumberedPoint> numbered_vec3(std::span<const DesEntry> entries, std::string_view prefix);

}  // namespace des

namespace bc_encode {

using Pixel = std::span<const std::uint8_t, 4>;  // three colour bytes, then alpha

// The pixels whose alpha byte is above 4, in run order, as views into the caller's buffer
// (which must outlive the list). A trailing part of a pixel is ignored.
std::vector<Pixel> opaque_pixels(std::span<const std::uint8_t> run);

// The mean colour of the pixels for the encoder's axis fit: for each of the three selected
// channels (byte numbers 0 to 3), the sum of that byte over the pixels divided by `divisor`.
std::array<float, 3> channel_means(std::array<std::uint8_t, 3> channels, std::span<const Pixel> pixels,
                                   float divisor);

}  // namespace bc_encode

// Owns the removal of a folder its owner has made: destruction removes the folder with
// everything beneath it (links are removed, not followed) and ignores every failure.
class ScratchDir {
  public:
    explicit ScratchDir(std::filesystem::path path) : path_(std::move(path)) {}
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ScratchDir(ScratchDir&& other) noexcept;
    ScratchDir& operator=(ScratchDir&& other) noexcept;

    const std::filesystem::path& path() const { return path_; }

  private:
    void remove() noexcept;
    std::filesystem::path path_;  // empty once the duty has moved away
};

}  // namespace ks
