/*
 * Runs a piece of work in a forked child and turns its end into a CheckOutcome. In the child,
 * stageChannel holds the write end of a pipe, so noteStage sends stage messages as the work goes
 * on, and a verdict message is sent at the end before _exit. The parent reads the pipe until end
 * of file or the deadline, kills the child on a timeout, reaps it, and parses the messages. Its
 * report, in order of checks, is a timeout, a signal, an exit without a verdict, or else the
 * child's own verdict.
 */
#include "isolated_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

namespace modhost {

namespace {

// The child's end of the pipe; -1 outside a child.
int stageChannel = -1;

// Messages from the child: a kind byte, then the text up to a zero byte.
constexpr char StageMessage = 'S';
// The text of a verdict message is one digit for the Verdict, followed by the detail.
constexpr char VerdictMessage = 'V';

// Loops over partial writes, and stops silently on an error or a zero-byte write.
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

void sendMessage(char kind, const std::string& text) {
    writeAll(stageChannel, std::string(1, kind) + text + std::string(1, '\0'));
}

struct ChildReport {
    std::string stage;  // the last stage noted, empty once the plug-in's call returned
    std::optional<CheckOutcome> outcome;  // none when the child ended before it answered
};

// Later stage messages replace earlier ones, and an empty one, sent by noteStage(nullptr), clears
// the stage. A verdict needs a digit from 0 to Skip: "2boom" becomes Fail with detail "boom".
// Other kinds are ignored.
ChildReport parseReport(const std::string& received) {
    ChildReport report;
    std::size_t at = 0;
    while (at < received.size()) {
        const auto end = received.find('\0', at);
        if (end == std::string::npos) {
            break;  // cut short by the child's end
        }
        const char kind = received[at];
        const std::string text = received.substr(at + 1, end - at - 1);
        if (kind == StageMessage) {
            report.stage = text;
        } else if (kind == VerdictMessage && !text.empty()) {
            const int verdict = text[0] - '0';
            if (verdict >= 0 && verdict <= static_cast<int>(Verdict::Skip)) {
                report.outcome = CheckOutcome{static_cast<Verdict>(verdict), text.substr(1)};
            }
        }
        at = end + 1;
    }
    return report;
}

std::string where(const std::string& stage) {
    return stage.empty() ? std::string() : " " + stage;
}

}  // namespace

// Does nothing outside a child, so code that notes stages also runs unisolated.
void noteStage(const char* stage) {
    if (stageChannel >= 0) {
        sendMessage(StageMessage, stage != nullptr ? stage : "");
    }
}

CheckOutcome runIsolated(const std::function<CheckOutcome()>& check, int timeoutSeconds) {
    int channel[2];
    if (pipe(channel) != 0) {
        return {Verdict::Fail, "the validator could not make a pipe"};
    }
    // Flushes stdio buffers before forking, so pending output is not written a second time by the
    // child.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return {Verdict::Fail, "the validator could not start the check"};
    }
    if (child == 0) {
        close(channel[0]);
        stageChannel = channel[1];
        CheckOutcome outcome{Verdict::Fail, "the check ended without a result"};
        try {
            outcome = check();
        } catch (const std::exception& error) {
            outcome = {Verdict::Fail, error.what()};
        }
        // The verdict goes over the pipe as its enum value in one digit, such as '2' for Fail.
        sendMessage(VerdictMessage,
                    std::string(1, static_cast<char>('0' + static_cast<int>(outcome.verdict))) +
                        outcome.detail);
        close(channel[1]);
        // Straight out: the plug-in's and the check's leftovers are the child's alone.
        _exit(0);
    }
    // The parent must close its copy of the write end, or read would never see end of file when
    // the child exits.
    close(channel[1]);
    std::string received;
    // The deadline is fixed once, so the total wait across all reads is bounded by timeoutSeconds.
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
        // A poll timeout or interruption just loops back to recheck the deadline.
        if (poll(&wait, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = read(channel[0], buffer, sizeof buffer);
        // Zero means the child has closed its end or ended, so everything it sent has arrived.
        if (got <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    if (timedOut) {
        kill(child, SIGKILL);
    }
    int status = 0;
    // Reaps the child whether it finished, was killed or crashed, and collects the status that the
    // checks below examine.
    waitpid(child, &status, 0);
    const ChildReport report = parseReport(received);
    if (timedOut) {
        // An empty stage means no plug-in call was in progress, so the message blames slowness in
        // general rather than a named call.
        return {Verdict::Fail,
                report.stage.empty()
                    ? "did not finish within " + std::to_string(timeoutSeconds) +
                          " s (the plug-in hangs or is far too slow; --timeout sets the limit)"
                    : "the plug-in hangs" + where(report.stage) + ": no return within " +
                          std::to_string(timeoutSeconds) + " s",
                false};
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return {Verdict::Fail,
                "the plug-in crashed" + where(report.stage) + " (signal " + std::to_string(signal) +
                    ", " + strsignal(signal) + ")",
                false};
    }
    // The child ended normally but sent no verdict, for example because the plug-in called exit
    // itself.
    if (!report.outcome) {
        return {Verdict::Fail,
                "the plug-in ended the process" + where(report.stage) + " (exit status " +
                    std::to_string(WEXITSTATUS(status)) + ")",
                false};
    }
    return *report.outcome;
}

}  // namespace modhost
