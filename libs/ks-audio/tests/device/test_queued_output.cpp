#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <thread>
#include <vector>

#include "ks/audio/device/device.hpp"
#include "ks/testsupport/disk_audio.hpp"

namespace ks::audio::device {
namespace {

namespace ts = ks::testsupport;

TEST(AudioFormat, ChecksRateThenChannels) {
    struct Row {
        std::uint32_t rate;
        std::uint16_t channels;
        const char* error;  // nullptr: accepted
    };
    const Row rows[] = {
        {1, 1, nullptr},
        {384000, 32, nullptr},
        {0, 0, "output format: sample rate 0 is outside 1..=384000"},
        {384001, 2, "output format: sample rate 384001 is outside 1..=384000"},
        {48000, 0, "output format: 0 channels is outside 1..=32"},
        {48000, 33, "output format: 33 channels is outside 1..=32"},
    };
    for (const Row& row : rows) {
        auto format = AudioFormat::make(row.rate, row.channels);
        if (!row.error) {
            ASSERT_TRUE(format) << row.rate;
            EXPECT_EQ(format->sample_rate(), row.rate);
            EXPECT_EQ(format->channels(), row.channels);
            continue;
        }
        ASSERT_FALSE(format) << row.rate;
        EXPECT_EQ(format.error().kind(), ErrorKind::Limit);
        EXPECT_EQ(format.error().parts(), std::vector<std::string>{row.error});
    }
}

TEST(SampleQueue, RefusesAPushPastTheBoundWhole) {
    SampleQueue queue;
    ASSERT_TRUE(queue.push(std::vector<std::int16_t>(57'000'000, 1), "Speakers"));
    auto refused = queue.push(std::vector<std::int16_t>(1'000'000, 2), "Speakers");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(
        refused.error().parts(),
        std::vector<std::string>{"device Speakers: 58000000 queued samples would exceed the 57600000 bound"});
    EXPECT_EQ(queue.size(), 57'000'000u);
    ASSERT_TRUE(queue.push(std::vector<std::int16_t>(600'000, 3), "Speakers"));
    EXPECT_EQ(queue.size(), kMaxQueuedSamples);
}

TEST(SampleQueue, DrainsInTheDeviceFormatThenPlaysSilence) {
    const std::vector<std::int16_t> samples{-32768, -1, 0, 16384, 32767};
    SampleQueue queue;
    ASSERT_TRUE(queue.push(samples, "d"));
    std::array<std::uint16_t, 7> u16{};
    queue.drain(u16);
    EXPECT_EQ(u16, (std::array<std::uint16_t, 7>{0x0000, 0x7FFF, 0x8000, 0xC000, 0xFFFF, 0x8000, 0x8000}));
    EXPECT_EQ(queue.size(), 0u);

    ASSERT_TRUE(queue.push(samples, "d"));
    std::array<float, 6> f32{};
    f32.fill(9.0f);
    queue.drain(f32);
    EXPECT_EQ(f32, (std::array<float, 6>{-1.0f, -1.0f / 32768, 0.0f, 0.5f, 32767.0f / 32768, 0.0f}));

    ASSERT_TRUE(queue.push(samples, "d"));
    std::array<std::int16_t, 3> first{};
    queue.drain(first);
    EXPECT_EQ(first, (std::array<std::int16_t, 3>{-32768, -1, 0}));
    EXPECT_EQ(queue.size(), 2u);
}

TEST(ChooseStreamConfig, FirstRuleThatAppliesWins) {
    const StreamConfig default_48k{2, 48000, SampleFormat::F32, 0};
    const std::vector<OfferedConfig> pc{
        {2, 8000, 96000, SampleFormat::F32},
        {2, 8000, 96000, SampleFormat::I16},
        {8, 8000, 96000, SampleFormat::F32},
    };
    struct Row {
        const char* what;
        std::uint32_t rate;
        std::uint16_t channels;
        StreamConfig want;
    };
    const Row rows[] = {
        {"the default when it matches", 48000, 2, default_48k},
        {"signed 16-bit first among the matches", 44100, 2, {2, 44100, SampleFormat::I16, 0}},
        {"the fewest channels holding the rate", 44100, 5, {2, 44100, SampleFormat::F32, 0}},
        {"the default when nothing holds the rate", 192000, 2, default_48k},
    };
    for (const Row& row : rows) {
        auto got = choose_stream_config(row.rate, row.channels, default_48k, pc, "pc");
        ASSERT_TRUE(got) << row.what << ": " << got.error();
        EXPECT_EQ(*got, row.want) << row.what;
    }
}

TEST(ChooseStreamConfig, FailsWithoutADefaultOrWithAnInvalidChoice) {
    auto none = choose_stream_config(44100, 2, std::nullopt, {}, "pc", "no config");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "SDL audio: device pc has no default output configuration: no config");

    const std::vector<OfferedConfig> wide{{40, 8000, 96000, SampleFormat::F32}};
    auto too_wide = choose_stream_config(44100, 2, std::nullopt, wide, "pc");
    ASSERT_FALSE(too_wide);
    EXPECT_EQ(too_wide.error(),
              "SDL audio: device pc: ks error [limit]: output format: 40 channels is outside 1..=32");
}

TEST(QueuedOutput, FailsWithoutAnAudioDriver) {
    ts::NoAudioDriver none;
    auto output = open_output(48000, 2);
    ASSERT_FALSE(output);
    EXPECT_TRUE(output.error().starts_with("SDL audio: the default host reports no output device: "))
        << output.error();
}

// The queue drained by SDL's audio thread into the disk driver's file.
TEST(QueuedOutputConcurrent, PlaysPushedSamplesThroughTheDevice) {
    ts::DiskAudio disk;
    auto output = open_output(48000, 2);
    ASSERT_TRUE(output) << output.error();
    const AudioFormat format = (*output)->format();
    ASSERT_EQ(format.sample_rate(), 48000u);
    ASSERT_EQ(format.channels(), 2);

    std::vector<std::int16_t> samples(4801 * 2 + 1);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i % 2000 + 1);
    auto pushed = (*output)->push(std::span(samples).first(7));
    ASSERT_TRUE(pushed);
    EXPECT_EQ(*pushed, 3u);
    pushed = (*output)->push(std::span(samples).subspan(7));
    ASSERT_TRUE(pushed);
    EXPECT_EQ(*pushed, 4798u);
    EXPECT_LE((*output)->queued_frames(), 4801u);

    // Once the queue is empty, 64 KiB more of the file cover the request that took its last samples.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((*output)->queued_frames() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ((*output)->queued_frames(), 0u);
    std::error_code ec;
    const auto drained_at = std::filesystem::file_size(disk.file(), ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(disk.wait_for_size(drained_at + 65536));
    output->reset();
    const ts::ByteVec bytes = disk.bytes();
    std::vector<std::int16_t> written(bytes.size() / 2);
    std::memcpy(written.data(), bytes.data(), written.size() * 2);
    // Silence, the queue, silence; the device may drain the queue between the two pushes, so a
    // stretch of silence may stand between them. Every pushed sample is non-zero.
    std::vector<std::int16_t> sound;
    std::copy_if(written.begin(), written.end(), std::back_inserter(sound),
                 [](std::int16_t x) { return x != 0; });
    EXPECT_EQ(sound, samples);
    EXPECT_EQ(written.back(), 0);
}

}  // namespace
}  // namespace ks::audio::device
