// modhost: renders patches of module plug-ins, describes plug-ins and validates them.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>

#include "info_command.h"
#include "modhost_error.h"
#include "plugin_lookup.h"
#include "render_command.h"
#include "validate_command.h"

int main(int argc, char** argv) {
    CLI::App app{
        "modhost: renders patches of module plug-ins to WAV files, describes plug-ins "
        "and validates them"};
    app.footer(
        "README.md describes each command with examples, and the patch file format under \"Patch "
        "files\".");
    app.require_subcommand(1);
    std::string plugins;
    app.add_option("--plugins", plugins,
                   "folder searched for plug-ins given by name (default: the build's plugins)");

    std::string infoPlugin;
    int infoTimeout = modhost::DefaultCheckTimeout;
    CLI::App* info = app.add_subcommand("info", "describe a plug-in: its descriptor and pins");
    info->add_option("PLUGIN", infoPlugin, "plug-in file, or a plug-in's name")->required();
    info->add_option("--timeout", infoTimeout,
                     "seconds the plug-in may take to load and describe itself before it counts "
                     "as hanging")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();

    modhost::RenderOptions render;
    CLI::App* renderCommand = app.add_subcommand(
        "render", "render a patch file, a --chain, or with neither the demo patch, to a WAV file");
    renderCommand->add_option("PATCH", render.patchFile,
                              "patch file; its format is in README.md, section \"Patch files\"");
    renderCommand->add_option("--chain", render.chain,
                              "a chain of plug-ins: 'module Pitch=5 Lv1=3 -> combverb Size=4'");
    renderCommand->add_option("-o,--output", render.output,
                              "output file (default demo.wav, or the patch's name with .wav)");
    std::optional<double> rate;
    std::optional<int> block;
    renderCommand->add_option("--rate", rate,
                              "sample rate in Hz (default: the patch's rate, else 48000)");
    renderCommand->add_option("--block", block,
                              "block size in samples (default: the patch's block, else 256)");
    renderCommand->add_option(
        "--duration", render.duration,
        "length: 3, 2.5s, 500ms or 96000 samples (default: the patch's duration, else 2 s)");
    renderCommand->add_option("--format", render.format, "float, pcm16 or pcm24 (default float)");
    renderCommand
        ->add_option("--record", render.record,
                     "output pins to record, one channel each: rev.Output,osc.Output")
        ->delimiter(',');

    std::string validatePlugin;
    std::optional<uint64_t> seed;
    CLI::App* validate = app.add_subcommand("validate", "check a plug-in against the interface");
    validate->add_option("PLUGIN", validatePlugin, "plug-in file, or a plug-in's name")->required();
    validate->add_option("--seed", seed, "seed of the random values, to repeat a run");
    int timeout = modhost::DefaultCheckTimeout;
    validate
        ->add_option("--timeout", timeout,
                     "seconds each check may take before it fails as a hang (each check runs in "
                     "a process of its own)")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "modhost: %s (modhost --help lists the options)\n", error.what());
        return 2;
    }

    try {
        if (!plugins.empty()) {
            modhost::setPluginFolder(plugins);
        }
        if (*info) {
            modhost::runInfo(infoPlugin, infoTimeout);
        } else if (*renderCommand) {
            render.sampleRate = rate;
            render.blockSize = block;
            modhost::runRender(render);
        } else if (*validate) {
            return modhost::runValidate(validatePlugin, seed, timeout);
        }
    } catch (const modhost::ModhostError& error) {
        std::fprintf(stderr, "modhost: %s\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "modhost: %s\n", error.what());
        return 1;
    }
    return 0;
}
