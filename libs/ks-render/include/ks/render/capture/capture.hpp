// Capture records: the JSON sidecar of a captured frame (`CaptureMetadata` with its camera and
// scene counters), the pretty JSON writer that lays it out, the sidecar file, and the save
// snapshot thumbnail (snapshot.hpp).
//
// The sidecar is one object with its twelve keys always present and in a fixed order, two
// spaces of indentation a level, floats in their shortest form that reads back as the same f32
// (a whole number keeps ".0"; non-finite floats are null), no line end after the closing
// brace. The same writer nests the record under "metadata" in a review sheet. Plain values;
// any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/error.hpp"

namespace ks::render {

// The pretty JSON layout: "{" or "[", each member or element on its own line indented one
// level deeper, "," between them, the closer on its own line at the outer indentation; an empty
// object or array stays on its key's line ("[]").
class JsonWriter {
  public:
    explicit JsonWriter(std::string& out, int depth = 0) : out_(out), depth_(depth) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // A member's key: the separator, a line end, the indentation and "key": .
    void key(std::string_view name);
    void string(std::string_view text);
    void u64(std::uint64_t value);
    void f32(float value);

  private:
    void element_start();
    void close(char closer);

    std::string& out_;
    int depth_;
    std::vector<bool> empty_;  // per open container: nothing written into it yet
    bool after_key_ = false;
};

// The shortest decimal that reads back as the same f32: "1.0", "0.1", "1e20", "1e-6"; "null"
// for a value that is not finite.
std::string json_f32(float value);
// A JSON string with the standard escapes; other characters as they are.
std::string json_string(std::string_view text);

struct CameraSpec {
    std::string name = "capture";
    std::array<float, 3> eye{};
    std::array<float, 3> target{};
    std::array<float, 3> up{0, 1, 0};
    float fov_y_degrees = 45.0f;
    float near = 0.05f;
    float far = 10000.0f;

    void serialize(JsonWriter& w) const;
    friend bool operator==(const CameraSpec&, const CameraSpec&) = default;
};

// The counters of a built scene: 23 counts and the unskinned reasons, in key order.
struct SceneStats {
    std::uint64_t entities = 0;
    std::uint64_t nodes = 0;
    std::uint64_t terrain_nodes = 0;
    std::uint64_t object_nodes = 0;
    std::uint64_t figure_nodes = 0;
    std::uint64_t entities_without_mesh = 0;
    std::uint64_t figures_without_mesh = 0;
    std::uint64_t meshes = 0;
    std::uint64_t submeshes = 0;
    std::uint64_t materials = 0;
    std::uint64_t materials_textured = 0;
    std::uint64_t materials_tiled = 0;
    std::uint64_t materials_second_textured = 0;
    std::uint64_t materials_specular = 0;
    std::uint64_t materials_normal_mapped = 0;
    std::uint64_t textures = 0;
    std::uint64_t unique_vertices = 0;
    std::uint64_t drawn_vertices = 0;
    std::uint64_t drawn_triangles = 0;
    std::uint64_t skinned_figures = 0;
    std::uint64_t skinned_vertices = 0;
    std::uint64_t unskinned_figures = 0;
    std::vector<std::string> unskinned_reasons;
    std::uint64_t terrain_cells = 0;

    void serialize(JsonWriter& w) const;
    friend bool operator==(const SceneStats&, const SceneStats&) = default;
};

inline constexpr std::string_view kCaptureSchema = "halvendor.render.capture.v1";

struct CaptureMetadata {
    std::string schema{kCaptureSchema};
    std::uint64_t tick = 0;
    std::string sim_hash;
    std::string build;
    std::array<std::uint32_t, 2> resolution{};  // width, height
    CameraSpec camera;
    SceneStats stats;
    std::string backend;
    std::string adapter;
    std::string image;
    std::vector<std::string> notes;
    std::uint64_t frame_bytes = 0;

    // Writes the record as one object at the writer's position and depth.
    void serialize(JsonWriter& w) const;
    // The reader's key lookup: the twelve keys give 0..11 (exact, case-sensitive), any other 12.
    static std::uint8_t key_index(std::string_view key);
    friend bool operator==(const CaptureMetadata&, const CaptureMetadata&) = default;
};

namespace capture {
// The sidecar text of the record (no final line end).
std::string sidecar_text(const CaptureMetadata& metadata);
// Writes the sidecar through a temporary file renamed into place; an io error names the path.
Result<void> write_sidecar(const std::filesystem::path& path, const CaptureMetadata& metadata);
}  // namespace capture

}  // namespace ks::render
