/*
 * Implements `modhost list`: it checks that the plug-in folder exists, gets a summary for each
 * plug-in file within the time limit, then prints a count line and a table. Column widths are
 * worked out from every summary before any row is printed. A plug-in whose summary names a problem
 * gets a "broken" row instead of its pin and interface figures.
 */
#include "list_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "modhost_error.h"
#include "plugin_lookup.h"

namespace modhost {

void runList(int timeoutSeconds) {
    const std::string folder = pluginFolder();
    struct stat info;
    // Fails for a missing folder and also for a path that exists but is not a directory.
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw ModhostError("no plug-in folder " + folder);
    }
    const auto files = pluginFiles(folder);
    std::printf("%zu plug-in file%s in %s\n", files.size(), files.size() == 1 ? "" : "s",
                folder.c_str());
    std::vector<PluginSummary> summaries;
    // The widths start at the lengths of the "module" and "file" headings.
    std::size_t nameWidth = 6;
    std::size_t fileWidth = 4;
    for (const auto& file : files) {
        summaries.push_back(summarisePlugin(file, timeoutSeconds));
        nameWidth = std::max(nameWidth, summaries.back().name.size());
        fileWidth = std::max(fileWidth, file.size());
    }
    // With no files, only the count line is printed.
    if (summaries.empty()) {
        return;
    }
    const int names = static_cast<int>(nameWidth);
    const int paths = static_cast<int>(fileWidth);
    std::printf("  %-*s  %-*s  %4s  %s\n", names, "module", paths, "file", "pins", "interface");
    for (const auto& summary : summaries) {
        // An empty `broken` means the summary is usable; otherwise the row shows the reason in
        // place of the pin count and interface.
        if (summary.broken.empty()) {
            std::printf("  %-*s  %-*s  %4d  %d\n", names, summary.name.c_str(), paths,
                        summary.path.c_str(), summary.pins, summary.interfaceVersion);
        } else {
            std::printf("  %-*s  %-*s  broken: %s\n", names, "-", paths, summary.path.c_str(),
                        summary.broken.c_str());
        }
    }
}

}  // namespace modhost
