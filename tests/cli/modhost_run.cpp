/*
 * Launches the built modhost, or a shell, as a child process working in a scratch folder's `work`
 * subfolder, with its standard output and error sent to files in the folder's root, then waits and
 * reads those files back into a RunResult. startProgram forks and execs, startModhost puts the
 * program's path in front of the arguments, and collect waits and gathers the output; the run
 * functions do a start and a collect together, while RunningModhost splits them so a test can
 * signal the child in between. Every run in a folder truncates the same stdout and stderr files,
 * so only one run per folder can be in flight at a time.
 */
#include "modhost_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cli {

namespace {

// A file that cannot be opened reads as an empty string rather than throwing.
std::string readAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// std::getline drops each newline and gives no empty last line for text ending in one, so "a\nb\n"
// gives two lines and "" gives none.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Starts `command` (the program and its arguments) in the folder's `work`, its standard input
// read from `inputFile`, what it prints kept beside `work`.
pid_t startProgram(const ScratchFolder& folder, const std::vector<std::string>& command,
                   const std::string& inputFile) {
    const std::string out = folder.root() + "/stdout";
    const std::string err = folder.root() + "/stderr";
    const std::string work = folder.work();
    // The pointers point into `command`'s strings, which outlive the exec; execv takes non-const
    // char*, hence the cast.
    std::vector<char*> argv;
    for (const auto& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int input = open(inputFile.c_str(), O_RDONLY);
        // Any failed open or chdir ends the child with 127, the status a shell uses for a command
        // it could not run, and the test sees that as exitStatus 127; _exit skips the parent's
        // atexit handlers and stdio buffers copied by fork.
        if (outFile < 0 || errFile < 0 || input < 0 || chdir(work.c_str()) != 0) {
            _exit(127);
        }
        dup2(input, STDIN_FILENO);
        dup2(outFile, STDOUT_FILENO);
        dup2(errFile, STDERR_FILENO);
        // execv does no PATH search, so argv[0] must be a path; it returns only on failure.
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

pid_t startModhost(const ScratchFolder& folder, const std::vector<std::string>& arguments,
                   const std::string& inputFile = "/dev/null") {
    std::vector<std::string> command{modhostPath()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return startProgram(folder, command, inputFile);
}

RunResult collect(const ScratchFolder& folder, pid_t child) {
    int status = 0;
    // Retries until waitpid succeeds, for instance after an interruption by a signal; the output
    // files are read only after the child has ended, so they are complete.
    while (waitpid(child, &status, 0) < 0) {
    }
    RunResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readAll(folder.root() + "/stdout");
    result.err = readAll(folder.root() + "/stderr");
    return result;
}

}  // namespace

std::string modhostPath() {
    return MODHOST_PROGRAM;
}

std::string pluginPath(const std::string& name) {
    // Plain concatenation, so the directory macro must end in a separator and the suffix must
    // include the dot.
    return std::string(MODULES_PLUGIN_DIR) + name + MODULES_PLUGIN_SUFFIX;
}

std::string cliProbePath(const std::string& name) {
    return std::string(CLI_PROBE_DIR) + name + MODULES_PLUGIN_SUFFIX;
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "modhost-cli-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable string
    // passed through data().
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    rootPath = pattern;
    std::filesystem::create_directory(work());
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(rootPath, ignored);
}

void ScratchFolder::write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
}

std::vector<std::string> ScratchFolder::workFiles() const {
    std::vector<std::string> names;
    // Sorting makes comparisons with expected vectors independent of the directory's order.
    for (const auto& entry : std::filesystem::directory_iterator(work())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> RunResult::outLines() const {
    return linesOf(out);
}

std::vector<std::string> RunResult::errLines() const {
    return linesOf(err);
}

RunResult runModhost(const ScratchFolder& folder, const std::vector<std::string>& arguments) {
    return collect(folder, startModhost(folder, arguments));
}

RunResult runShell(const ScratchFolder& folder, const std::string& command) {
    // Set in the test process itself and inherited by the forked shell, so the command line can
    // use "$MODHOST".
    setenv("MODHOST", modhostPath().c_str(), 1);
    return collect(folder, startProgram(folder, {"/bin/sh", "-c", command}, "/dev/null"));
}

RunResult runModhostWithInput(const ScratchFolder& folder,
                              const std::vector<std::string>& arguments, const std::string& input) {
    // Kept in the root, not in `work`, so workFiles never lists it.
    const std::string path = folder.root() + "/stdin";
    std::ofstream(path, std::ios::binary) << input;
    return collect(folder, startModhost(folder, arguments, path));
}

RunningModhost::RunningModhost(const ScratchFolder& folder,
                               const std::vector<std::string>& arguments)
    : folder(folder), child(startModhost(folder, arguments)) {}

RunningModhost::~RunningModhost() {
    // `child` is -1 once wait has reaped it, so a process id that may have been reused is never
    // killed.
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

void RunningModhost::signal(int number) const {
    kill(child, number);
}

RunResult RunningModhost::wait() {
    const RunResult result = collect(folder, child);
    child = -1;
    return result;
}

}  // namespace cli
