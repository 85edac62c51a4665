// Where a render goes: a regular file (replaced whole, through a symbolic link onto its target),
// or a stream written through as it is: the standard output ("-"), a device or a FIFO.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace modhost {

struct OutputTarget {
    std::string shown;  // as the user wrote it
    std::string path;   // a regular file: the path after symbolic links; a stream: as written
    bool stream = false;
    bool standardOutput = false;
};

// Resolves `output`; throws ModhostError for a folder or a link loop.
OutputTarget resolveOutput(const std::string& output);

// Throws ModhostError when the target is the same file as one of `inputs` (the patch file, the
// sound files read, the plug-ins), before anything is written.
void refuseOverwritingInputs(const OutputTarget& target, const std::vector<std::string>& inputs);

// Copies the file at `from` into the stream; throws ModhostError when it cannot be written, or
// when `interrupted` says so while a FIFO waits for its reader.
void copyToStream(const std::string& from, const OutputTarget& target,
                  const std::function<bool()>& interrupted);

}  // namespace modhost
