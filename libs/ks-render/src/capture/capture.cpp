// The sidecar writer. Layout state is a stack of "nothing written yet" flags, one per open
// container, so an empty array closes on its own line ("[]") and every other closer gets a line
// end and the outer indentation. Floats go through std::to_chars' shortest form and are then
// laid out in plain or exponent notation.
#include "ks/render/capture/capture.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <system_error>

#include "ks/render/errors/errors.hpp"

namespace ks::render {

std::string json_f32(float value) {
    if (!std::isfinite(value)) return "null";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exp10 = 0;
    auto exp_text = sci.substr(e_pos + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
    if (digits == "0") return out + "0.0";
    const int n = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // digits before the decimal point
    if (kk > -5 && kk <= 16) {
        if (kk >= n) {
            out += digits;
            out.append(static_cast<std::size_t>(kk - n), '0');
            out += ".0";
        } else if (kk > 0) {
            out += digits.substr(0, static_cast<std::size_t>(kk));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(kk));
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-kk), '0');
            out += digits;
        }
        return out;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exp10);
    return out;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0D:
                out += "\\r";
                break;
            default:
                if (c < 0x20)
                    out += fmt::format("\\u{:04x}", c);
                else
                    out += ch;
        }
    }
    out += '"';
    return out;
}

void JsonWriter::element_start() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (empty_.empty()) return;  // a top-level value
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(2 * depth_), ' ');
}

void JsonWriter::key(std::string_view name) {
    element_start();
    out_ += json_string(name);
    out_ += ": ";
    after_key_ = true;
}

void JsonWriter::begin_object() {
    element_start();
    out_ += '{';
    empty_.push_back(true);
    ++depth_;
}
void JsonWriter::begin_array() {
    element_start();
    out_ += '[';
    empty_.push_back(true);
    ++depth_;
}
void JsonWriter::close(char closer) {
    --depth_;
    const bool was_empty = empty_.back();
    empty_.pop_back();
    if (!was_empty) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(2 * depth_), ' ');
    }
    out_ += closer;
}
void JsonWriter::end_object() {
    close('}');
}
void JsonWriter::end_array() {
    close(']');
}

void JsonWriter::string(std::string_view text) {
    element_start();
    out_ += json_string(text);
}
void JsonWriter::u64(std::uint64_t value) {
    element_start();
    out_ += std::to_string(value);
}
void JsonWriter::f32(float value) {
    element_start();
    out_ += json_f32(value);
}

namespace {
void write_vec3(JsonWriter& w, std::string_view name, const std::array<float, 3>& v) {
    w.key(name);
    w.begin_array();
    for (float x : v) w.f32(x);
    w.end_array();
}
void write_texts(JsonWriter& w, std::string_view name, const std::vector<std::string>& texts) {
    w.key(name);
    w.begin_array();
    for (const auto& t : texts) w.string(t);
    w.end_array();
}
}  // namespace

void CameraSpec::serialize(JsonWriter& w) const {
    w.begin_object();
    w.key("name");
    w.string(name);
    write_vec3(w, "eye", eye);
    write_vec3(w, "target", target);
    write_vec3(w, "up", up);
    w.key("fov_y_degrees");
    w.f32(fov_y_degrees);
    w.key("near");
    w.f32(near);
    w.key("far");
    w.f32(far);
    w.end_object();
}

void SceneStats::serialize(JsonWriter& w) const {
    const std::pair<std::string_view, std::uint64_t> before[] = {
        {"entities", entities},
        {"nodes", nodes},
        {"terrain_nodes", terrain_nodes},
        {"object_nodes", object_nodes},
        {"figure_nodes", figure_nodes},
        {"entities_without_mesh", entities_without_mesh},
        {"figures_without_mesh", figures_without_mesh},
        {"meshes", meshes},
        {"submeshes", submeshes},
        {"materials", materials},
        {"materials_textured", materials_textured},
        {"materials_tiled", materials_tiled},
        {"materials_second_textured", materials_second_textured},
        {"materials_specular", materials_specular},
        {"materials_normal_mapped", materials_normal_mapped},
        {"textures", textures},
        {"unique_vertices", unique_vertices},
        {"drawn_vertices", drawn_vertices},
        {"drawn_triangles", drawn_triangles},
        {"skinned_figures", skinned_figures},
        {"skinned_vertices", skinned_vertices},
        {"unskinned_figures", unskinned_figures},
    };
    w.begin_object();
    for (const auto& [name, value] : before) {
        w.key(name);
        w.u64(value);
    }
    write_texts(w, "unskinned_reasons", unskinned_reasons);
    w.key("terrain_cells");
    w.u64(terrain_cells);
    w.end_object();
}

namespace {
constexpr std::string_view kMetadataKeys[] = {"schema",     "tick",   "sim_hash", "build",
                                              "resolution", "camera", "stats",    "backend",
                                              "adapter",    "image",  "notes",    "frame_bytes"};
}

void CaptureMetadata::serialize(JsonWriter& w) const {
    w.begin_object();
    w.key(kMetadataKeys[0]);
    w.string(schema);
    w.key(kMetadataKeys[1]);
    w.u64(tick);
    w.key(kMetadataKeys[2]);
    w.string(sim_hash);
    w.key(kMetadataKeys[3]);
    w.string(build);
    w.key(kMetadataKeys[4]);
    w.begin_array();
    w.u64(resolution[0]);
    w.u64(resolution[1]);
    w.end_array();
    w.key(kMetadataKeys[5]);
    camera.serialize(w);
    w.key(kMetadataKeys[6]);
    stats.serialize(w);
    w.key(kMetadataKeys[7]);
    w.string(backend);
    w.key(kMetadataKeys[8]);
    w.string(adapter);
    w.key(kMetadataKeys[9]);
    w.string(image);
    write_texts(w, kMetadataKeys[10], notes);
    w.key(kMetadataKeys[11]);
    w.u64(frame_bytes);
    w.end_object();
}

std::uint8_t CaptureMetadata::key_index(std::string_view key) {
    for (std::uint8_t i = 0; i < 12; ++i)
        if (kMetadataKeys[i] == key) return i;
    return 12;
}

namespace capture {

std::string sidecar_text(const CaptureMetadata& metadata) {
    std::string out;
    JsonWriter w(out);
    metadata.serialize(w);
    return out;
}

Result<void> write_sidecar(const std::filesystem::path& path, const CaptureMetadata& metadata) {
    const std::string text = sidecar_text(metadata);
    std::filesystem::path temp = path;
    temp += ".tmp";
    auto failed = [&](const std::filesystem::path& where, std::error_code ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return fail(with_cause(ErrorKind::Io, where.string(), ec));
    };
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return failed(temp, std::error_code(errno, std::generic_category()));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) return failed(temp, std::make_error_code(std::errc::io_error));
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) return failed(path, ec);
    return {};
}

}  // namespace capture
}  // namespace ks::render
