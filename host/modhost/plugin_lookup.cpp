#include "plugin_lookup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>
#include <vector>

#include "modhost_error.h"
#include "module_instance.h"

namespace modhost {

namespace {

std::string& folderSetting() {
    static std::string folder;
    return folder;
}

bool isFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> pluginFiles(const std::string& folder) {
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) {
                files.push_back(folder + "/" + name);
            }
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool startsLikeSharedLibrary(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char magic[4] = {};
    file.read(magic, sizeof magic);
    return file.gcount() == 4 && std::memcmp(magic, "\177ELF", 4) == 0;
}

std::string sharedLibrary(const std::string& path) {
    if (!startsLikeSharedLibrary(path)) {
        throw ModhostError(path + " is not a plug-in: it is no shared library");
    }
    return path;
}

std::unique_ptr<host::PluginLibrary> loadFile(const std::string& path) {
    std::string error;
    auto library = host::PluginLibrary::load(path, error);
    if (!library) {
        // The loader's reason repeats the file's name ("cannot load x.so: x.so: ...").
        const std::string repeated = path + ": " + path + ": ";
        const auto at = error.find(repeated);
        if (at != std::string::npos) {
            error.erase(at + path.size() + 2, path.size() + 2);
        }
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
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return "plugins";
    }
    const std::string program(self, static_cast<std::size_t>(length));
    const std::string bin = program.substr(0, program.find_last_of('/'));
    return bin.substr(0, bin.find_last_of('/')) + "/plugins";
}

std::optional<std::string> pluginFileOf(const std::string& reference) {
    if (reference.find('/') != std::string::npos || isFile(reference)) {
        if (!isFile(reference)) {
            throw ModhostError("no plug-in file " + reference);
        }
        return sharedLibrary(reference);
    }
    const std::string folder = pluginFolder();
    for (const auto& candidate : {folder + "/" + reference, folder + "/" + reference + ".so"}) {
        if (isFile(candidate)) {
            return sharedLibrary(candidate);
        }
    }
    return std::nullopt;
}

std::unique_ptr<host::PluginLibrary> loadPlugin(const std::string& reference) {
    if (const auto file = pluginFileOf(reference)) {
        return loadFile(*file);
    }
    const std::string folder = pluginFolder();
    // By the module's own name: the plug-ins of the folder that load and describe themselves.
    for (const auto& file : pluginFiles(folder)) {
        std::string error;
        auto library = host::PluginLibrary::load(file, error);
        if (!library) {
            continue;
        }
        const auto info = host::readModuleInfo(*library, error);
        if (info && lowerCase(info->name) == lowerCase(reference)) {
            return library;
        }
    }
    throw ModhostError("no plug-in \"" + reference + "\" (not a file, and not a plug-in in " +
                       folder + ")");
}

}  // namespace modhost
