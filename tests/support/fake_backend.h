// A back end for tests: it does nothing, or passes every call to the back end it wraps, so a
// test's own back end overrides only what it watches or feeds.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "pc/machine.h"

class FakeBackend : public Backend {
  public:
    FakeBackend() = default;
    // Wraps `inner` (a script back end, say): every call goes on to it first.
    explicit FakeBackend(std::unique_ptr<Backend> inner) : inner_(std::move(inner)) {}

    bool open_display() override { return inner_ ? inner_->open_display() : true; }
    void close_display() override
    {
        if (inner_)
            inner_->close_display();
    }
    void after_time_advance(uint64_t now_units, bool is_poll) override
    {
        if (inner_)
            inner_->after_time_advance(now_units, is_poll);
    }
    // polls_to_skip is not passed on: a test's back end sees every poll.
    void speaker_changed(uint64_t at_units, const SpeakerState& state) override
    {
        if (inner_)
            inner_->speaker_changed(at_units, state);
    }
    void shutdown() override
    {
        if (inner_)
            inner_->shutdown();
    }

  private:
    std::unique_ptr<Backend> inner_;
};
