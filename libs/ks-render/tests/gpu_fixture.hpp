// The fixture of the GPU tests: pins the software GPU (lavapipe with validation), opens a Gpu
// per test, and fails a test during which the validation layer reported an error.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "ks/render/gpu/context.hpp"
#include "ks/testsupport/gpu.hpp"

namespace ks::render {

class GpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto& sw = testsupport::pin_software_gpu();
        if (!sw.available) GTEST_SKIP() << sw.reason;
        errors_before_ = gpu::validation_messages().errors;
        auto opened = gpu::Gpu::open();
        ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
        if (!opened->has_value()) GTEST_SKIP() << "no GPU adapter even with lavapipe pinned";
        gpu_.emplace(std::move(**opened));
    }
    void TearDown() override {
        if (gpu_) gpu_->device.wait_idle();
        gpu_.reset();
        if (testsupport::pin_software_gpu().available) {
            EXPECT_EQ(gpu::validation_messages().errors, errors_before_)
                << "the validation layer reported errors (see the log)";
        }
    }
    gpu::Gpu& g() { return *gpu_; }

    std::optional<gpu::Gpu> gpu_;
    std::uint64_t errors_before_ = 0;
};

}  // namespace ks::render
