// The stand-in shader texts (see shaders.hpp): the real bindings, entry points and vertex
// inputs with the simplest bodies. Shared declarations are put together from pieces so that
// every text of a module declares the groups the same way.
#include "ks/render/pipelines/shaders.hpp"

#include <fmt/format.h>

#include "ks/game/world/tuning.hpp"

namespace ks::render::shaders {

namespace {

constexpr const char* kHeader = "#version 450\n";

// Group 0: the frame block, std140, matching FrameBlock member for member.
constexpr const char* kFrame = R"(
layout(set = 0, binding = 0, std140) uniform Frame {
    mat4 view_proj;
    mat4 light_vp;
    vec4 sun_dir;
    vec4 ambient;
    vec4 directed;
    vec4 map_sun;
    vec4 map_sky;
    vec4 terrain;
    vec4 terrain2;
    vec4 ground;
    vec4 eye;
    vec4 fog_colour;
    vec4 fog_a;
    vec4 fog_b;
    vec4 sky_sun;
    vec4 sky_moon;
    vec4 sun_colour;
    vec4 sky_misc;
    vec4 cam_right;
    vec4 cam_up;
    vec4 cam_forward;
    vec4 cloud_sun;
    vec4 cloud_moon;
    vec4 drift;
    vec4 cloud_shadow;
    vec4 cloud_deck;
    vec4 wind;
    vec4 wind_gust;
    vec4 gushes[4];
    vec4 light_pos[64];
    vec4 light_colour[64];
    vec4 bounce;
    vec4 exposure;
    vec4 shafts;
    vec4 reflection;
    vec4 weather;
    vec4 classic;
    vec4 sky_layer;
    vec4 look;
    vec4 post;
} frame;
)";

// Group 1 of the object pipelines, matching MaterialBlock.
constexpr const char* kMaterial = R"(
layout(set = 1, binding = 0) uniform texture2D t_diffuse;
layout(set = 1, binding = 1) uniform sampler s_diffuse;
layout(set = 1, binding = 2, std140) uniform Material {
    vec4 color;
    vec2 uv_scale;
    float alpha_cut;
    float fog_mode;
    vec4 shading;
    vec4 sway;
    vec4 swing;
    vec4 specular;
    vec4 normal;
} material;
layout(set = 1, binding = 3) uniform texture2D t_specular;
layout(set = 1, binding = 4) uniform texture2D t_normal;
layout(set = 1, binding = 5) uniform texture2D t_ao;
layout(set = 1, binding = 6) uniform sampler s_ao;
)";

// The two vertex slots: 32-byte vertices and 80-byte instances.
constexpr const char* kVertexInputs = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec4 m0;
layout(location = 4) in vec4 m1;
layout(location = 5) in vec4 m2;
layout(location = 6) in vec4 m3;
layout(location = 7) in vec4 params;
)";

std::string text(std::initializer_list<std::string_view> parts) {
    std::string out = kHeader;
    for (auto p : parts) out += p;
    return out;
}

}  // namespace

gpu::ShaderModuleDescriptor main_source(float tone_saturation, float shadow_gain) {
    const std::string tuning =
        fmt::format("\nconst float TONE_SATURATION = {};\nconst float SHADOW_GAIN = {};\n",
                    game::tuning::shader_float(tone_saturation), game::tuning::shader_float(shadow_gain));
    const std::string vs_main = text({kFrame, kVertexInputs, R"(
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_params;
void main() {
    mat4 model = mat4(m0, m1, m2, m3);
    v_uv = uv;
    v_params = params + vec4(normal, 0.0) * 0.0;
    gl_Position = frame.view_proj * model * vec4(position, 1.0);
}
)"});
    const std::string fs_main = text({kFrame, kMaterial, tuning, R"(
layout(constant_id = 0) const float a2c = 0.0;
layout(constant_id = 1) const float blend_fade = 0.0;
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_params;
layout(location = 0) out vec4 colour;
void main() {
    vec4 c = texture(sampler2D(t_diffuse, s_diffuse), v_uv * material.uv_scale) * material.color;
    if (blend_fade > 0.5) c.a *= v_params.y;
    if (a2c <= 0.0 && material.alpha_cut >= 0.0 && c.a < material.alpha_cut) discard;
    colour = c;
}
)"});
    const std::string vs_shadow = text({kFrame, kVertexInputs, R"(
void main() {
    mat4 model = mat4(m0, m1, m2, m3);
    gl_Position = frame.light_vp * model * vec4(position + normal * 0.0, 1.0) + vec4(uv, params.xy) * 0.0;
}
)"});
    const std::string fs_shadow = text({R"(
void main() {}
)"});
    const std::string vs_silhouette = text({kFrame, kVertexInputs, R"(
void main() {
    mat4 model = mat4(m0, m1, m2, m3);
    gl_Position = frame.view_proj * model * vec4(position + normal * 0.0, 1.0) + vec4(uv, params.xy) * 0.0;
}
)"});
    const std::string fs_silhouette = text({R"(
layout(location = 0) out vec4 colour;
void main() { colour = vec4(0.2, 0.4, 1.0, 0.35); }
)"});
    const std::string fs_mask = text({R"(
layout(location = 0) out vec4 colour;
void main() { colour = vec4(1.0); }
)"});
    return {"ks-render shader",
            {{"vs_main", gpu::ShaderStage::Vertex, vs_main},
             {"fs_main", gpu::ShaderStage::Fragment, fs_main},
             {"vs_shadow", gpu::ShaderStage::Vertex, vs_shadow},
             {"fs_shadow", gpu::ShaderStage::Fragment, fs_shadow},
             {"vs_silhouette", gpu::ShaderStage::Vertex, vs_silhouette},
             {"fs_silhouette", gpu::ShaderStage::Fragment, fs_silhouette},
             {"vs_mask", gpu::ShaderStage::Vertex, vs_silhouette},
             {"fs_mask", gpu::ShaderStage::Fragment, fs_mask}}};
}

gpu::ShaderModuleDescriptor terrain_source() {
    const std::string vs = text({kFrame, kVertexInputs, R"(
layout(location = 0) out vec2 v_uv;
void main() {
    mat4 model = mat4(m0, m1, m2, m3);
    v_uv = uv + params.xy * 0.0 + normal.xy * 0.0;
    gl_Position = frame.view_proj * model * vec4(position, 1.0);
}
)"});
    const std::string fs = text({kFrame, R"(
layout(set = 1, binding = 0) uniform texture2DArray ground;
layout(set = 1, binding = 1) uniform sampler ground_sampler;
layout(set = 1, binding = 4) uniform texture2D lightmap;
layout(set = 1, binding = 5) uniform sampler lightmap_sampler;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;
void main() {
    vec4 g = texture(sampler2DArray(ground, ground_sampler), vec3(v_uv, 0.0));
    float light = texture(sampler2D(lightmap, lightmap_sampler), v_uv).r;
    colour = vec4(g.rgb * light, 1.0);
}
)"});
    return {"ks-render terrain shader",
            {{"vs_terrain", gpu::ShaderStage::Vertex, vs}, {"fs_terrain", gpu::ShaderStage::Fragment, fs}}};
}

std::string frame_block_glsl() {
    return kFrame;
}

std::string fullscreen_vertex() {
    return text({R"(
layout(location = 0) out vec2 v_uv;
void main() {
    vec2 corner = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    v_uv = corner;  // (0, 0) at the top left, as texture coordinates run
    gl_Position = vec4(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 0.0, 1.0);
}
)"});
}

gpu::ShaderModuleDescriptor sky_source() {
    const std::string fs = text({kFrame, R"(
layout(set = 1, binding = 0, std140) uniform SkyView { vec4 right; vec4 up; vec4 forward; } sky_view;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;
void main() { colour = vec4(frame.fog_colour.rgb, 1.0); }
)"});
    std::string vs = fullscreen_vertex();
    return {"ks-render sky shader",
            {{"vs_sky", gpu::ShaderStage::Vertex, vs}, {"fs_sky", gpu::ShaderStage::Fragment, fs}}};
}

}  // namespace ks::render::shaders
