// The progress line of a long render: shown on a terminal only, and only once the render has
// taken more than a moment.
#pragma once

#include <chrono>
#include <cstdint>

namespace modhost {

class ProgressLine {
  public:
    // `enabled` false (modhost -q) keeps it from ever showing.
    ProgressLine(int64_t totalFrames, double sampleRate, bool enabled = true);
    ~ProgressLine();  // clears the line
    void update(int64_t framesDone);

  private:
    using Clock = std::chrono::steady_clock;
    int64_t total;
    double rate;
    bool terminal;
    bool shown = false;
    Clock::time_point start;
    Clock::time_point lastDrawn;
};

}  // namespace modhost
