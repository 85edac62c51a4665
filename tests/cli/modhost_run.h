// Runs the built modhost as a user would, in a scratch folder of its own, and keeps what it said.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cli {

// Where the build left modhost and the plug-ins.
std::string modhostPath();
std::string pluginPath(const std::string& name);    // a real plug-in: "module", "combverb"
std::string cliProbePath(const std::string& name);  // a test plug-in: "cli_probe", ..

// A fresh folder, removed with everything in it at the end of the test. modhost runs in its
// `work` subfolder; what it prints is kept beside that, so that `work` holds only what it wrote.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& root() const { return rootPath; }
    std::string work() const { return rootPath + "/work"; }
    std::string file(const std::string& name) const { return work() + "/" + name; }
    void write(const std::string& name, const std::string& text) const;
    // The names in `work`, hidden ones included, sorted.
    std::vector<std::string> workFiles() const;

  private:
    std::string rootPath;
};

struct RunResult {
    int exitStatus = -1;  // -1 when modhost died of a signal
    std::string out;
    std::string err;
    std::vector<std::string> outLines() const;
    std::vector<std::string> errLines() const;
};

// Runs modhost with `arguments` in the folder's `work` and waits for it.
RunResult runModhost(const ScratchFolder& folder, const std::vector<std::string>& arguments);

// Runs a shell command line in the folder's `work`, with $MODHOST standing for the program, for
// pipes between modhost and another reader or writer.
RunResult runShell(const ScratchFolder& folder, const std::string& command);

// Runs modhost with `input` on its standard input.
RunResult runModhostWithInput(const ScratchFolder& folder,
                              const std::vector<std::string>& arguments, const std::string& input);

// A modhost running in the background, for tests that signal it midway.
class RunningModhost {
  public:
    RunningModhost(const ScratchFolder& folder, const std::vector<std::string>& arguments);
    ~RunningModhost();  // kills it if still running
    RunningModhost(const RunningModhost&) = delete;
    RunningModhost& operator=(const RunningModhost&) = delete;

    void signal(int number) const;
    RunResult wait();

  private:
    const ScratchFolder& folder;
    pid_t child = -1;
};

}  // namespace cli
