#include <gtest/gtest.h>

#include "fake_output.hpp"
#include "ks/sound/watch/watch.hpp"

namespace ks::sound {
namespace {

using namespace std::chrono_literals;
using namespace ks::sound::test_fakes;
using Lines = std::vector<std::string>;

const std::string kSpeakers = "Speakers, 48000 Hz, 2 ch, F32";

// A watch over a fake backend, driven by a simulated clock.
struct WatchRig {
    std::shared_ptr<FakeBackendScript> script = std::make_shared<FakeBackendScript>();
    FakeClock clock;
    std::optional<DeviceWatch> watch;

    WatchRig() {
        watch.emplace(fake_output(script, "Speakers"), clock.now, std::make_unique<FakeBackend>(script),
                      std::make_shared<SharedMixer>(*Mixer::make(8, 48000)));
    }

    // Moves the time in steps; at each step the open stream (when `playing`) takes one callback of
    // the step's frames at 48000 Hz, then the watch polls.
    void run(std::chrono::milliseconds duration, bool playing = true,
             std::chrono::milliseconds step = 100ms) {
        for (auto t = 0ms; t < duration; t += step) {
            clock.advance(step);
            if (playing && watch->current()) {
                FakeDeviceState& s = script->last();
                s.stats.callbacks_started += 1;
                s.stats.frames += 48 * static_cast<std::uint64_t>(step.count());
            }
            watch->poll(clock.now);
        }
    }
    void poll() { watch->poll(clock.now); }
    Lines lines() { return watch->take_lines(); }
};

TEST(DeviceWatch, ConfirmsAPlayingDeviceAtTheFirstPollAfter1200ms) {
    WatchRig rig;
    rig.run(1100ms);
    EXPECT_FALSE(rig.watch->confirmed());
    rig.run(100ms);
    EXPECT_TRUE(rig.watch->confirmed());
    EXPECT_EQ(rig.lines(), Lines{"sound: audio playing on " + kSpeakers + " (57600 frames mixed in 1.2 s)"});
    EXPECT_EQ(rig.watch->take_outage_ms(), std::nullopt);
}

TEST(DeviceWatch, ConfirmationNeedsHalfTheFramesTheTimeIsWorth) {
    WatchRig rig;
    rig.clock.advance(1500ms);
    rig.script->last().stats = {std::nullopt, 3, 35'999};
    rig.poll();
    EXPECT_FALSE(rig.watch->confirmed());
    rig.script->last().stats.frames = 36'000;
    rig.poll();
    EXPECT_TRUE(rig.watch->confirmed());
    EXPECT_EQ(rig.lines(), Lines{"sound: audio playing on " + kSpeakers + " (36000 frames mixed in 1.5 s)"});
}

TEST(DeviceWatch, ASilentDeviceIsLostAfterMoreThan2500msAndReopened2sLater) {
    WatchRig rig;
    rig.run(2000ms);
    ASSERT_TRUE(rig.watch->confirmed());
    rig.lines();
    const std::uint64_t callbacks = rig.script->last().stats.callbacks_started;
    rig.run(2500ms, false);
    EXPECT_NE(rig.watch->current(), nullptr);  // 2.5 s exactly is not yet a loss
    rig.run(100ms, false);
    EXPECT_EQ(rig.watch->current(), nullptr);
    EXPECT_TRUE(rig.script->opened.front()->dropped);
    EXPECT_EQ(rig.lines(), Lines{"sound: audio lost: the device asked for no samples for 2600 ms (" +
                                 std::to_string(callbacks) + " callbacks so far) (was " + kSpeakers +
                                 "); opening the default output again every 2-5 s until it plays"});
    rig.run(1900ms, false);
    EXPECT_EQ(rig.script->open_calls, 0);
    rig.run(100ms, false);
    EXPECT_EQ(rig.script->open_calls, 1);
    ASSERT_NE(rig.watch->current(), nullptr);
    EXPECT_FALSE(rig.watch->confirmed());
    // The same device again: its line goes through the rate limit.
    EXPECT_EQ(rig.lines(), Lines{"sound: opened the output again (attempt 1, 4.6 s silent): " + kSpeakers});

    rig.run(1200ms);
    EXPECT_TRUE(rig.watch->confirmed());
    EXPECT_EQ(rig.watch->attempts(), 0u);
    EXPECT_EQ(rig.watch->take_outage_ms(), 5800u);
    EXPECT_EQ(rig.lines(),
              Lines{"sound: audio back on " + kSpeakers + " after 5.8 s silent (57600 frames mixed)"});
    EXPECT_EQ(rig.watch->take_outage_ms(), std::nullopt);
}

TEST(DeviceWatch, FailedReopeningsAreSpaced2_2_3_4_5_5Seconds) {
    WatchRig rig;
    rig.script->last().failed = true;
    rig.script->last().stats.last_error = "device unplugged";
    rig.poll();
    ASSERT_EQ(rig.watch->current(), nullptr);
    EXPECT_EQ(rig.lines(),
              Lines{"sound: audio lost: the device reported an error: device unplugged (was " + kSpeakers +
                    "); opening the default output again every 2-5 s until it plays"});
    for (int i = 0; i < 7; ++i) rig.script->open_results.push_back(std::nullopt);
    std::vector<int> attempt_times;
    for (int ms = 0; ms <= 23000; ms += 100) {
        const int before = rig.script->open_calls;
        rig.poll();
        if (rig.script->open_calls != before) attempt_times.push_back(ms);
        rig.clock.advance(100ms);
    }
    // The first reopening 2 s after the loss, then failures spaced 2, 2, 3, 4, 5, 5 s.
    EXPECT_EQ(attempt_times, (std::vector<int>{2000, 4000, 6000, 9000, 13000, 18000, 23000}));
    const Lines lines = rig.lines();
    ASSERT_EQ(lines.size(), 5u);  // the failures at 18 and 23 s are the seventh and eighth limited lines
    EXPECT_EQ(lines[0],
              "sound: audio still lost after 2 s (attempt 1): ks error [io]: no default audio output device");
    EXPECT_EQ(
        lines[4],
        "sound: audio still lost after 13 s (attempt 5): ks error [io]: no default audio output device");
}

TEST(DeviceWatch, ADeviceFailingRightAfterEachReopeningIsRetriedLessOften) {
    // Every opening succeeds, but the device errors at the next poll: attempts are only reset by a
    // confirmation, so the retries come min(attempts + 2, 5) s after each loss.
    WatchRig rig;
    std::vector<int> attempt_times;
    for (int ms = 0; ms <= 20000; ms += 100) {
        if (rig.watch->current()) rig.script->last().failed = true;
        const int before = rig.script->open_calls;
        rig.poll();
        if (rig.script->open_calls != before) attempt_times.push_back(ms);
        rig.clock.advance(100ms);
    }
    EXPECT_EQ(attempt_times, (std::vector<int>{2000, 5100, 9200, 14300, 19400}));
    EXPECT_FALSE(rig.watch->confirmed());
}

TEST(DeviceWatch, TheRateLimitLetsOneLineThrough30sAfterTheSixth) {
    WatchRig rig;
    rig.script->last().failed = true;
    rig.poll();  // the loss: line 1
    for (int i = 0; i < 11; ++i) rig.script->open_results.push_back(std::nullopt);
    rig.run(44000ms, false);  // failures at 2, 4, 6, 9, 13, 18, 23, 28, 33, 38, 43 s
    const Lines lines = rig.lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_TRUE(lines[5].starts_with("sound: audio still lost after 13 s (attempt 5)")) << lines[5];
    EXPECT_TRUE(lines[6].starts_with("sound: audio still lost after 43 s (attempt 11)")) << lines[6];

    // Sound plays again on a different device: its line bypasses the limit, and the count restarts.
    rig.script->open_results.push_back(std::string("Headset"));
    rig.run(6000ms);
    ASSERT_TRUE(rig.watch->confirmed());
    EXPECT_EQ(rig.watch->logged(), 0u);
    EXPECT_EQ(
        rig.lines(),
        (Lines{
            "sound: opened the output again (attempt 12, 48.0 s silent): Headset, 48000 Hz, 2 ch, F32",
            "sound: audio back on Headset, 48000 Hz, 2 ch, F32 after 49.2 s silent (57600 frames mixed)"}));
}

TEST(DeviceWatch, ReopensOnADefaultDeviceChangeButNotOnACaseChange) {
    WatchRig rig;
    rig.run(1200ms);
    ASSERT_TRUE(rig.watch->confirmed());
    rig.lines();
    rig.script->default_name = "SPEAKERS";
    rig.run(3000ms);
    EXPECT_EQ(rig.lines(), Lines{});
    EXPECT_EQ(rig.script->open_calls, 0);

    rig.script->default_name = "Headset";
    rig.script->open_results.push_back(std::string("Headset"));
    rig.run(2000ms);
    EXPECT_EQ(rig.script->open_calls, 1);
    EXPECT_TRUE(rig.script->opened.front()->dropped);
    const Lines lines = rig.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "sound: the default output device changed to Headset (was " + kSpeakers + "); opening it");
    EXPECT_EQ(lines[1], "sound: now playing on the new default output: Headset, 48000 Hz, 2 ch, F32");
    EXPECT_EQ(rig.watch->current()->name, "Headset");
}

TEST(DeviceWatch, NoDefaultNameChangesNothing) {
    WatchRig rig;
    rig.run(10000ms);
    EXPECT_TRUE(rig.watch->confirmed());
    EXPECT_EQ(rig.script->open_calls, 0);
    EXPECT_EQ(rig.lines().size(), 1u);
}

}  // namespace
}  // namespace ks::sound
