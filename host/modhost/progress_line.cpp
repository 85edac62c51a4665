/*
 * Draws the render's progress as one line on standard error, overwriting it in place with a
 * carriage return. Nothing is drawn unless the line is enabled and standard error is a terminal.
 * Drawing starts only after half a second, and then happens at most every tenth of a second. The
 * destructor erases the line only if it was ever drawn.
 */
#include "progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace modhost {

namespace {
constexpr auto Delay = std::chrono::milliseconds(500);
constexpr auto Interval = std::chrono::milliseconds(100);
}  // namespace

ProgressLine::ProgressLine(int64_t totalFrames, double sampleRate, bool enabled)
    : total(totalFrames),
      rate(sampleRate),
      terminal(enabled && isatty(STDERR_FILENO) != 0),
      start(Clock::now()),
      lastDrawn(start) {}

ProgressLine::~ProgressLine() {
    if (shown) {
        // A carriage return and the ANSI erase-to-end-of-line sequence leave the cursor at an
        // empty line start.
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

void ProgressLine::update(int64_t framesDone) {
    if (!terminal) {
        return;
    }
    const auto now = Clock::now();
    if (now - start < Delay || now - lastDrawn < Interval) {
        return;
    }
    lastDrawn = now;
    shown = true;
    const double elapsed = std::chrono::duration<double>(now - start).count();
    // A zero total shows as 100%. For 96000 of 192000 frames at 48000 Hz after 1 s, this prints
    // "50%  2.0 of 4.0 s  (2x real time)".
    const double fraction = total > 0 ? static_cast<double>(framesDone) / total : 1.0;
    std::fprintf(stderr, "\rrendering %3.0f%%  %.1f of %.1f s  (%.0fx real time)\033[K",
                 fraction * 100.0, framesDone / rate, total / rate,
                 elapsed > 0.0 ? framesDone / rate / elapsed : 0.0);
    std::fflush(stderr);
}

}  // namespace modhost
