/*
 * Starts other programs with fork and exec. RunProcess runs one to the end and collects its
 * standard output and error, and StartDetached launches one through a double fork, returning once
 * it has exec'd or failed. Both build every argument and environment vector before forking, so the
 * child calls little more than dup2, chdir, exec and _exit. Only StartDetached searches PATH;
 * RunProcess hands its program straight to execve, so it needs a path.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

extern char** environ;

namespace kove {

int CurrentProcessId() { return static_cast<int>(::getpid()); }

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program's path: itself when it names a path, else the first
// executable of that name along PATH; empty when there is none.
std::string FindProgram(const std::string& program) {
    if (program.empty()) return {};
    // A name with a slash is used as a path as it stands. A bare name searches PATH, with a fixed
    // list when PATH is unset.
    if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    // The <= bound also visits the element after a trailing colon, and an empty element means the
    // current directory: "/usr/bin:" tries /usr/bin, then "." when at reaches 9, and stops at 10.
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(at, end - at);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (IsExecutableFile(candidate)) return candidate;
        at = end + 1;
    }
    return {};
}

}  // namespace

bool StartDetached(const std::string& program, const std::string& argument, std::string* error) {
    const std::string path = FindProgram(program);
    if (path.empty()) {
        *error = "no program " + program + " to run";
        return false;
    }
    // The grandchild tells through this pipe why exec failed; a pipe that
    // closes without a word (close-on-exec) means the program runs.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("cannot fork: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        // The middle process leaves at once, so the program is adopted by
        // init and never becomes a zombie of the engine.
        setsid();
        const pid_t grandchild = fork();
        // The middle process exits here. If the second fork failed (grandchild < 0), it falls
        // through and reports that fork's errno on the pipe.
        if (grandchild > 0) _exit(0);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        if (grandchild == 0) execv(path.c_str(), argv.data());
        int code = errno;
        ssize_t ignored = write(report[1], &code, sizeof code);
        (void)ignored;
        _exit(127);
    }
    // The parent's write end must be closed, or the read below would never see end of file. Once
    // the middle process is reaped, the read returns 0 when the grandchild execs and a full int
    // when it writes its errno.
    close(report[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int code = 0;
    ssize_t n;
    while ((n = read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n == ssize_t(sizeof code)) {
        *error = "cannot run " + path + ": " + std::strerror(code);
        return false;
    }
    return true;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& cwd) {
    ProcessResult result;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    // Everything the child needs is built before fork.
    std::vector<std::string> envStrings;
    // Inherited variables whose key also appears in env are dropped and env is appended, so env
    // wins: PATH=/bin inherited with env {"PATH=/x"} leaves only PATH=/x.
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        std::string key = kv.substr(0, kv.find('='));
        bool replaced = false;
        for (auto& add : env)
            if (add.substr(0, add.find('=')) == key) replaced = true;
        if (!replaced) envStrings.push_back(kv);
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // A failed chdir or exec ends the child with 127, which comes back as status 127.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    // Both pipes are drained together, so a child that fills one pipe is not stalled while the
    // parent waits on the other. An interrupted read is retried on the next poll; end of file or
    // any other read error retires that pipe.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 gives 137. The status stays -1 only when a pipe or fork fails
    // before the child exists.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace kove
