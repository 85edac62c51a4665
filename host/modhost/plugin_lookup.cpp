/*
 * Turns what a user typed into a plug-in library file, then loads it or has it describe itself.
 * findPlugin tries three things in order: a path or a library file in the working folder, then a
 * file in the plug-in folder (with or without ".so"), then each ".so" of that folder by the module
 * name it reports. For that last search, summarisePlugin runs describePlugin inside runIsolated,
 * so a library that fails, crashes or hangs only marks that one file broken. The child sends back
 * one text line, which the parent splits into the summary's fields. The plug-in folder is one
 * process-wide setting; when it is empty, the folder is derived from the running program's own
 * path.
 */
#include "plugin_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "hosted_module.h"
#include "isolated_run.h"
#include "modhost_error.h"
#include "module_instance.h"
#include "text_helpers.h"

namespace modhost {

namespace {

// A function-local static, built on first use; an empty value means no folder was set, and
// setPluginFolder("") returns to that state.
std::string& folderSetting() {
    static std::string folder;
    return folder;
}

bool isFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

using host::lowerCase;

}  // namespace

std::vector<std::string> pluginFiles(const std::string& folder) {
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Keeps only names longer than ".so" that end in it, which also skips "." and "..".
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) {
                files.push_back(folder + "/" + name);
            }
        }
        closedir(dir);
    }
    // readdir's order is not fixed, so sorting makes the search by name pick the same file every
    // time when two plug-ins report the same module name.
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

bool startsLikeSharedLibrary(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char magic[4] = {};
    file.read(magic, sizeof magic);
    // Only the four ELF magic bytes are checked; a file shorter than four bytes reads fewer and
    // fails.
    return file.gcount() == 4 && std::memcmp(magic, "\177ELF", 4) == 0;
}

// Returns the path unchanged; it only turns a file without the ELF magic into a one-line
// ModhostError.
std::string sharedLibrary(const std::string& path) {
    if (!startsLikeSharedLibrary(path)) {
        throw ModhostError(path + " is not a plug-in: it is no shared library");
    }
    return path;
}

// The loader's reason as it gives it, the file's name twice included.
std::unique_ptr<host::PluginLibrary> loadInTheLoadersWords(const std::string& path) {
    std::string error;
    auto library = host::PluginLibrary::load(path, error);
    if (!library) {
        throw ModhostError(error);
    }
    return library;
}

}  // namespace

void setPluginFolder(const std::string& folder) {
    folderSetting() = folder;
}

std::string pluginFolder() {
    if (!folderSetting().empty()) {
        return folderSetting();
    }
    char self[PATH_MAX];
    // readlink writes no terminating NUL, so the returned length bounds the string; for
    // "/opt/mh/bin/modhost" the result is "/opt/mh/plugins".
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return "plugins";
    }
    const std::string program(self, static_cast<std::size_t>(length));
    const std::string bin = program.substr(0, program.find_last_of('/'));
    return bin.substr(0, bin.find_last_of('/')) + "/plugins";
}

PluginSummary summarisePlugin(const std::string& path, int timeoutSeconds) {
    PluginSummary summary;
    summary.path = path;
    // The lambda's CheckOutcome is all that comes back; a crash or a run past timeoutSeconds
    // yields a verdict other than Pass.
    const CheckOutcome outcome = runIsolated(
        [&path]() -> CheckOutcome {
            // In the child: what a failing library (or a sanitizer's report on it) prints stays
            // out of the command's own messages.
            const int nothing = open("/dev/null", O_WRONLY);
            if (nothing >= 0) {
                dup2(nothing, STDERR_FILENO);
                close(nothing);
            }
            if (!startsLikeSharedLibrary(path)) {
                return {Verdict::Fail, "not a shared library"};
            }
            const PluginDescription description = describePlugin(path, loadInTheLoadersWords);
            return {Verdict::Pass, std::to_string(description.info.interfaceVersion) + " " +
                                       std::to_string(description.pins.size()) + " " +
                                       description.info.name};
        },
        timeoutSeconds);
    if (outcome.verdict != Verdict::Pass) {
        // The loader's reasons start with the file's name, which the listing shows anyway.
        const bool named = outcome.detail.rfind(path + " ", 0) == 0;
        summary.broken = named ? outcome.detail.substr(path.size() + 1) : outcome.detail;
        return summary;
    }
    std::istringstream fields(outcome.detail);
    fields >> summary.interfaceVersion >> summary.pins;
    std::getline(fields >> std::ws, summary.name);
    return summary;
}

std::string findPlugin(const std::string& reference, int timeoutSeconds) {
    // A reference with a slash is always a path. A bare name counts as a working-folder file only
    // if it is a regular file with the ELF magic, so another file of that name does not hide the
    // folder search.
    if (reference.find('/') != std::string::npos ||
        (isFile(reference) && startsLikeSharedLibrary(reference))) {
        if (!isFile(reference)) {
            throw ModhostError("no plug-in file " + reference);
        }
        return sharedLibrary(reference);
    }
    const std::string folder = pluginFolder();
    // For "combverb" this tries folder/combverb, then folder/combverb.so; the first regular file
    // wins, and if it is not a library this throws instead of going on.
    for (const auto& candidate : {folder + "/" + reference, folder + "/" + reference + ".so"}) {
        if (isFile(candidate)) {
            return sharedLibrary(candidate);
        }
    }
    // By the module's own name: the plug-ins of the folder that load and describe themselves,
    // each asked in a process of its own.
    for (const auto& file : pluginFiles(folder)) {
        const PluginSummary summary = summarisePlugin(file, timeoutSeconds);
        // Matching ignores case; broken plug-ins never match, even if their name would.
        if (summary.broken.empty() && lowerCase(summary.name) == lowerCase(reference)) {
            return file;
        }
    }
    if (isFile(reference)) {
        return sharedLibrary(reference);  // says why the file is none
    }
    throw ModhostError("no plug-in \"" + reference + "\" (not a file, and not a plug-in in " +
                       folder + ")");
}

std::unique_ptr<host::PluginLibrary> loadPluginFile(const std::string& path) {
    std::string error;
    auto library = host::PluginLibrary::load(path, error);
    if (!library) {
        // The loader's reason repeats the file's name ("cannot load x.so: x.so: ...").
        const std::string repeated = path + ": " + path + ": ";
        const auto at = error.find(repeated);
        if (at != std::string::npos) {
            // For path "x.so" and error "cannot load x.so: x.so: bad", the erase starts at 12+4+2
            // = 18 and drops six characters, leaving "cannot load x.so: bad". Only the first
            // repetition is removed.
            error.erase(at + path.size() + 2, path.size() + 2);
        }
        throw ModhostError(error);
    }
    return library;
}

PluginDescription describePlugin(const std::string& path, PluginLoader load) {
    // Each step runs under duringStage with its own label, so a failure is tied to the step that
    // was running.
    const auto library = duringStage("while loading", [&] { return load(path); });
    std::string error;
    auto info = duringStage("in getModuleProperties",
                            [&] { return host::readModuleInfo(*library, error); });
    if (!info) {
        throw ModhostError(error);
    }
    // Kept past its stage: the instance closes as this returns, outside any stage.
    const auto module = duringStage("while making an instance and reading its pins",
                                    [&] { return std::make_unique<host::HostedModule>(*library); });
    // The pins are copied into the result before `module` is destroyed. `library` is declared
    // earlier, so it is destroyed after the instance.
    return {std::move(*info), module->pins()};
}

std::unique_ptr<host::PluginLibrary> loadPlugin(const std::string& reference) {
    return loadPluginFile(findPlugin(reference));
}

}  // namespace modhost
