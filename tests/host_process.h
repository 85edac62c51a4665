// Other programs started by a test: every wait bounded, every process ended by the test that
// started it (its whole process group), output kept in files of a private folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace host_process {

// A folder of its own under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
  public:
    TempDir() {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/lv2-hosts-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        folder = pattern;
    }
    ~TempDir() {
        const std::string command = "rm -rf '" + folder + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "could not remove %s\n", folder.c_str());
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return folder + "/" + name; }

  private:
    std::string folder;
};

inline std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline void pause(double seconds) {
    const timespec ts{
        static_cast<time_t>(seconds),
        static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    nanosleep(&ts, nullptr);
}

// A program running in a process group of its own, its output in OUT_FILE and ERR_FILE; ended
// (TERM, then KILL) when the object goes unless it ended before.
class Process {
  public:
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& outFile, const std::string& errFile, bool pipeInput = false)
        : outPath(outFile), errPath(errFile) {
        int input[2] = {-1, -1};
        if (pipeInput && pipe(input) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid = fork();
        if (pid < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid == 0) {
            setpgid(0, 0);
            const int in = pipeInput ? input[0] : open("/dev/null", O_RDONLY);
            const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) {
                _exit(127);
            }
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (pipeInput) {
                close(input[1]);
            }
            for (const auto& setting : environment) {
                putenv(strdup(setting.c_str()));
            }
            std::vector<char*> args;
            for (const auto& arg : argv) {
                args.push_back(const_cast<char*>(arg.c_str()));
            }
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        setpgid(pid, pid);
        if (pipeInput) {
            close(input[0]);
            inputFd = input[1];
        }
    }
    ~Process() {
        closeInput();
        if (!ended) {
            stop();
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // A line on the program's standard input (when piped).
    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (inputFd >= 0 && write(inputFd, text.data(), text.size()) < 0) {
            closeInput();
        }
    }
    void closeInput() {
        if (inputFd >= 0) {
            close(inputFd);
            inputFd = -1;
        }
    }

    // True once it has ended, waiting at most `seconds`.
    bool wait(double seconds) {
        const double deadline = now() + seconds;
        while (!ended) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                ended = true;
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (now() >= deadline) {
                return false;
            }
            pause(0.01);
        }
        return true;
    }
    // TERM to the group, KILL after two seconds; the exit status.
    int stop() {
        if (!ended) {
            kill(-pid, SIGTERM);
            if (!wait(2.0)) {
                kill(-pid, SIGKILL);
                wait(5.0);
            }
        }
        return exitStatus;
    }
    bool running() { return !wait(0.0); }
    int status() const { return exitStatus; }
    std::string out() const { return readText(outPath); }
    std::string err() const { return readText(errPath); }

  private:
    pid_t pid = -1;
    int inputFd = -1;
    bool ended = false;
    int exitStatus = -1;
    std::string outPath;
    std::string errPath;
};

struct Result {
    bool finished;  // false: it ran past its time and was stopped
    int status;
    std::string out;
    std::string err;
};

// Runs a program to its end, at most `seconds`.
inline Result run(const TempDir& dir, const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment, double seconds) {
    static int count = 0;
    const std::string stem = dir.path("run" + std::to_string(++count));
    Process process(argv, environment, stem + ".out", stem + ".err");
    const bool finished = process.wait(seconds);
    const int status = finished ? process.status() : process.stop();
    return {finished, status, process.out(), process.err()};
}

}  // namespace host_process
