// modhost: renders patches of module plug-ins and sound files, lists, describes and validates
// plug-ins.
#include <samplerate.h>
#include <sndfile.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>

#include "info_command.h"
#include "list_command.h"
#include "modhost_error.h"
#include "plugin_lookup.h"
#include "render_command.h"
#include "spectrum_command.h"
#include "validate_command.h"

namespace {

// Joins MODHOST_VERSION with the versions reported by libsndfile and libsamplerate. The
// libsamplerate text is cut at its first " ("; when it has none, find returns npos and substr
// keeps all of it.
std::string versionText() {
    std::string samplerate = src_get_version();
    samplerate = samplerate.substr(0, samplerate.find(" ("));
    return std::string("modhost ") + MODHOST_VERSION + " (" + sf_version_string() + ", " +
           samplerate + ")";
}

// --timeout, in whole seconds up to a day.
void addTimeoutOption(CLI::App& command, int& seconds, const std::string& help) {
    // CLI11 rejects a value outside 1 to 86400 while parsing, before any command runs.
    // capture_default_str makes the help show the variable's starting value, so the caller sets
    // seconds to its default before this call.
    command.add_option("--timeout", seconds, help)
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "modhost: renders patches of module plug-ins and sound files to sound files, lists, "
        "describes and validates plug-ins"};
    app.footer(
        "README.md describes each command with examples, and the patch file format under \"Patch "
        "files\".");
    // Exactly one subcommand must be given; with none, parsing fails and main reports it with
    // status 2.
    app.require_subcommand(1);
    // The options of every command may follow the command's name.
    app.fallthrough();
    // --version makes parse throw CLI::CallForVersion, which the handler below turns into printing
    // this text.
    app.set_version_flag("--version", versionText());
    // Stays empty unless --plugins is given; only then is the folder replaced, and that happens
    // before the chosen command runs.
    std::string plugins;
    app.add_option("--plugins", plugins,
                   "folder searched for plug-ins given by name (default: the build's plugins)");
    modhost::RenderOptions render;
    // -q is a top-level option but lands in the render options, so only runRender reads it;
    // fallthrough lets it be written after any command's name.
    app.add_flag("-q,--quiet", render.quiet, "print nothing but errors and warnings");

    CLI::App* list = app.add_subcommand("list", "list the plug-ins of the plug-in folder");
    // Each timeout variable starts at the modhost default, so a command without --timeout receives
    // that default.
    int listTimeout = modhost::DefaultPluginTimeout;
    addTimeoutOption(*list, listTimeout,
                     "seconds each plug-in may take to load and describe itself before it is "
                     "listed as hanging");

    std::string infoPlugin;
    bool infoJson = false;
    int infoTimeout = modhost::DefaultPluginTimeout;
    CLI::App* info = app.add_subcommand("info", "describe a plug-in: its descriptor and pins");
    info->add_option("PLUGIN", infoPlugin, "plug-in file, or a plug-in's name")->required();
    info->add_flag("--json", infoJson, "print the description as JSON");
    addTimeoutOption(*info, infoTimeout,
                     "seconds the plug-in may take to load and describe itself before it counts "
                     "as hanging");

    CLI::App* renderCommand = app.add_subcommand(
        "render",
        "render a patch file, a --chain, or with neither the demo patch, to a sound file");
    renderCommand->add_option(
        "PATCH", render.patchFile,
        "patch file, - for the standard input; its format is in README.md, \"Patch files\"");
    renderCommand->add_option(
        "--chain", render.chain,
        "a chain: 'module Pitch=5 Lv1=3 -> combverb Size=4', or 'take.wav -> combverb Size=6'");
    renderCommand->add_option(
        "-o,--output", render.output,
        "output file, - for the standard output (default demo.wav, or the patch's name with .wav)");
    renderCommand->add_flag("-n,--null", render.discard, "render and report the levels only");
    renderCommand->add_option("--rate", render.sampleRate,
                              "sample rate in Hz (default: the patch's rate, the first sound "
                              "file's, else 48000)");
    renderCommand->add_option("--block", render.blockSize,
                              "block size in samples (default: the patch's block, else 256)");
    renderCommand->add_option(
        "--duration", render.duration,
        "length: 3, 2.5s, 500ms or 96000 samples (default: the patch's duration; with sound "
        "files their length and tail; else 2 s)");
    renderCommand->add_option("--tail", render.tail,
                              "after the sound files end, render at most this much more while "
                              "the output rings on (default 60 s)");
    renderCommand->add_option(
        "--format", render.format,
        "float, pcm16 or pcm24 (default float; pcm24 for FLAC); the file type follows -o's "
        "extension: .wav, .flac, .ogg, .aiff, .caf");
    renderCommand->add_option("--record", render.record,
                              "output pins to record, one channel each: rev.Output,osc.Output");
    // One value per --set, so that it never takes the patch's name.
    renderCommand
        ->add_option("--set", render.settings,
                     "NAME.PIN=VALUE or NAME.PIN=VALUE@TIME, over the patch's own (repeatable)")
        ->allow_extra_args(false);
    renderCommand->add_flag("--json", render.json, "print the levels as JSON");
    renderCommand->add_option("--spectrum", render.spectrum,
                              "also draw the recorded channels' spectra: a .png or .svg picture");
    // The same spectrum setting options are added to render and to spectrum, each filling its own
    // settings value.
    modhost::addSpectrumOptions(*renderCommand, render.spectrumSettings);

    modhost::SpectrumOptions spectrum;
    CLI::App* spectrumCommand = app.add_subcommand(
        "spectrum", "draw a sound file's spectrogram and spectrum, and list its peaks");
    spectrumCommand->add_option("FILE", spectrum.file, "a sound file (WAV, FLAC, AIFF ...)")
        ->required();
    spectrumCommand->add_option("-o,--output", spectrum.picture,
                                "the picture: .png, or .svg (default: FILE's name with .png)");
    spectrumCommand->add_option("--channel", spectrum.channel,
                                "the channel to show, from 1 (default: every channel)");
    spectrumCommand->add_flag("--peaks", spectrum.peaks,
                              "print the strongest peaks (no picture unless -o is given)");
    spectrumCommand->add_flag("--json", spectrum.json,
                              "print the strongest peaks as JSON (no picture unless -o is given)");
    modhost::addSpectrumOptions(*spectrumCommand, spectrum.settings);

    std::string validatePlugin;
    // Left without a value when --seed is absent, and passed on that way to runValidate.
    std::optional<uint64_t> seed;
    CLI::App* validate = app.add_subcommand("validate", "check a plug-in against the interface");
    validate->add_option("PLUGIN", validatePlugin, "plug-in file, or a plug-in's name")->required();
    validate->add_option("--seed", seed, "seed of the random values, to repeat a run");
    int timeout = modhost::DefaultCheckTimeout;
    addTimeoutOption(*validate, timeout,
                     "seconds each check may take before it fails as a hang (each check runs in "
                     "a process of its own)");

    // CLI11 signals help and version requests as exceptions derived from ParseError, so they are
    // caught first; app.exit prints the help or version and returns its status, while a real parse
    // error prints one line and gives status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "modhost: %s (modhost --help lists the options)\n", error.what());
        return 2;
    }

    try {
        // The folder is set before dispatch, so plug-ins given by name in any command are looked
        // up in it.
        if (!plugins.empty()) {
            modhost::setPluginFolder(plugins);
        }
        // A subcommand object converts to true only when it was parsed, and require_subcommand(1)
        // lets exactly one of these branches run.
        if (*list) {
            modhost::runList(listTimeout);
        } else if (*info) {
            modhost::runInfo(infoPlugin, infoTimeout, infoJson);
        } else if (*renderCommand) {
            modhost::runRender(render);
        } else if (*spectrumCommand) {
            modhost::runSpectrum(spectrum);
        } else if (*validate) {
            // Only validate supplies its own exit status; the other commands end with 0 unless
            // they throw.
            return modhost::runValidate(validatePlugin, seed, timeout);
        }
    } catch (const modhost::UsageError& error) {
        // UsageError is caught before ModhostError because it derives from it. Command-line
        // mistakes found by a command thus give status 2 like parse errors, while other modhost
        // failures and any other std::exception give status 1.
        std::fprintf(stderr, "modhost: %s (modhost --help lists the options)\n", error.what());
        return 2;
    } catch (const modhost::ModhostError& error) {
        std::fprintf(stderr, "modhost: %s\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "modhost: %s\n", error.what());
        return 1;
    }
    return 0;
}
