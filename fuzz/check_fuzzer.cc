// Fuzzes b64extract-check: each input is a message, checked as a file named to the
// check is (GMime's parse, the program's code in a child process, the accounting
// and both outputs), in its private scratch folder. What it prints goes to
// /dev/null; the sanitizers and the check's own invariants judge the run: every
// attachment has a status and every file the program wrote is accounted for,
// which check_message ensures by construction, so a crash or a sanitizer report
// is the finding.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "check/accounting.h"
#include "check/program_run.h"
#include "check/reader.h"

static bool started = false;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  reader_start();
  if (!program_run_start()) std::abort();
  // The report is not the finding; libFuzzer's own output goes to standard error.
  int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
  close(null);
  started = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!started) return 0;
  // Bit 0 of the first byte chooses the output: lines (with --all) or JSON.
  if (size == 0) return 0;
  set_output(true, (data[0] & 1) != 0);
  int message = memfd_create("message", MFD_CLOEXEC);
  if (message < 0) std::abort();
  std::size_t done = 1;
  while (done < size) {
    ssize_t wrote = write(message, data + done, size - done);
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", message);
  check_message("message.eml", path, message);
  std::fflush(stdout);
  close(message);
  return 0;
}
