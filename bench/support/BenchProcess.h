#pragma once
// What the benchmarks share: a median, a process's peak memory, and a job
// run in a child process of its own with its wall time and peak memory.

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The high-water mark of a process's resident memory, in kB (0 once gone).
inline long peakKb(pid_t pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').first().toLong();
  return 0;
}

struct ChildRun {
  double ms = 0;
  long maxRssKb = 0;
  int status = -1;
  std::string out; // its standard output, when kept
};

// Runs argv[0] (looked up in PATH) with the arguments; its standard output
// is kept in `out` or thrown away, its standard error thrown away unless
// `showErrors`. The child's own high-water mark is read until it exits
// (rusage would count the pages of this process it started from).
inline ChildRun runChild(const std::vector<std::string> &args, bool keepOutput = false, bool showErrors = false) {
  ChildRun r;
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFd[2] = {-1, -1};
  if (keepOutput && pipe(pipeFd) != 0)
    return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (keepOutput) {
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (!showErrors)
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  QElapsedTimer t;
  t.start();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (keepOutput) {
    close(pipeFd[1]);
    fcntl(pipeFd[0], F_SETFL, O_NONBLOCK);
  }
  const auto drain = [&] {
    char buf[4096];
    ssize_t n;
    while (keepOutput && (n = read(pipeFd[0], buf, sizeof buf)) > 0)
      r.out.append(buf, size_t(n));
  };
  if (spawned == 0) {
    int status = 0;
    for (;;) {
      r.maxRssKb = std::max(r.maxRssKb, peakKb(pid));
      drain();
      if (waitpid(pid, &status, WNOHANG) == pid)
        break;
      usleep(500);
    }
    drain();
    r.status = status;
  }
  if (keepOutput)
    close(pipeFd[0]);
  r.ms = t.nsecsElapsed() / 1e6;
  return r;
}

// A job run whole in a child process, for the table below.
struct ChildJob {
  const char *what;
  std::vector<std::string> args;
};

// Runs each job `runs` times and prints its median wall time and peak
// memory under `heading`, with its time against the first job's (named
// `reference`).
inline void printChildJobs(const char *heading, const std::vector<ChildJob> &jobs, int runs, const char *reference) {
  std::printf("%s   wall time   peak memory\n", heading);
  double first = 0;
  for (const ChildJob &job : jobs) {
    std::vector<double> times, rss;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
      const ChildRun r = runChild(job.args);
      if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0)
        ++failures;
      times.push_back(r.ms);
      rss.push_back(double(r.maxRssKb));
    }
    const double t = median(times);
    if (first == 0)
      first = t;
    std::printf("  %-40s %10.1f ms  %8.1f MB   %.2fx %s%s\n", job.what, t, median(rss) / 1024, t / first, reference,
                failures ? "  (FAILED runs)" : "");
  }
}

} // namespace bench
