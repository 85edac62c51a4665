#include "spectrum_picture.h"

#include <plplot.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "modhost_error.h"
#include "text_helpers.h"

namespace modhost {

namespace {

constexpr int DefaultWidth = 1600;
constexpr int FirstPanelHeight = 1000;
constexpr int MorePanelHeight = 820;
constexpr double Dpi = 90.0;
constexpr int MaximumHeight = 10000;
constexpr double MinimumPanelHeight = 420.0;

// Page layout, in pixels of a picture DefaultWidth wide; scaled with the picture.
constexpr double TitleBand = 72.0;
constexpr double LeftMargin = 130.0;
constexpr double RightMargin = 170.0;

// Colour map from black through purple, red and orange to pale yellow: dark is quiet, and the
// steps in brightness read the same at every level.
constexpr double MapPositions[] = {0.0, 0.14, 0.29, 0.43, 0.57, 0.71, 0.86, 1.0};
constexpr double MapRed[] = {0, 40, 101, 159, 212, 245, 250, 252};
constexpr double MapGreen[] = {0, 11, 21, 42, 72, 125, 193, 255};
constexpr double MapBlue[] = {4, 84, 110, 99, 66, 21, 39, 164};

// Colour map 0 entries used for lines and text.
enum Pen { Background = 0, Ink = 1, Curve = 2, Marker = 3, Grid = 4, Label = 5, Leader = 6 };

const char* temporaryFile = nullptr;

// PLplot ends the program on a fatal error; it still says so in one line and leaves no
// temporary file behind.
int onPlplotExit(const char* message) {
    if (temporaryFile != nullptr) {
        std::remove(temporaryFile);
    }
    std::fprintf(stderr, "modhost: cannot draw the picture: %s\n", message);
    return 1;
}

bool hasDevice(const char* name) {
    // PLplot fills arrays of the caller's, up to the count it is given.
    std::vector<const char*> menuStore(256);
    std::vector<const char*> nameStore(256);
    const char** menus = menuStore.data();
    const char** names = nameStore.data();
    int count = static_cast<int>(nameStore.size());
    plgDevs(&menus, &names, &count);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(names[i], name) == 0) {
            return true;
        }
    }
    return false;
}

// PLplot's text escape is '#'.
std::string plainText(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        escaped += c;
        if (c == '#') {
            escaped += '#';
        }
    }
    return escaped;
}

std::string hertzText(double hertz) {
    char text[32];
    if (hertz >= 1000.0) {
        std::snprintf(text, sizeof text, "%gk", hertz / 1000.0);
    } else {
        std::snprintf(text, sizeof text, "%g", hertz);
    }
    return text;
}

std::string peakText(double hertz) {
    char text[32];
    if (hertz < 100.0) {
        std::snprintf(text, sizeof text, "%.1f Hz", hertz);
    } else if (hertz < 10000.0) {
        std::snprintf(text, sizeof text, "%.0f Hz", hertz);
    } else {
        std::snprintf(text, sizeof text, "%.2f kHz", hertz / 1000.0);
    }
    return text;
}

// "2", "1.5", "2.76": a multiple as a label shows it.
std::string formatMultiple(double multiple) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", multiple);
    std::string shown = text;
    // 2.00 -> 2, 1.50 -> 1.5
    while (shown.back() == '0') {
        shown.pop_back();
    }
    if (shown.back() == '.') {
        shown.pop_back();
    }
    return shown;
}

// Tick labels of a frequency axis: "500", "2k", "12.5k"; a logarithmic axis carries log10(Hz).
void frequencyLabel(PLINT, PLFLT value, char* label, PLINT length, PLPointer data) {
    const bool logarithmic = *static_cast<const bool*>(data);
    const double hertz = logarithmic ? std::pow(10.0, value) : value;
    std::snprintf(label, static_cast<std::size_t>(length), "%s",
                  hertzText(std::round(hertz * 1000.0) / 1000.0).c_str());
}

// Tick labels of a level axis, none above the top of the scale.
void levelLabel(PLINT, PLFLT value, char* label, PLINT length, PLPointer data) {
    const double ceiling = *static_cast<const double*>(data);
    std::snprintf(label, static_cast<std::size_t>(length), "%s",
                  value > ceiling + 1e-6 ? "" : std::to_string(std::lround(value)).c_str());
}

// The frequency axis as the plot draws it.
struct FrequencyAxis {
    bool logarithmic;
    double low;   // Hz
    double high;  // Hz
    double toAxis(double hertz) const { return logarithmic ? std::log10(hertz) : hertz; }
    double fromAxis(double value) const { return logarithmic ? std::pow(10.0, value) : value; }
    double axisLow() const { return toAxis(low); }
    double axisHigh() const { return toAxis(high); }
};

// A logarithmic axis numbers only its decades; 20, 50, 200, 500 .. between them help the eye.
void inBetweenLabels(const FrequencyAxis& axis, const char* side, double justification) {
    if (!axis.logarithmic) {
        return;
    }
    for (double decade = 1.0; decade < axis.high; decade *= 10.0) {
        for (const double step : {2.0, 5.0}) {
            const double hertz = decade * step;
            if (hertz < axis.low || hertz > axis.high) {
                continue;
            }
            const double position =
                (axis.toAxis(hertz) - axis.axisLow()) / (axis.axisHigh() - axis.axisLow());
            plmtex(side, side[0] == 'b' ? 1.5 : 0.8, position, justification,
                   hertzText(hertz).c_str());
        }
    }
}

// The spectrogram resampled to the rows of the image: each row shows the strongest bin within
// its band of frequencies, or between bins where a row is narrower than a bin.
std::vector<double> imageRows(const Spectrum& spectrum, int column, const FrequencyAxis& axis,
                              int rows, double floor, double top) {
    std::vector<double> values(rows);
    const double step = (axis.axisHigh() - axis.axisLow()) / rows;
    for (int row = 0; row < rows; ++row) {
        const double lowHz = axis.fromAxis(axis.axisLow() + row * step);
        const double highHz = axis.fromAxis(axis.axisLow() + (row + 1) * step);
        const int first = static_cast<int>(std::ceil(lowHz / spectrum.binWidth));
        const int last =
            std::min(static_cast<int>(std::floor(highHz / spectrum.binWidth)), spectrum.bins - 1);
        double value;
        if (first <= last) {
            value = spectrum.at(column, first);
            for (int bin = first + 1; bin <= last; ++bin) {
                value = std::max<double>(value, spectrum.at(column, bin));
            }
        } else {
            const double position = 0.5 * (lowHz + highHz) / spectrum.binWidth;
            const int below = std::min(static_cast<int>(position), spectrum.bins - 2);
            const double fraction = position - below;
            value = (1.0 - fraction) * spectrum.at(column, below) +
                    fraction * spectrum.at(column, below + 1);
        }
        values[row] = std::clamp(value, floor, top);
    }
    return values;
}

class Plot {
  public:
    Plot(int width, int height, const PictureSettings& settings)
        : pixelWidth(width), pixelHeight(height), settings(settings) {
        // Letters and margins grow and shrink with the width, but stay legible in a small picture.
        scale = std::max(width / static_cast<double>(DefaultWidth), 0.7);
    }

    // Normalised page coordinates from pixels measured from the top left.
    double x(double pixels) const { return pixels / pixelWidth; }
    double y(double pixelsFromTop) const { return 1.0 - pixelsFromTop / pixelHeight; }
    double px(double pixels) const { return pixels * scale; }

    void characterSize(double pixels) const { plschr(pixels / Dpi * 25.4, 1.0); }

    // Level numbers on a scale `pixels` high for `decibels`: steps at least two lines apart.
    double levelSpacing(double pixels, double decibels) const {
        for (const double step : {10.0, 20.0, 30.0, 40.0, 60.0}) {
            if (step * pixels / decibels >= px(36)) {
                return step;
            }
        }
        return 120.0;
    }

    void title(const std::string& text) const {
        plvpor(0.0, 1.0, y(px(TitleBand)), 1.0);
        plwind(0.0, 1.0, 0.0, 1.0);
        // A long title (a chain's settings) gets smaller letters, and at the least size loses
        // its middle.
        const double room = pixelWidth - px(80);
        double size = px(28);
        std::string shown = text;
        const auto width = [&] { return shown.size() * 0.62 * size; };
        size = std::max(px(18), std::min(size, room / (shown.size() * 0.62)));
        if (width() > room) {
            const std::size_t keep = static_cast<std::size_t>(room / (0.62 * size)) - 3;
            shown = shown.substr(0, keep / 2) + "..." + shown.substr(shown.size() - keep / 2);
        }
        characterSize(size);
        plcol0(Ink);
        plptex(0.5, 0.45, 1.0, 0.0, 0.5, plainText(shown).c_str());
    }

    void panel(const SpectrumPanel& panel, double top, double height) const;

  private:
    void spectrogram(const SpectrumPanel& panel, const FrequencyAxis& axis, double top,
                     double bottom, double floor, double ceiling) const;
    void averageSpectrum(const SpectrumPanel& panel, const FrequencyAxis& axis, double top,
                         double bottom, double floor, double ceiling) const;
    // `roof`: the top of the plot, above the top of the scale.
    void peakLabels(const SpectrumPanel& panel, const FrequencyAxis& axis, double floor,
                    double roof, double plotWidthPx, double plotHeightPx) const;
    // The frame, ticks and numbers of a plot with a frequency axis across or up.
    void box(const FrequencyAxis& axis, bool frequencyAcross, double ceiling = 0.0) const;

    int pixelWidth;
    int pixelHeight;
    const PictureSettings& settings;
    double scale;
    // What the tick label functions read while a box is drawn.
    mutable bool logarithmicLabels = false;
    mutable double labelCeiling = 0.0;
    mutable double levelStep = 20.0;
};

void Plot::box(const FrequencyAxis& axis, bool frequencyAcross, double ceiling) const {
    logarithmicLabels = axis.logarithmic;
    plcol0(Ink);
    const std::string frequency = axis.logarithmic ? "bcnstlo" : "bcnsto";
    plslabelfunc(frequencyLabel, &logarithmicLabels);
    if (frequencyAcross) {
        plbox(frequency.c_str(), 0.0, 0, "", 0.0, 0);
        inBetweenLabels(axis, "b", 0.5);
        // Levels only up to the top of the scale; above it is room for the peak labels.
        labelCeiling = ceiling;
        plslabelfunc(levelLabel, &labelCeiling);
        plbox("", 0.0, 0, "bcnstvo", levelStep, 2);
    } else {
        plbox("", 0.0, 0, (frequency + "v").c_str(), 0.0, 0);
        inBetweenLabels(axis, "lv", 1.0);
        plslabelfunc(nullptr, nullptr);
        plbox("bcnst", 0.0, 0, "", 0.0, 0);
    }
    plslabelfunc(nullptr, nullptr);
}

void Plot::spectrogram(const SpectrumPanel& panel, const FrequencyAxis& axis, double top,
                       double bottom, double floor, double ceiling) const {
    const Spectrum& spectrum = panel.spectrum;
    const double left = px(LeftMargin);
    const double right = pixelWidth - px(RightMargin);
    plvpor(x(left), x(right), y(bottom), y(top));
    const double seconds = std::max(spectrum.seconds, 1e-3);
    plwind(0.0, seconds, axis.axisLow(), axis.axisHigh());

    // One image row per two pixels of height is as fine as the eye reads it.
    const int rows = std::clamp(static_cast<int>((bottom - top) / 2.0), 16, 1024);
    const int columns = spectrum.columns;
    std::vector<std::vector<double>> image(columns);
    std::vector<const PLFLT*> pointers(columns);
    for (int column = 0; column < columns; ++column) {
        image[column] = imageRows(spectrum, column, axis, rows, floor, ceiling);
        pointers[column] = image[column].data();
    }
    plimagefr(pointers.data(), columns, rows, 0.0, seconds, axis.axisLow(), axis.axisHigh(), floor,
              ceiling, floor, ceiling, nullptr, nullptr);

    characterSize(px(20));
    box(axis, false);
    plmtex("b", 3.0, 0.5, 0.5, "time (s)");
    plmtex("l", 4.4, 0.5, 0.5, "frequency (Hz)");
    characterSize(px(22));
    plmtex("t", 0.8, 0.0, 0.0, plainText(panel.label).c_str());

    // The colour bar beside the spectrogram, as tall as it.
    PLFLT barWidth = 0.0;
    PLFLT barHeight = 0.0;
    const char* axisOptions[] = {"bcvtm"};
    const char* labels[] = {"dBFS"};
    const PLINT labelOptions[] = {PL_COLORBAR_LABEL_TOP};
    const PLFLT ticks[] = {levelSpacing(bottom - top, ceiling - floor)};
    const PLINT subTicks[] = {2};
    const PLINT valueCounts[] = {2};
    const PLFLT range[] = {floor, ceiling};
    const PLFLT* values[] = {range};
    characterSize(px(18));
    plcolorbar(&barWidth, &barHeight, PL_COLORBAR_IMAGE, PL_POSITION_RIGHT | PL_POSITION_OUTSIDE,
               x(px(16)), 0.0, x(px(22)), 1.0, Background, Ink, 0, 0.0, 0.0, 0, 0.0, 1,
               labelOptions, labels, 1, axisOptions, ticks, subTicks, valueCounts, values);
}

void Plot::averageSpectrum(const SpectrumPanel& panel, const FrequencyAxis& axis, double top,
                           double bottom, double floor, double ceiling) const {
    const Spectrum& spectrum = panel.spectrum;
    const double left = px(LeftMargin);
    const double right = pixelWidth - px(RightMargin);
    plvpor(x(left), x(right), y(bottom), y(top));
    // Room above the top of the scale for the labels of the loudest peaks.
    const double headroom = px(64);
    const double roof = ceiling + (ceiling - floor) * headroom / (bottom - top - headroom);
    plwind(axis.axisLow(), axis.axisHigh(), floor, roof);

    characterSize(px(20));
    plcol0(Grid);
    plwidth(px(1.0));
    // Level numbers at least two lines apart.
    levelStep = levelSpacing(bottom - top - headroom, ceiling - floor);
    plbox("g", 0.0, 0, "g", levelStep, 0);
    plcol0(Ink);
    plline(2, std::array<PLFLT, 2>{axis.axisLow(), axis.axisHigh()}.data(),
           std::array<PLFLT, 2>{ceiling, ceiling}.data());
    std::vector<PLFLT> xs;
    std::vector<PLFLT> ys;
    for (int bin = 0; bin < spectrum.bins; ++bin) {
        const double hertz = spectrum.frequencyOf(bin);
        if (hertz < axis.low || hertz > axis.high) {
            continue;
        }
        xs.push_back(axis.toAxis(hertz));
        ys.push_back(std::clamp(spectrum.average[bin], floor, ceiling));
    }
    plcol0(Curve);
    plwidth(px(1.6));
    plline(static_cast<PLINT>(xs.size()), xs.data(), ys.data());
    plwidth(px(1.0));
    box(axis, true, ceiling);
    plmtex("b", 3.0, 0.5, 0.5, "frequency (Hz)");
    plmtex("l", 4.4, 0.5, 0.5, "level (dBFS)");
    characterSize(px(20));
    std::string heading = "average spectrum";
    if (panel.peaks.series == PeakSeries::Harmonic) {
        heading += ", harmonic series on " + peakText(panel.peaks.peaks.front().frequency);
    } else if (panel.peaks.series == PeakSeries::Custom) {
        heading += ", peaks as multiples of " + peakText(panel.peaks.peaks.front().frequency);
    }
    plmtex("t", 0.8, 0.0, 0.0, heading.c_str());
    peakLabels(panel, axis, floor, roof, right - left, bottom - top);
}

void Plot::peakLabels(const SpectrumPanel& panel, const FrequencyAxis& axis, double floor,
                      double roof, double plotWidthPx, double plotHeightPx) const {
    const double textPx = px(17);
    characterSize(textPx);
    const double worldPerPxX = (axis.axisHigh() - axis.axisLow()) / plotWidthPx;
    const double worldPerPxY = (roof - floor) / plotHeightPx;
    struct Box {
        double left, right, bottom, top;
    };
    std::vector<Box> taken;
    // The strongest peaks claim their place first; a label that finds no room is left out, the
    // marker stays.
    std::vector<const SpectrumPeak*> order;
    for (const auto& peak : panel.peaks.peaks) {
        order.push_back(&peak);
    }
    std::sort(order.begin(), order.end(),
              [](const SpectrumPeak* a, const SpectrumPeak* b) { return a->level > b->level; });
    const bool multiples = panel.peaks.series != PeakSeries::None;
    for (const SpectrumPeak* peak : order) {
        if (peak->frequency < axis.low || peak->frequency > axis.high || peak->level < floor) {
            continue;
        }
        const PLFLT px0 = axis.toAxis(peak->frequency);
        const PLFLT py0 = std::min(peak->level, roof);
        plcol0(Marker);
        plssym(0.0, 1.0);
        plpoin(1, &px0, &py0, 17);  // a filled dot

        // The full label, and where it finds no room the multiple alone, which always tells
        // which partial this is.
        std::vector<std::vector<std::string>> labels;
        if (multiples) {
            const std::string multiple =
                (panel.peaks.series == PeakSeries::Harmonic ? std::to_string(peak->harmonic)
                                                            : formatMultiple(peak->multiple)) +
                "×";
            labels = {{multiple, peakText(peak->frequency)}, {multiple}};
        } else {
            labels = {{peakText(peak->frequency)}};
        }
        const double lineHeight = 1.35 * textPx * worldPerPxY;
        const auto place = [&](const std::vector<std::string>& lines) {
            std::size_t longest = 0;
            for (const auto& line : lines) {
                // "×" is one character in two bytes.
                longest = std::max(longest, line.size() - (line.find("×") != std::string::npos));
            }
            const double halfWidth = 0.5 * (longest * 0.62 * textPx + px(6)) * worldPerPxX;
            // Inside the plot, even for a peak at its edge.
            const double centre =
                std::clamp(px0, axis.axisLow() + halfWidth, axis.axisHigh() - halfWidth);
            // Above the dot; raised in steps where a stronger peak's label stands in the way.
            for (int raise = 0; raise < 4; ++raise) {
                Box box{centre - halfWidth, centre + halfWidth,
                        py0 + px(8) * worldPerPxY + raise * lineHeight, 0.0};
                box.top = box.bottom + lines.size() * lineHeight;
                if (box.top > roof) {
                    return false;
                }
                const bool clash = std::any_of(taken.begin(), taken.end(), [&](const Box& other) {
                    return box.left < other.right && other.left < box.right &&
                           box.bottom < other.top && other.bottom < box.top;
                });
                if (clash) {
                    continue;
                }
                taken.push_back(box);
                if (raise > 0) {
                    const PLFLT xs[] = {px0, px0};
                    const PLFLT ys[] = {py0 + px(5) * worldPerPxY, box.bottom};
                    plcol0(Leader);
                    plline(2, xs, ys);
                }
                plcol0(Label);
                for (std::size_t line = 0; line < lines.size(); ++line) {
                    const double baseline = box.top - (line + 0.7) * lineHeight;
                    plptex(centre, baseline, 1.0, 0.0, 0.5, lines[line].c_str());
                }
                return true;
            }
            return false;
        };
        for (const auto& lines : labels) {
            if (place(lines)) {
                break;
            }
        }
    }
}

void Plot::panel(const SpectrumPanel& panel, double top, double height) const {
    const Spectrum& spectrum = panel.spectrum;
    const double nyquist = spectrum.sampleRate / 2.0;
    FrequencyAxis axis;
    axis.logarithmic = settings.logFrequency;
    axis.high = settings.maxFrequency > 0.0 ? std::min(settings.maxFrequency, nyquist) : nyquist;
    axis.low = axis.logarithmic ? std::min(20.0, axis.high / 100.0) : 0.0;

    // The top of the scale: 0 dBFS, or above it in steps of 10 dB for louder sounds.
    double loudest = SilenceDb;
    for (const float level : spectrum.spectrogram) {
        loudest = std::max<double>(loudest, level);
    }
    const double ceiling = std::max(0.0, std::ceil(loudest / 10.0) * 10.0);
    const double floor = ceiling - settings.rangeDb;

    const double spectrogramTop = top + px(48);
    // What the axes' numbers and titles leave, shared between the two plots.
    const double plots = height - px(48) - px(110) - px(80);
    const double spectrogramBottom = spectrogramTop + 0.55 * plots;
    const double spectrumTop = spectrogramBottom + px(110);
    const double spectrumBottom = top + height - px(80);
    spectrogram(panel, axis, spectrogramTop, spectrogramBottom, floor, ceiling);
    averageSpectrum(panel, axis, spectrumTop, spectrumBottom, floor, ceiling);
}

}  // namespace

int pictureHeight(int panels, const PictureSettings& settings) {
    const int width = settings.width > 0 ? settings.width : DefaultWidth;
    const double scale = width / static_cast<double>(DefaultWidth);
    const int height =
        settings.height > 0
            ? settings.height
            : static_cast<int>(std::min<long>(
                  MaximumHeight,
                  std::lround((FirstPanelHeight + (panels - 1) * MorePanelHeight) * scale)));
    // Each panel needs room for its two plots beside their numbers and titles.
    const double letters = std::max(scale, 0.7);
    if ((height - TitleBand * letters) / panels < MinimumPanelHeight * letters) {
        throw ModhostError("cannot draw " + std::to_string(panels) + " channels in a picture " +
                           std::to_string(height) +
                           " high: choose one with --channel, or a taller --size");
    }
    return height;
}

PictureFile::PictureFile(const std::string& path) : target(path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw ModhostError("cannot write " + path + ": it is a folder");
    }
    std::string pattern = host::folderOf(path) + "/." + host::fileName(path) + ".XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        throw ModhostError("cannot write " + path + ": " + std::strerror(errno));
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    close(descriptor);
    temporary = pattern;
}

PictureFile::~PictureFile() {
    if (!temporary.empty()) {
        std::remove(temporary.c_str());
    }
}

bool PictureFile::isSvg() const {
    return host::endsWith(host::lowerCase(target), ".svg");
}

void PictureFile::draw(const std::string& title, const std::vector<SpectrumPanel>& panels,
                       const PictureSettings& settings) {
    const int count = static_cast<int>(panels.size());
    const int width = settings.width > 0 ? settings.width : DefaultWidth;
    const int height = pictureHeight(count, settings);

    // Without its driver PLplot would ask on the terminal for another device.
    const char* device = isSvg() ? "svgcairo" : "pngcairo";
    if (!hasDevice(device)) {
        throw ModhostError(std::string("cannot draw ") + target + ": PLplot has no " + device +
                           " driver (Debian package plplot-driver-cairo)");
    }
    temporaryFile = temporary.c_str();
    plsexit(onPlplotExit);
    plsdev(device);
    plsfnam(temporary.c_str());
    plspage(Dpi, Dpi, width, height, 0, 0);
    plscolbg(255, 255, 255);
    plscol0(Ink, 0, 0, 0);
    plscol0(Curve, 20, 60, 140);
    plscol0(Marker, 200, 30, 30);
    plscol0(Grid, 215, 215, 215);
    plscol0(Label, 40, 40, 40);
    plscol0(Leader, 140, 140, 140);
    plscmap1n(256);
    {
        PLFLT red[std::size(MapRed)];
        PLFLT green[std::size(MapRed)];
        PLFLT blue[std::size(MapRed)];
        for (std::size_t i = 0; i < std::size(MapRed); ++i) {
            red[i] = MapRed[i] / 255.0;
            green[i] = MapGreen[i] / 255.0;
            blue[i] = MapBlue[i] / 255.0;
        }
        plscmap1l(1, static_cast<PLINT>(std::size(MapPositions)), MapPositions, red, green, blue,
                  nullptr);
    }
    plinit();
    pladv(0);

    const Plot plot(width, height, settings);
    plot.title(title);
    const double panelHeight = (height - plot.px(TitleBand)) / count;
    for (int i = 0; i < count; ++i) {
        plot.panel(panels[i], plot.px(TitleBand) + i * panelHeight, panelHeight);
    }
    plend();
    plsexit(nullptr);
    temporaryFile = nullptr;

    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        throw ModhostError("cannot write " + target + ": " + std::strerror(errno));
    }
    temporary.clear();
}

}  // namespace modhost
