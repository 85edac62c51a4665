#include "isolated_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

namespace modhost {

namespace {

void writeAll(int descriptor, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written <= 0) {
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace

CheckOutcome runIsolated(const std::function<CheckOutcome()>& check, int timeoutSeconds) {
    int channel[2];
    if (pipe(channel) != 0) {
        return {Verdict::Fail, "the validator could not make a pipe"};
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return {Verdict::Fail, "the validator could not start the check"};
    }
    if (child == 0) {
        close(channel[0]);
        CheckOutcome outcome{Verdict::Fail, "the check ended without a result"};
        try {
            outcome = check();
        } catch (const std::exception& error) {
            outcome = {Verdict::Fail, error.what()};
        }
        writeAll(channel[1],
                 std::string(1, static_cast<char>('0' + static_cast<int>(outcome.verdict))) +
                     outcome.detail);
        close(channel[1]);
        // Straight out: the plug-in's and the check's leftovers are the child's alone.
        _exit(0);
    }
    close(channel[1]);
    std::string message;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait{channel[0], POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t got = read(channel[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        message.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    if (timedOut) {
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (timedOut) {
        return {Verdict::Fail, "did not finish within " + std::to_string(timeoutSeconds) +
                                   " s (the plug-in hangs or is far too slow)"};
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return {Verdict::Fail, "the plug-in crashed (signal " + std::to_string(signal) + ", " +
                                   strsignal(signal) + ")"};
    }
    if (message.empty()) {
        return {Verdict::Fail, "the plug-in ended the process (exit status " +
                                   std::to_string(WEXITSTATUS(status)) + ")"};
    }
    const int verdict = message[0] - '0';
    if (verdict < 0 || verdict > static_cast<int>(Verdict::Skip)) {
        return {Verdict::Fail, "the check sent no verdict"};
    }
    return {static_cast<Verdict>(verdict), message.substr(1)};
}

}  // namespace modhost
