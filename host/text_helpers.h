// The small text operations the host layer and modhost share.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace host {

// Without the `blanks` at either end.
inline std::string trim(const std::string& text, const char* blanks = " \t") {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// In double quotes, as messages name what they quote.
inline std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// ASCII letters lower-cased, every other byte kept.
inline std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

inline bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The parts between the separators, empty ones included: "a,,b" gives "a", "", "b".
inline std::vector<std::string> splitOn(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto found = text.find(separator, start);
        parts.push_back(text.substr(start, found == std::string::npos ? found : found - start));
        if (found == std::string::npos) {
            return parts;
        }
        start = found + separator.size();
    }
}

// A path's parts, as text: "takes/a.wav" is in folder "takes", named "a.wav", of stem "a". A
// path without a slash is in ".", one right under the root in "/"; a leading dot is no extension.
inline std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

inline std::string fileName(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

// Where a file name's extension starts: its last dot, unless that leads the name (npos: none).
inline std::size_t extensionDot(const std::string& name) {
    const auto dot = name.find_last_of('.');
    return dot == 0 ? std::string::npos : dot;
}

inline std::string fileStem(const std::string& path) {
    const std::string name = fileName(path);
    return name.substr(0, extensionDot(name));
}

// "takes/a.WAV" has the extension "WAV"; one without a dot, or with a leading one only, has "".
inline std::string fileExtension(const std::string& path) {
    const std::string name = fileName(path);
    const auto dot = extensionDot(name);
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace host
