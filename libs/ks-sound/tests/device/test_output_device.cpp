// The output device over SDL's disk driver: the device file holds, after whole requests of silence
// written while the device was still paused, exactly what the render callback produced.
#include <gtest/gtest.h>

#include <algorithm>

#include "ks/sound/device/device.hpp"
#include "ks/testsupport/disk_audio.hpp"

namespace ks::sound {
namespace {

namespace ts = ks::testsupport;

// 4000 frames of a mono ramp that starts away from zero, so the first rendered frame is not silent.
Clip ramp_clip(std::uint32_t rate) {
    std::vector<std::int16_t> samples(4000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(1000 + 3 * i);
    return *Clip::make(rate, 1, std::move(samples));
}

// The index of the first float of the first request that is not all silence.
std::size_t first_sound(const std::vector<float>& written, std::size_t request_floats) {
    const auto it = std::find_if(written.begin(), written.end(), [](float x) { return x != 0.0f; });
    const auto at = static_cast<std::size_t>(it - written.begin());
    return at - at % request_floats;
}

TEST(OutputDevice, RefusesASampleFormatItCannotWrite) {
    ts::DiskAudio disk;
    auto output = device::default_output();
    ASSERT_TRUE(output) << output.error().to_string();
    output->format = SampleFormat::I32;
    auto opened =
        OutputDevice::open(std::move(*output), std::make_shared<SharedMixer>(*Mixer::make(8, 48000)));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(opened.error().parts(), std::vector<std::string>{"output sample format I32"});
}

TEST(OutputDevice, NoDriverIsNoDefaultDevice) {
    ts::NoAudioDriver none;
    DefaultOutputBackend backend;
    auto opened = backend.open(std::make_shared<SharedMixer>(*Mixer::make(8, 48000)));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), ErrorKind::Io);
    ASSERT_EQ(opened.error().parts().size(), 1u);
    EXPECT_TRUE(opened.error().parts()[0].starts_with("no default audio output device: "));
    EXPECT_EQ(backend.default_device_name(), std::nullopt);
}

// A 44100 Hz mixer on the 48000 Hz disk device: the callback resamples, and the file holds what a
// second render state over a second mixer gives for requests of the same length.
TEST(OutputDeviceConcurrent, ResamplesOnTheDiskDevice) {
    ts::DiskAudio disk;
    auto mixer = std::make_shared<SharedMixer>(*Mixer::make(64, 44100));
    ASSERT_TRUE(mixer->mixer.play(PlayRequest(ramp_clip(44100))));
    DefaultOutputBackend backend;
    auto opened = backend.open(mixer);
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_EQ(opened->sample_rate, 48000u);
    EXPECT_EQ(opened->name, "<unnamed output device>");
    EXPECT_EQ(opened->description, "<unnamed output device>, 48000 Hz, 2 ch, F32");
    EXPECT_EQ(backend.default_device_name(), std::nullopt);  // the disk driver cannot tell

    ASSERT_TRUE(disk.wait_for_size(48000 * 8));
    const OutputStatsSnapshot stats = opened->stream->stats();
    EXPECT_FALSE(opened->stream->is_failed());
    ASSERT_GT(stats.callbacks_started, 0u);
    const std::size_t request_frames = stats.frames / stats.callbacks_started;
    opened->stream.reset();

    const std::vector<float> written = ts::floats_of(disk.bytes());
    const std::size_t start = first_sound(written, request_frames * 2);
    const std::size_t requests = (written.size() - start) / (request_frames * 2);
    ASSERT_GE(requests, 2u);

    auto twin = std::make_shared<SharedMixer>(*Mixer::make(64, 44100));
    ASSERT_TRUE(twin->mixer.play(PlayRequest(ramp_clip(44100))));
    RenderState reference(twin, std::make_shared<OutputStats>(), 2, 44100, 48000, request_frames);
    EXPECT_EQ(reference.step(), 0.91875);
    std::vector<float> want(request_frames * 2);
    for (std::size_t r = 0; r < requests; ++r) {
        reference.render_f32(want);
        ASSERT_TRUE(std::equal(want.begin(), want.end(),
                               written.begin() + static_cast<std::ptrdiff_t>(start + r * want.size())))
            << "request " << r;
    }
}

}  // namespace
}  // namespace ks::sound
