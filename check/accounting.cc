// The accounting of one message: each attachment of the reader's matched with the
// file the program makes of it, its status and reason, printed as a line or as
// JSON. Tested by tests/check_cases.py and the corpus checks.
#include "check/accounting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check/causes.h"
#include "check/program_run.h"
#include "check/reader.h"
#include "driver/part_scanner.h"
#include "driver/shared_state.h"
#include "driver/terminal_text.h"

// check_message drives the code here: it reads the message, runs the program on it, pairs
// attachments with files by part index, sorts the pairs by position, and only then works out
// reasons and prints. Reasons quote line numbers, so the offsets they use are collected first and
// turned into lines by one scan. Entries point into the message and the run, so both must outlive
// them and their vectors must not grow meanwhile. The two output flags change only what is
// printed, not the result returned.
enum class Status { Whole, Differs, NotWritten, Extra };

static const char* status_text(Status status) {
  switch (status) {
    case Status::Whole:
      return "whole";
    case Status::Differs:
      return "differs";
    case Status::NotWritten:
      return "not written";
    case Status::Extra:
      return "extra";
  }
  return "";
}

// One line of the report: an attachment of the reader's, or a file of the program's
// that the reader does not show as one.
struct Entry {
  std::uint64_t order = 0;  // where it lies in the message
  Status status = Status::Whole;
  // At least one of part and file is set: part is null for a file that the reader has no part for,
  // file is null when the program made none.
  const ReaderPart* part = nullptr;
  const ProgramFile* file = nullptr;
  std::string reason;
  std::uint64_t line_offset = 0;  // the line to look at holds this offset
  std::uint64_t line = 0;
};

// Affects the text output only: JSON prints whole attachments whether or not this is set.
static bool show_all = false;
static bool json = false;

void set_output(bool all, bool as_json) {
  show_all = all;
  json = as_json;
}

// --- Lines ---------------------------------------------------------------

// Line numbers of offsets: one pass over the file, counting line feeds, for a
// sorted list of offsets. Also finds the first byte 26.
struct LineScan {
  std::vector<std::uint64_t> offsets;  // sorted, unique
  std::vector<std::uint64_t> lines;    // the line of each
  std::uint64_t size = 0;
  // UINT64_MAX means that no byte 26 was met; ctrl_z_line has a meaning only when this holds an
  // offset.
  std::uint64_t first_ctrl_z = UINT64_MAX;
  std::uint64_t ctrl_z_line = 0;
};

// The caller may add offsets in any order and more than once: sorting and removing duplicates here
// lets one index walk them beside the bytes, and lets line_of use a binary search. Reading with
// pread leaves the descriptor's own position alone.
static void scan_lines(int descriptor, LineScan& scan) {
  std::sort(scan.offsets.begin(), scan.offsets.end());
  scan.offsets.erase(std::unique(scan.offsets.begin(), scan.offsets.end()), scan.offsets.end());
  scan.lines.assign(scan.offsets.size(), 0);
  static unsigned char chunk[1 << 16];
  std::uint64_t at = 0, line = 1;
  std::size_t next = 0;
  for (;;) {
    ssize_t got = pread(descriptor, chunk, sizeof chunk, static_cast<off_t>(at));
    if (got <= 0) break;
    for (ssize_t index = 0; index < got; ++index) {
      std::uint64_t offset = at + static_cast<std::uint64_t>(index);
      while (next < scan.offsets.size() && scan.offsets[next] == offset) {
        scan.lines[next++] = line;
      }
      unsigned char byte = chunk[index];
      if (byte == '\n') {
        ++line;
      } else if (byte == 26 && scan.first_ctrl_z == UINT64_MAX) {
        scan.first_ctrl_z = offset;
        scan.ctrl_z_line = line;
      }
    }
    at += static_cast<std::uint64_t>(got);
  }
  scan.size = at;
  while (next < scan.offsets.size()) scan.lines[next++] = line;
}

// Exact for offsets that were in the scan's list. Any other gets the line of the next larger one
// listed, or else of the last; an empty list gives 1.
static std::uint64_t line_of(const LineScan& scan, std::uint64_t offset) {
  auto found = std::lower_bound(scan.offsets.begin(), scan.offsets.end(), offset);
  if (found == scan.offsets.end()) return scan.lines.empty() ? 1 : scan.lines.back();
  return scan.lines[static_cast<std::size_t>(found - scan.offsets.begin())];
}

// --- Reasons -------------------------------------------------------------

static std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Why the program made no file for part, which no file of its comes from.
static std::string unseen_reason(const ReaderPart& part, const ProgramRun& run,
                                 const LineScan& scan, std::uint64_t& line_offset) {
  line_offset = part.type_offset;
  // Comes first because nothing about the part itself matters if the program never reached it. One
  // is taken off stop_offset to land on the line of the stop, and the test for 0 keeps that from
  // wrapping round. With stop_offset 500 and the part's type at 800, 499 is less than 800 and this
  // reason is given.
  if (run.status == 3 && run.stop_offset > 0 && run.stop_offset - 1 < part.type_offset) {
    line_offset = run.stop_offset - 1;
    return "the program stopped before this part, at line " +
           std::to_string(line_of(scan, run.stop_offset - 1)) + ": " + quoted(run.stop_message);
  }
  // A name the program itself refuses (one holding a direction override, say)
  // stops it at the part's own Content-Type line with no create asked of the
  // system.
  if (run.status == 3 && run.stop_offset > 0 &&
      line_of(scan, run.stop_offset - 1) == line_of(scan, part.type_offset) &&
      run.stop_message.rfind("Can't open destination ", 0) == 0) {
    return "the name is refused here (by the program, before any create): " +
           quoted(run.stop_message);
  }
  if (part.in_text) return "it is uuencoded inside a text part, which the program passes over";
  if (part.type_header_name.empty()) {
    return "it has no Content-Type line (its type is " + part.content_type + ")";
  }
  // Mail readers ignore the case of header names; this comparison does not, so a part headed
  // "Content-type:" gets this reason.
  if (part.type_header_name != "Content-Type") {
    return "its Content-Type line is spelled " + quoted(part.type_header_name + ":");
  }
  // The type as the program reads it: the first word of the line's value,
  // lower-cased, up to a blank, whatever punctuation it holds.
  std::string token = part.type_as_written;
  // A value with nothing but delimiters gives npos here, which erases the whole token. The next
  // line needs min for the opposite case: a token with no delimiter after it is kept, where
  // erase(npos) would throw.
  token.erase(0, token.find_first_not_of(token_delimiters));
  token.erase(std::min(token.find_first_of(token_delimiters), token.size()));
  for (char& c : token) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (const char* word = excluded_type_word(token.c_str())) {
    std::string reason = "its type " + part.content_type + " contains " + quoted(word);
    // The word may lie in text that the reader does not count as the type; the reason then shows
    // the token, so that the quoted word can be found.
    if (part.content_type.find(word) == std::string::npos) {
      reason += " (in " + quoted(token) + ", the word the program reads)";
    }
    if (!part.base64) reason += ", and its encoding is " + part.encoding;
    return reason;
  }
  if (part.type_folded) return "its Content-Type is folded: the type is on a continuation line";
  if (!part.base64) return "its encoding is " + part.encoding + ", not base64";
  return "the program finds no Content-Type line for it";
}

// Why the program abandoned the file it began for part.
static std::string abandoned_reason(const ReaderPart& part) {
  if (!part.base64) return "its encoding is " + part.encoding + ", not base64";
  if (part.type_folded) return "its Content-Type is folded, so the part is abandoned";
  if (part.encoding_before_type) {
    return "its Content-Transfer-Encoding comes before its Content-Type, so the part is abandoned";
  }
  // No test of its own: this is what remains once the encoding, the folding and the header order
  // have been ruled out.
  return "its header block ends before the base64 header, so the part is abandoned";
}

static std::string refused_reason(const ProgramFile& file, const ProgramRun& run) {
  // Must come before the general test for an existing name, which "noname" would pass too and so
  // lose its own wording.
  if (file.already_exists && file.name == "noname") {
    return "a second nameless part stopped the program: " + quoted(run.stop_message);
  }
  if (file.already_exists) {
    return "an earlier file has its name, which stopped the program: " + quoted(run.stop_message);
  }
  return "the name is refused here (" + file.refusal + "): " + quoted(run.stop_message);
}

// --- Output --------------------------------------------------------------

static bool is_valid_utf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = utf8_character_length(text.c_str() + at);
    // Length 0 marks bytes that form no character; going on with it would also loop for ever at
    // this offset.
    if (length == 0) return false;
    at += length;
  }
  return true;
}

static void print_json_string(const std::string& text) {
  std::putchar('"');
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Unsigned, since a byte from 0x80 up may be negative as a char and would pass for a control
    // character below.
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '"' || byte == '\\') {
      std::printf("\\%c", byte);
    } else if (byte < 0x20 || byte == 0x7f) {
      std::printf("\\u%04x", byte);
    } else if (byte < 0x80) {
      std::putchar(byte);
    } else {
      // Valid UTF-8 goes out as it is; any other byte as U+FFFD (the bytes
      // themselves are in the *_hex field).
      std::size_t length = utf8_character_length(text.c_str() + at);
      if (length == 0) {
        std::fputs("\xef\xbf\xbd", stdout);
      } else {
        std::fwrite(text.data() + at, 1, length, stdout);
        at += length - 1;
      }
    }
  }
  std::putchar('"');
}

// Starts with a comma, so a first field must already be out; the key is printed unescaped. With
// hex_if_needed, a value that is not valid UTF-8 gets a second field with its exact bytes: a name
// of the single byte e9 prints as U+FFFD, followed by name_hex "e9".
static void print_json_field(const char* key, const std::string& value,
                             bool hex_if_needed = false) {
  std::printf(",\"%s\":", key);
  print_json_string(value);
  if (hex_if_needed && !is_valid_utf8(value)) {
    std::printf(",\"%s_hex\":\"", key);
    for (char c : value) std::printf("%02x", static_cast<unsigned char>(c));
    std::putchar('"');
  }
}

static void print_entry(const char* message_path, const ReaderMessage& message,
                        const Entry& entry) {
  if (json) {
    std::fputs("{\"message\":", stdout);
    print_json_string(message_path);
    print_json_field("message_id", message.message_id);
    if (entry.part != nullptr) {
      print_json_field("part", entry.part->mime_path);
      print_json_field("content_type", entry.part->content_type);
      print_json_field("encoding", entry.part->encoding);
    }
    if (entry.file != nullptr) print_json_field("name", entry.file->name, true);
    if (entry.part != nullptr) {
      print_json_field("reader_name", entry.part->reader_name);
      if (entry.part->attachment) {
        std::printf(",\"size\":%llu", static_cast<unsigned long long>(entry.part->decoded_size));
        print_json_field("sha256", entry.part->decoded_sha256);
      }
    }
    // Files cut short by a stop or by the end of the message still report their size and hash;
    // only refused and abandoned ones do not.
    if (entry.file != nullptr && entry.file->outcome != Outcome::Refused &&
        entry.file->outcome != Outcome::Abandoned) {
      std::printf(",\"program_size\":%llu", static_cast<unsigned long long>(entry.file->size));
      print_json_field("program_sha256", entry.file->sha256);
    }
    print_json_field("status", status_text(entry.status));
    print_json_field("reason", entry.reason);
    std::printf(",\"line\":%llu}\n", static_cast<unsigned long long>(entry.line));
    return;
  }
  if (entry.status == Status::Whole && !show_all) return;
  std::string name;
  if (entry.file != nullptr) {
    name = entry.file->name;
    // The program's name leads, and the reader's is added only when it differs: "a.txt (shown as
    // b.txt)".
    if (entry.part != nullptr && !entry.part->reader_name.empty() &&
        entry.part->reader_name != name) {
      name += " (shown as " + entry.part->reader_name + ")";
    }
  } else if (entry.part != nullptr && !entry.part->reader_name.empty()) {
    name = entry.part->reader_name;
  } else {
    name = "part " + (entry.part != nullptr ? entry.part->mime_path : std::string("?"));
  }
  std::printf("%s: %s: %s", message_path, name.c_str(), status_text(entry.status));
  if (!entry.reason.empty()) std::printf(": %s", entry.reason.c_str());
  std::printf(" (line %llu)\n", static_cast<unsigned long long>(entry.line));
}

// --- One message ---------------------------------------------------------

bool check_message(const char* shown, const char* path, int descriptor) {
  ReaderMessage message;
  read_message(descriptor, message);
  ProgramRun run = run_program(path, descriptor, message);

  std::vector<Entry> entries;
  // Marks files already claimed, so that a file goes to one attachment at most and the second loop
  // sees those left over.
  std::vector<bool> file_used(run.files.size(), false);
  for (std::size_t index = 0; index < message.parts.size(); ++index) {
    const ReaderPart& part = message.parts[index];
    if (!part.attachment) continue;
    Entry entry;
    entry.part = &part;
    entry.order = part.type_offset;
    for (std::size_t at = 0; at < run.files.size(); ++at) {
      if (!file_used[at] && run.files[at].reader_part == static_cast<int>(index)) {
        entry.file = &run.files[at];
        file_used[at] = true;
        break;
      }
    }
    entries.push_back(entry);
  }
  for (std::size_t at = 0; at < run.files.size(); ++at) {
    const ProgramFile& file = run.files[at];
    if (file_used[at] || file.outcome == Outcome::Abandoned || file.outcome == Outcome::Refused) {
      continue;
    }
    Entry entry;
    entry.status = Status::Extra;
    entry.file = &file;
    // The file's offset lies just past its Content-Type line, so one less falls on that line's
    // end: with the line in bytes 100 to 139, offset is 140 and 139 is kept.
    entry.order = file.offset - 1;
    entry.line_offset = file.offset - 1;
    if (file.reader_part >= 0) {
      const ReaderPart& part = message.parts[static_cast<std::size_t>(file.reader_part)];
      entry.part = &part;
      entry.reason = "the reader does not show part " + part.mime_path + " (" + part.content_type +
                     ", " + part.encoding + ") as an attachment";
    } else {
      entry.reason = "its Content-Type line is not the header of a part for the reader";
    }
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.order < b.order; });

  // Every offset later given to line_of has to be collected before the scan: the part's type line,
  // the file's type line and the stop. A reason that quotes another line needs its offset pushed
  // here too.
  LineScan scan;
  for (const Entry& entry : entries) {
    if (entry.part != nullptr) scan.offsets.push_back(entry.part->type_offset);
    if (entry.file != nullptr && entry.file->offset > 0)
      scan.offsets.push_back(entry.file->offset - 1);
  }
  if (run.stop_offset > 0) scan.offsets.push_back(run.stop_offset - 1);
  scan_lines(descriptor, scan);

  bool named = false;
  for (Entry& entry : entries) {
    if (entry.status != Status::Extra) {
      const ReaderPart& part = *entry.part;
      const ProgramFile* file = entry.file;
      entry.line_offset = part.type_offset;
      if (file == nullptr) {
        entry.status = Status::NotWritten;
        // May move line_offset from the part to the line where the program stopped.
        entry.reason = unseen_reason(part, run, scan, entry.line_offset);
      } else if (file->outcome == Outcome::Refused) {
        entry.status = Status::NotWritten;
        entry.reason = refused_reason(*file, run);
        entry.line_offset = file->offset - 1;
      } else if (file->outcome == Outcome::Abandoned) {
        entry.status = Status::NotWritten;
        entry.reason = abandoned_reason(part);
      } else if (file->equal) {
        // Equal bytes decide before the outcome is looked at: a file left unfinished or stopped
        // still counts as whole when nothing differs.
        entry.status = Status::Whole;
      } else {
        entry.status = Status::Differs;
        entry.line_offset = file->offset - 1;
        // first_difference counts from 0 and the report from 1, so a difference in the very first
        // byte reads "from byte 1".
        entry.reason = "from byte " + std::to_string(file->first_difference + 1) + ", " +
                       std::to_string(file->size) + " bytes for the reader's " +
                       std::to_string(part.decoded_size);
        std::string causes =
            differing_causes(descriptor, file->offset, line_of(scan, file->offset - 1) + 1,
                             part.content_begin, scan.size);
        if (file->outcome == Outcome::Unfinished) {
          causes += std::string(causes.empty() ? "" : "; ") +
                    "no padded line or boundary ends its body before the message ends";
        } else if (file->outcome == Outcome::Stopped) {
          causes += std::string(causes.empty() ? "" : "; ") + "the program stopped at line " +
                    std::to_string(line_of(scan, run.stop_offset - 1)) + ": " +
                    quoted(run.stop_message);
        }
        if (!causes.empty()) entry.reason += ": " + causes;
      }
    }
    entry.line = line_of(scan, entry.line_offset);
    if (entry.status != Status::Whole) named = true;
    print_entry(shown, message, entry);
  }
  if (run.crashed) {
    std::printf("%s: the program's code did not end as the program does\n", shown);
    named = true;
  }
  // A byte 26 matters unless it is the file's last byte, which the program drops.
  if (scan.first_ctrl_z != UINT64_MAX && scan.first_ctrl_z + 1 != scan.size) {
    // Only the first byte 26 is reported, as a record of its own without part or name.
    if (json) {
      std::fputs("{\"message\":", stdout);
      print_json_string(shown);
      print_json_field("message_id", message.message_id);
      std::printf(
          ",\"status\":\"byte 26\",\"reason\":\"read from a pipe, the message ends here\","
          "\"line\":%llu}\n",
          static_cast<unsigned long long>(scan.ctrl_z_line));
    } else {
      std::printf("%s: line %llu: a byte 26 (Ctrl-Z): read from a pipe, the message ends here\n",
                  shown, static_cast<unsigned long long>(scan.ctrl_z_line));
    }
    // Counts as something named even when each attachment came out whole.
    named = true;
  }
  return named;
}
