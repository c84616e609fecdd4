// A draw loop's pass for the tests: it writes down what it is told.
#pragma once

#include <string>
#include <vector>

#include "ks/render/renderer/frame_lists.hpp"

namespace ks::render {

struct Recorder final : PassSink {
    std::vector<std::string> log;
    void set_pipeline(std::size_t i) override { log.push_back("pipeline " + std::to_string(i)); }
    void bind_mesh(std::size_t m) override { log.push_back("mesh " + std::to_string(m)); }
    void bind_material(std::size_t m) override { log.push_back("material " + std::to_string(m)); }
    void draw_indexed(std::uint32_t first, std::uint32_t end, std::int32_t, std::uint32_t fi,
                      std::uint32_t n) override {
        log.push_back("draw " + std::to_string(first) + ".." + std::to_string(end) + " x" +
                      std::to_string(fi) + "+" + std::to_string(n));
    }
};

}  // namespace ks::render
