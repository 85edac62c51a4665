// A plain model of the Cloister reverb, one sample at a time exactly as its rules read, kept
// apart from the plug-in's code: the plug-in's output must match it bit for bit.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

class ReverbModel {
  public:
    // The state right after open at `sampleRate`.
    explicit ReverbModel(float sampleRate)
        : rate(sampleRate), ceiling(static_cast<float>(double{sampleRate} * double{0.33333334f})) {}

    // One process call over `count` samples. `output` holds what the buffer holds before the
    // call (the previous block, or the input itself when both pins share a buffer).
    void process(const float* input, float size, float damp, float* output, int count) {
        if (count <= 0) {
            return;
        }
        const double feedback = feedbackOf(size);
        setFilter(damp);
        for (int i = 0; i < count; ++i) {
            const float x = std::isfinite(input[i]) ? input[i] : 0.0f;
            const float previous = output[i];
            const bool active = x != 0.0f || (!std::isnan(previous) && previous != 0.0f);
            if (active) {
                step(x, feedback);
            }
            held = static_cast<float>((double{held} + double{1e-18f}) - double{1e-18f});
            output[i] = held;
        }
    }

    float heldOutput() const { return held; }
    // The filter's output at the last active sample, before the denormal guard.
    float filterOutput() const { return y1; }

  private:
    static constexpr std::array<int, 12> lengths = {640, 610, 569, 538, 507, 465,
                                                    436, 404, 363, 334, 301, 261};

    static double feedbackOf(float size) {
        if (std::isnan(size)) {
            size = 0.0f;
        }
        double m = double{0.2f} * size + double{0.8f};
        if (m >= double{0.99f}) {
            m = double{0.99f};
        } else if (m <= -double{0.99f}) {
            m = -double{0.99f};
        }
        return m;
    }

    void setFilter(float damp) {
        float cutoff = static_cast<float>(double{damp} * 0.5 * double{ceiling});
        if (!(cutoff > 100.0f)) {
            cutoff = 100.0f;
        }
        if (!(cutoff < ceiling)) {
            cutoff = ceiling;
        }
        setCoefficients(3.14159 * cutoff / double{rate});
        // A rate of 0, NaN or infinity gives no finite coefficients: then the filter takes
        // those of a cutoff at a third of the rate.
        if (!std::isfinite(a1) || !std::isfinite(a2) || !std::isfinite(b1) || !std::isfinite(b2)) {
            setCoefficients(3.14159 * double{0.33333334f});
        }
    }

    void setCoefficients(double angle) {
        const double r = 1.0;
        const double c = 1.0 / std::tan(angle);
        const float cRounded = static_cast<float>(c);
        a1 = static_cast<float>(1.0 / (1.0 + r * c + c * c));
        a2 = static_cast<float>(2.0 * a1);
        a3 = a1;
        const double cs = cRounded;
        b1 = static_cast<float>(2.0 * (1.0 - cs * cs) * a1);
        b2 = static_cast<float>((1.0 - r * cs + cs * cs) * a1);
    }

    // Rounded to float; a result that would overflow to an infinity stays at the largest
    // finite float of its sign.
    static float stored(double value) {
        const float rounded = static_cast<float>(value);
        return std::isinf(rounded) ? std::copysign(std::numeric_limits<float>::max(), rounded)
                                   : rounded;
    }

    void step(float x, double feedback) {
        for (int k = 0; k < 12; ++k) {
            float& slot = lines[k][position[k]];
            slot = stored((double{x} + slot) * feedback);
        }
        // The sum of the twelve taps in line order, starting from line 0's tap itself (a start
        // from +0.0 would turn a sum of -0.0 taps into +0.0).
        double sum = 0.0;
        for (int k = 0; k < 12; ++k) {
            position[k] = position[k] < lengths[k] - 1 ? position[k] + 1 : 0;
            const double tap = lines[k][position[k]];
            sum = k == 0 ? tap : sum + tap;
        }
        const float mix = stored(double{0.09f} * sum);
        x2 = x1;
        x1 = x0;
        x0 = mix;
        const double v =
            double{a1} * x0 + double{a2} * x1 + double{a3} * x2 - double{b1} * y1 - double{b2} * y2;
        y2 = y1;
        held = stored(v);
        y1 = held;
    }

    float rate;
    float ceiling;
    std::array<std::array<float, 1000>, 12> lines{};
    std::array<int, 12> position{};
    float a1 = 0, a2 = 0, a3 = 0, b1 = 0, b2 = 0;
    float x0 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    float held = 0;
};
