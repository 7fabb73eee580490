// Runs the program's code on one message in a child process: its console goes
// into one memory file, its reports on standard error into another, and the
// output unit's events into a third, all read back once the child has ended.
#include "check/program_run.h"

#include <dirent.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/line_source.h"
#include "platform/process.h"

// Each run crosses a process boundary through three memory files. run_program empties the scratch
// folder, fills child_context and forks; the child inherits both, runs the extraction and leaves
// EventRecords, each Create followed by its name. After waitpid the parent builds the file list
// from those events, then read_console sets outcomes on that list, so the events have to be parsed
// first. program_run_start has to succeed before a run, and program_run_end comes last.
ChildContext child_context;

static char scratch[4096];
static bool scratch_made = false;

bool program_run_start() {
  // mkdtemp writes the final name over the X's in scratch and leaves errno for the caller's report
  // when it fails.
  const char* temporary = std::getenv("TMPDIR");
  std::snprintf(scratch, sizeof scratch, "%s/b64extract-check-XXXXXX",
                temporary != nullptr && *temporary != '\0' ? temporary : "/tmp");
  scratch_made = mkdtemp(scratch) != nullptr;
  return scratch_made;
}

// Removes what a run left in the scratch folder: empty files, one per name.
static void empty_scratch() {
  DIR* folder = opendir(scratch);
  if (folder == nullptr) return;
  int at = dirfd(folder);
  while (dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    unlinkat(at, entry->d_name, 0);
  }
  closedir(folder);
}

// rmdir takes only an empty folder, hence the emptying first. The flag keeps both steps off a path
// that mkdtemp never made.
void program_run_end() {
  if (!scratch_made) return;
  empty_scratch();
  rmdir(scratch);
}

static void write_all(int descriptor, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const char*>(data);
  while (count > 0) {
    // A write may take only part: of 100 bytes with 60 taken, the loop goes on with the last 40.
    ssize_t wrote = write(descriptor, bytes, count);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    bytes += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
}

void write_event(const EventRecord& record, const char* name) {
  // The caller gets back the errno it had, whatever the event's own writes did to it.
  int saved = errno;
  write_all(child_context.event_descriptor, &record, sizeof record);
  if (name != nullptr) write_all(child_context.event_descriptor, name, record.name_length);
  errno = saved;
}

// At the child's exit, fatal or not: how far the program read.
static void record_end() {
  EventRecord record{};
  record.kind = EventKind::End;
  record.offset = input_offset();
  write_event(record);
}

static std::string read_whole(int descriptor) {
  std::string text;
  // The child shares this file offset, which stands after its last write; without the rewind
  // nothing would be read.
  lseek(descriptor, 0, SEEK_SET);
  char chunk[65536];
  ssize_t got;
  while ((got = read(descriptor, chunk, sizeof chunk)) > 0) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

[[noreturn]] static void run_child(const char* path, int console, int errors) {
  // After chdir a relative message path would be looked up in the scratch folder, so path has to
  // hold from there. Status 125 counts as a crash in run_program.
  if (chdir(scratch) != 0 || dup2(console, STDOUT_FILENO) < 0 || dup2(errors, STDERR_FILENO) < 0) {
    _exit(125);
  }
  ignore_file_size_signal();
  buffer_standard_output();
  static char program_name[] = "b64extract";
  static char* arguments[] = {program_name, nullptr, nullptr};
  arguments[1] = const_cast<char*>(path);
#ifdef B64EXTRACT_EXIT_RETURNS
  // A fuzz build: the process's exit handlers are the fuzzer's, which take any
  // exit for a finding, so a fatal exit returns here and the child ends at once.
  static std::jmp_buf exit_point;
  int status;
  if (setjmp(exit_point) == 0) {
    exit_return_point = &exit_point;
    status = run_extraction(2, arguments);
  } else {
    status = exit_return_status;
  }
  // _exit skips both stdio's flush and the exit handlers, so the two are done by hand here.
  std::fflush(stdout);
  record_end();
  _exit(status);
#else
  // std::exit runs this handler and flushes stdout, also when the program itself calls it deep in
  // the extraction.
  std::atexit(record_end);
  std::exit(run_extraction(2, arguments));
#endif
}

static constexpr std::string_view writing = "Writing file ";

// Reads the console: the outcome of each file created, in order, and the fatal
// message, if any.
static void read_console(const std::string& console, ProgramRun& run) {
  std::size_t file = 0;
  // The created files, in order: the console's "Writing file" lines follow them.
  std::vector<std::size_t> created;
  // With files A created, B refused and C created, the list is {0, 2}, so the second "Writing
  // file" line sets the outcome of C.
  for (std::size_t index = 0; index < run.files.size(); ++index) {
    if (run.files[index].outcome != Outcome::Refused) created.push_back(index);
  }
  std::size_t at = 0;
  while (at < console.size()) {
    std::size_t end = console.find('\n', at);
    bool whole = end != std::string::npos;
    std::string_view line(console.data() + at, (whole ? end : console.size()) - at);
    at = whole ? end + 1 : console.size();
    if (line.substr(0, writing.size()) == writing) {
      std::size_t dash = line.find(" -- ", writing.size());
      std::string_view rest = dash == std::string_view::npos ? "" : line.substr(dash + 4);
      // A line without " -- " keeps this outcome: the file was begun and nothing was said of its
      // end.
      Outcome outcome = Outcome::Unfinished;
      if (rest == "File complete") {
        outcome = Outcome::Complete;
      } else if (rest.substr(0, 16) == "Abandoning file ") {
        outcome = Outcome::Abandoned;
      } else if (!rest.empty()) {
        outcome = Outcome::Stopped;
        run.stop_message = rest;
      }
      if (file < created.size()) run.files[created[file++]].outcome = outcome;
    } else if (!line.empty()) {
      // Other lines overwrite one another, so the last one stands as the message.
      run.stop_message = line;
    }
  }
}

ProgramRun run_program(const char* path, int descriptor, const ReaderMessage& message) {
  ProgramRun run;
  // A name left by the previous message would make this one's file look already taken.
  empty_scratch();
  int console = memfd_create("console", MFD_CLOEXEC);
  int errors = memfd_create("errors", MFD_CLOEXEC);
  int events = memfd_create("events", MFD_CLOEXEC);
  child_context = {&message.parts, descriptor, events};
  // Text still buffered at the fork would be copied into the child and come out again in its
  // console file.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child == 0) run_child(path, console, errors);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) < 0) status = -1;
  // Only exits 0 and 3 are results of the program; a signal, another status or a failed fork sets
  // crashed.
  if (status < 0 || !WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) {
    run.crashed = true;
  } else {
    run.status = WEXITSTATUS(status);
  }
  std::string records = read_whole(events);
  std::size_t at = 0;
  while (at + sizeof(EventRecord) <= records.size()) {
    EventRecord record;
    // Names of any length lie between records, so a record may start at an unaligned byte and is
    // copied out.
    std::memcpy(&record, records.data() + at, sizeof record);
    at += sizeof record;
    if (record.kind == EventKind::Create) {
      ProgramFile file;
      file.name.assign(records, at, record.name_length);
      at += record.name_length;
      file.offset = record.offset;
      file.reader_part = record.reader_part;
      if (record.create_result != 0) {
        file.outcome = Outcome::Refused;
        file.already_exists = record.create_result == 1;
        file.refusal = std::strerror(record.error);
      }
      run.files.push_back(std::move(file));
    } else if (record.kind == EventKind::Close && !run.files.empty()) {
      // A Close record carries no name: it belongs to the file created last.
      ProgramFile& file = run.files.back();
      file.size = record.size;
      file.sha256 = record.sha256;
      std::uint64_t reader_size =
          file.reader_part >= 0
              ? message.parts[static_cast<std::size_t>(file.reader_part)].decoded_size
              : 0;
      bool compared = file.reader_part >= 0;
      // Matching bytes are not enough, the sizes must agree too: 90 matching bytes of the reader's
      // 100 are not equal, and the first difference is then 90.
      file.equal = compared && record.first_difference == UINT64_MAX && file.size == reader_size;
      file.first_difference =
          record.first_difference != UINT64_MAX ? record.first_difference : file.size;
    } else if (record.kind == EventKind::End) {
      run.stop_offset = record.offset;
    }
  }
  std::string console_text = read_whole(console);
  read_console(console_text, run);
  // The console's message goes first; standard error serves only when the console gave none.
  if (run.status == 3 && run.stop_message.empty()) {
    std::string reports = read_whole(errors);
    while (!reports.empty() && reports.back() == '\n') reports.pop_back();
    run.stop_message = reports;
  }
  close(console);
  close(errors);
  close(events);
  return run;
}
