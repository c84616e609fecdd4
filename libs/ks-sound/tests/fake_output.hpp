// A stand-in output backend and a simulated clock for the device watch and the sound front: the
// test decides what each opening answers, moves the callback counters of the open stream and
// fails it, and advances the time by hand.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ks/sound/device/device.hpp"
#include "ks/sound/watch/watch.hpp"

namespace ks::sound::test_fakes {

// What a fake stream reports; shared by the test and the stream.
struct FakeDeviceState {
    OutputStatsSnapshot stats;
    bool failed = false;
    bool dropped = false;  // the watch let go of the stream
};

class FakeStream final : public OutputStream {
  public:
    explicit FakeStream(std::shared_ptr<FakeDeviceState> state) : state_(std::move(state)) {}
    ~FakeStream() override { state_->dropped = true; }
    bool is_failed() const override { return state_->failed; }
    OutputStatsSnapshot stats() const override { return state_->stats; }

  private:
    std::shared_ptr<FakeDeviceState> state_;
};

// The backend's script, shared with the test.
struct FakeBackendScript {
    // Answers of the next openings, in order; once empty, every opening succeeds on "Speakers".
    std::deque<std::optional<std::string>> open_results;  // a device name, or none to fail
    std::vector<std::shared_ptr<FakeDeviceState>> opened;
    std::optional<std::string> default_name;
    int open_calls = 0;
    std::uint32_t sample_rate = 48000;

    FakeDeviceState& last() { return *opened.back(); }
};

inline OpenedOutput fake_output(const std::shared_ptr<FakeBackendScript>& script, std::string name) {
    auto state = std::make_shared<FakeDeviceState>();
    script->opened.push_back(state);
    OpenedOutput out;
    out.name = name;
    out.description = name + ", " + std::to_string(script->sample_rate) + " Hz, 2 ch, F32";
    out.stream = std::make_unique<FakeStream>(state);
    out.sample_rate = script->sample_rate;
    return out;
}

class FakeBackend final : public OutputBackend {
  public:
    explicit FakeBackend(std::shared_ptr<FakeBackendScript> script) : script_(std::move(script)) {}

    Result<OpenedOutput> open(std::shared_ptr<SharedMixer>) override {
        ++script_->open_calls;
        std::optional<std::string> name = std::string("Speakers");
        if (!script_->open_results.empty()) {
            name = script_->open_results.front();
            script_->open_results.pop_front();
        }
        if (!name) return fail(ErrorKind::Io, "no default audio output device");
        return fake_output(script_, *name);
    }
    std::optional<std::string> default_device_name() override { return script_->default_name; }

  private:
    std::shared_ptr<FakeBackendScript> script_;
};

// A clock the test moves.
struct FakeClock {
    Instant now = Instant{} + std::chrono::hours(1);
    void advance(std::chrono::milliseconds d) { now += d; }
};

}  // namespace ks::sound::test_fakes
