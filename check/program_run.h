// The program's side of the check: the program's own code, linked into the check
// with an output unit that hashes the destinations instead of writing them
// (check/hashing_output.cc), runs on the message in a child process, in a private
// scratch folder where each destination is created empty, so that a name this
// system refuses, or one already taken, stops it as it stops the program.
// Tested by tests/check_cases.py.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/reader.h"

// What happened to one destination the program tried to create.
enum class Outcome { Complete, Abandoned, Unfinished, Refused, Stopped };

struct ProgramFile {
  std::string name;          // as the program writes it
  std::uint64_t offset = 0;  // just after its Content-Type line
  int reader_part = -1;      // the leaf part whose headers hold that line, or -1
  Outcome outcome = Outcome::Unfinished;
  bool already_exists = false;  // refused: an earlier file has the name
  std::string refusal;          // refused: the system's reason
  std::uint64_t size = 0;       // the bytes the program writes
  std::string sha256;
  bool equal = false;  // the bytes are the reader's decoding of reader_part
  std::uint64_t first_difference = 0;
};

struct ProgramRun {
  std::vector<ProgramFile> files;
  int status = 0;            // the program's exit status
  std::string stop_message;  // the fatal message where it stopped (status 3)
  std::uint64_t stop_offset = 0;
  bool crashed = false;
};

// Makes the private scratch folder, once; false with errno set when it cannot.
bool program_run_start();
// Removes it.
void program_run_end();

// Runs the program's code on the message at path (a regular file, also open on
// descriptor) against the reader's parts.
ProgramRun run_program(const char* path, int descriptor, const ReaderMessage& message);

// For check/hashing_output.cc, in the child: the reader's parts, the message and
// where the events go.
struct ChildContext {
  const std::vector<ReaderPart>* parts = nullptr;
  int message_descriptor = -1;
  int event_descriptor = -1;
};
extern ChildContext child_context;

// The records the child writes to the event file, in order.
enum class EventKind : std::uint8_t { Create, Close, End };
struct EventRecord {
  EventKind kind;
  std::uint8_t create_result;      // Create: 0 created, 1 already exists, 2 failed
  std::int32_t error;              // Create: errno of a failure
  std::int32_t reader_part;        // Create
  std::uint32_t name_length;       // Create: the name follows the record
  std::uint64_t offset;            // Create, End
  std::uint64_t size;              // Close
  std::uint64_t first_difference;  // Close; UINT64_MAX: none within the reader's bytes
  char sha256[65];                 // Close
};
void write_event(const EventRecord& record, const char* name = nullptr);
