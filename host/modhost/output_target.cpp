/*
 * Decides where a render's bytes go and guards that place. resolveOutput turns the user's text
 * into an OutputTarget, following symbolic links by hand and marking the standard output, devices
 * and FIFOs as streams. refuseOverwritingInputs compares that target with the run's inputs by
 * device and inode. copyToStream then pushes an already written file into a stream target.
 * Failures become ModhostError naming the text the user typed.
 */
#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "modhost_error.h"
#include "text_helpers.h"

namespace modhost {

namespace {

[[noreturn]] void cannotWrite(const OutputTarget& target, const std::string& reason) {
    throw ModhostError("cannot write " + target.shown + ": " + reason);
}

// Ignores SIGPIPE while alive, so that a reader that goes away is a write error, not a death.
class PipeGuard {
  public:
    // With SIGPIPE ignored, a write to a pipe whose reader left fails with EPIPE instead of ending
    // the process; the destructor restores the earlier handler.
    PipeGuard() : previous(std::signal(SIGPIPE, SIG_IGN)) {}
    ~PipeGuard() { std::signal(SIGPIPE, previous); }
    PipeGuard(const PipeGuard&) = delete;
    PipeGuard& operator=(const PipeGuard&) = delete;

  private:
    void (*previous)(int);
};

}  // namespace

OutputTarget resolveOutput(const std::string& output) {
    OutputTarget target;
    target.shown = output;
    target.path = output;
    if (output == "-") {
        target.stream = true;
        target.standardOutput = true;
        return target;
    }
    // Follows symbolic links by hand, so that a dangling one still leads to the file it names.
    struct stat info;
    // Each pass reads one link, and a relative target is rebased on the link's own folder:
    // /tmp/out.wav pointing to a.wav gives /tmp/a.wav. The loop ends at the first path that is not
    // a link or does not exist.
    for (int hops = 0; lstat(target.path.c_str(), &info) == 0 && S_ISLNK(info.st_mode); ++hops) {
        if (hops == 40) {
            cannotWrite(target, "too many levels of symbolic links");
        }
        // The buffer has room beyond the size lstat reported, with one byte kept spare. readlink
        // adds no terminator, so the string is built from the returned length.
        std::vector<char> link(static_cast<std::size_t>(info.st_size) + 256);
        const ssize_t length = readlink(target.path.c_str(), link.data(), link.size() - 1);
        if (length < 0) {
            cannotWrite(target, std::strerror(errno));
        }
        const std::string next(link.data(), static_cast<std::size_t>(length));
        target.path = next.front() == '/' ? next : host::folderOf(target.path) + "/" + next;
    }
    // A path stat cannot find, such as a dangling link's target, stays a file to be created. An
    // existing path that is neither a folder nor a regular file becomes a stream.
    if (stat(target.path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            cannotWrite(target, "it is a folder");
        }
        target.stream = !S_ISREG(info.st_mode);
    }
    return target;
}

void refuseOverwritingInputs(const OutputTarget& target, const std::vector<std::string>& inputs) {
    struct stat out;
    // There is nothing to compare when the output is the standard output, does not exist yet, or
    // is not a regular file; inputs that stat cannot read are skipped.
    if (target.standardOutput || stat(target.path.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) {
        return;
    }
    for (const auto& input : inputs) {
        struct stat in;
        if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
            throw ModhostError("refusing to write " + target.shown + ": it is " +
                               (input == target.shown ? "an input" : "the input " + input) +
                               " of this render");
        }
    }
}

void copyToStream(const std::string& from, const OutputTarget& target,
                  const std::function<bool()>& interrupted) {
    const int source = open(from.c_str(), O_RDONLY);
    if (source < 0) {
        cannotWrite(target, std::strerror(errno));
    }
    // A device is written where it is, never created. A FIFO opens only once it has a reader;
    // until then modhost waits, and Ctrl-C still ends the wait.
    int sink = STDOUT_FILENO;
    if (!target.standardOutput) {
        // Opening a FIFO for writing without blocking fails with ENXIO while it has no reader, so
        // the open is retried every 20 ms until a reader appears or the interrupted callback
        // reports an interruption.
        while ((sink = open(target.path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO) {
            if (interrupted && interrupted()) {
                close(source);
                throw ModhostError("interrupted; " + target.shown + " was not written");
            }
            usleep(20000);
        }
        if (sink >= 0) {
            // Blocking mode is restored so that the writes below wait for the reader instead of
            // failing.
            fcntl(sink, F_SETFL, fcntl(sink, F_GETFL) & ~O_NONBLOCK);
        }
    }
    if (sink < 0) {
        const int error = errno;
        close(source);
        cannotWrite(target, std::strerror(error));
    }
    const PipeGuard guard;
    std::vector<char> buffer(1 << 16);
    std::string failure;
    while (failure.empty()) {
        const ssize_t got = read(source, buffer.data(), buffer.size());
        if (got <= 0) {
            if (got < 0) {
                failure = std::strerror(errno);
            }
            break;
        }
        // A short write continues where it stopped and EINTR retries it; any other error ends the
        // copy, and the failure is thrown only after the source and any opened sink are closed.
        for (ssize_t done = 0; done < got && failure.empty();) {
            const ssize_t put =
                write(sink, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno != EINTR) {
                failure = std::strerror(errno);
            }
            done += put > 0 ? put : 0;
        }
    }
    close(source);
    if (!target.standardOutput) {
        close(sink);
    }
    if (!failure.empty()) {
        cannotWrite(target, failure);
    }
}

}  // namespace modhost
