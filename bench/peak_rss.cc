// Runs a program and records its peak resident set: bench/mailbox puts this on
// PATH under the name b64extract, so that the commands it times report the peak
// of every b64extract they start. The child's status is passed on as its own.
// The peak is the child's from its fork on, so it covers this program's copy
// before the exec too (under 1 MiB: /bin/true run this way records 968 KiB).
//
// Usage: peak_rss ARGUMENT ...   with PEAK_RSS_PROGRAM, the program to run (by its
//        path), and PEAK_RSS_LOG, the file to which one line per run is appended:
//        the peak in KiB, a tab, the folder it ran in.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const char* program = std::getenv("PEAK_RSS_PROGRAM");
  const char* log = std::getenv("PEAK_RSS_LOG");
  if (argc < 1 || program == nullptr || log == nullptr) {
    std::fprintf(stderr, "peak_rss: PEAK_RSS_PROGRAM and PEAK_RSS_LOG must be set\n");
    return 2;
  }
  pid_t child = fork();
  if (child < 0) {
    std::perror("peak_rss: fork");
    return 2;
  }
  if (child == 0) {
    argv[0] = const_cast<char*>(program);
    execv(program, argv);
    std::perror(program);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("peak_rss: wait4");
      return 2;
    }
  }
  char folder[4096];
  if (getcwd(folder, sizeof folder) == nullptr) std::strcpy(folder, "?");
  char line[4200];
  int length = std::snprintf(line, sizeof line, "%ld\t%s\n", usage.ru_maxrss, folder);
  // One write to a file opened for appending: the lines of runs at the same time
  // do not mix.
  int descriptor = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0 || write(descriptor, line, static_cast<std::size_t>(length)) != length) {
    std::perror(log);
    return 2;
  }
  close(descriptor);
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WEXITSTATUS(status);
}
