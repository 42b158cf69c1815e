// Running programs on POSIX: posix_spawnp with pipes, a poll loop over the pipes and a wake-up
// pipe that the context's end writes to, SIGKILL when the context ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/posix/fd.h"
#include "platform/process.h"

// Passed to posix_spawnp so that the child gets this process's environment.
extern char** environ;

namespace cv::platform {

namespace {

using posix::Fd;

// O_CLOEXEC keeps the pipe ends out of the child except where a dup2 action places them on 1 or 2.
// On failure errno is left for the caller's message.
bool MakePipe(Fd* r, Fd* w) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  *r = Fd(p[0]);
  *w = Fd(p[1]);
  return true;
}

// The strsignal text is lowercased, so "Killed" becomes "signal: killed", and a null result reads
// "signal N".
std::string SignalText(int sig) {
  const char* s = strsignal(sig);
  std::string t = s ? s : fmt::format("signal {}", sig);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "signal: " + t;
}

class PosixProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessOutput> Run(const Context& ctx, const ProcessOptions& opts) override {
    ProcessOutput out;
    if (ctx.Done()) return {out, ctx.Err()};

    Fd out_r, out_w, err_r, err_w, wake_r, wake_w;
    // With merge_stderr no stderr pipe is made, so err_r stays invalid and the poll leaves it out.
    if (!MakePipe(&out_r, &out_w) || (!opts.merge_stderr && !MakePipe(&err_r, &err_w)) ||
        !MakePipe(&wake_r, &wake_w)) {
      return {out, Error::New(fmt::format("create pipe: {}", std::strerror(errno)))};
    }
    // Non-blocking, so the context callback's write cannot stall when the pipe is full.
    fcntl(wake_w.get(), F_SETFL, O_NONBLOCK);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input comes from /dev/null, so the program reads end of file at once.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out_w.get(), 1);
    posix_spawn_file_actions_adddup2(&fa, opts.merge_stderr ? out_w.get() : err_w.get(), 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // In the child SIGINT, SIGTERM and SIGPIPE go back to their default action and the mask is
    // emptied, whatever this process set for them.
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGINT);
    sigaddset(&def, SIGTERM);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &def);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // A process group of its own, so that a kill reaches the program's own children too (they
    // would otherwise keep the output pipes open).
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    // argv[0] is the program name; argv points into argv_text, which must outlive the spawn.
    std::vector<std::string> argv_text;
    argv_text.push_back(opts.program);
    argv_text.insert(argv_text.end(), opts.args.begin(), opts.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, opts.program.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      // Without a slash posix_spawnp searched PATH, so ENOENT means no such program was found
      // there.
      if (rc == ENOENT && opts.program.find('/') == std::string::npos) {
        return {out, Error::New(fmt::format("exec: \"{}\": executable file not found in PATH",
                                            opts.program))};
      }
      return {out, Error::New(fmt::format("exec: \"{}\": {}", opts.program, std::strerror(rc)))};
    }
    // The parent's write ends must be closed, or the reads never see end of file and the loop
    // never ends.
    out_w.Close();
    err_w.Close();

    // Wakes the poll below the moment the context ends.
    int wake_fd = wake_w.get();
    Registration reg = ctx.OnDone([wake_fd] {
      char b = 1;
      [[maybe_unused]] ssize_t n = ::write(wake_fd, &b, 1);
    });

    bool killed_by_context = false;
    std::string* sinks[2] = {&out.out, &out.err};
    Fd* fds[2] = {&out_r, &err_r};
    for (;;) {
      pollfd p[3];
      int n = 0;
      int which[3];
      for (int i = 0; i < 2; ++i) {
        if (fds[i]->get() >= 0) {
          p[n] = pollfd{fds[i]->get(), POLLIN, 0};
          which[n++] = i;
        }
      }
      if (n == 0) break;
      p[n] = pollfd{wake_r.get(), POLLIN, 0};
      which[n] = -1;
      int ready = ::poll(p, static_cast<nfds_t>(n + 1), -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // The wake pipe is never drained and stays readable, so the flag limits the group kill to
      // once; the negative pid reaches the whole group.
      if (p[n].revents != 0 && !killed_by_context) {
        ::kill(-pid, SIGKILL);
        killed_by_context = true;
      }
      for (int k = 0; k < n; ++k) {
        if (p[k].revents == 0) continue;
        char buf[16384];
        ssize_t got = ::read(p[k].fd, buf, sizeof buf);
        // An interrupted read leaves the descriptor open, and it is polled again in the next
        // round.
        if (got < 0 && errno == EINTR) continue;
        // 0 is end of file and below 0 an error. Closing drops the pipe from the next poll, and
        // the loop ends once both pipes are closed.
        if (got <= 0) {
          fds[which[k]]->Close();
          continue;
        }
        std::string* sink = sinks[which[k]];
        // Output past max_output is still read but dropped, so the program never blocks on a full
        // pipe. With max_output 100, 90 bytes held and 50 read, 10 bytes are kept.
        size_t room = opts.max_output > sink->size() ? opts.max_output - sink->size() : 0;
        sink->append(buf, std::min(room, static_cast<size_t>(got)));
      }
    }
    reg.Stop();

    int status = 0;
    // Reaps the child, retrying when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Children the program left behind in its group do not outlive the run.
    ::kill(-pid, SIGKILL);
    // The context's error wins when this code killed the group, or when the context ended and the
    // program died of a signal.
    if (killed_by_context || (ctx.Done() && WIFSIGNALED(status))) return {out, ctx.Err()};
    if (WIFEXITED(status)) {
      out.exit_code = WEXITSTATUS(status);
      // A nonzero exit is an error, but out still holds the collected output and the exit code.
      if (out.exit_code != 0) {
        return {out, Error::New(fmt::format("exit status {}", out.exit_code))};
      }
      return {out, Error()};
    }
    if (WIFSIGNALED(status)) return {out, Error::New(SignalText(WTERMSIG(status)))};
    return {out, Error::New("process ended abnormally")};
  }
};

}  // namespace

ProcessRunner& DefaultProcessRunner() {
  static PosixProcessRunner* r = new PosixProcessRunner();
  return *r;
}

}  // namespace cv::platform
