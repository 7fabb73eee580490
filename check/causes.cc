// Reads a part's lines from just after its Content-Type line, as far as its body
// goes, and notes what a standard decoder reads otherwise: a header block that
// ends early, lines whose length is not a multiple of 4, characters outside the
// alphabet, a padded line before the last.
#include "check/causes.h"

#include <unistd.h>

#include <array>
#include <string_view>

#include "base64/alphabet.h"
#include "driver/part_scanner.h"

// Lines one at a time from offset, CR LF read as LF, at most a line's worth each.
struct LineReader {
  int descriptor;
  // Where the next chunk is read, which is past the bytes still waiting between start and filled.
  std::uint64_t at;
  std::uint64_t end;
  std::array<char, 65536> chunk;
  std::size_t start = 0, filled = 0;
  std::uint64_t line_start = 0;  // the offset of the line last read

  bool next(std::string& line) {
    line.clear();
    // The waiting bytes are taken off: with at 65536 and 65436 of them unread, the line starts at
    // 100.
    line_start = at - (filled - start);
    for (;;) {
      if (start == filled) {
        // A last line without a line feed is still handed out; false means nothing was left.
        if (at >= end) return !line.empty();
        ssize_t got = pread(descriptor, chunk.data(), chunk.size(), static_cast<off_t>(at));
        if (got <= 0) return !line.empty();
        at += static_cast<std::uint64_t>(got);
        start = 0;
        filled = static_cast<std::size_t>(got);
      }
      char byte = chunk[start++];
      if (byte == '\n') break;
      // The rest of a longer line is read past but not kept, so the next call still begins at a
      // new line.
      if (line.size() < 4096) line.push_back(byte);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
};

// The view borrows the line's characters and is valid only until the next read into it; a blank
// line gives an empty word.
static std::string_view first_word(std::string_view line) {
  std::size_t begin = line.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  std::size_t end = line.find_first_of(" \t\r", begin);
  return line.substr(begin, end == std::string_view::npos ? line.size() - begin : end - begin);
}

// The scanner's own test, on the line's first word.
static bool is_header(std::string_view word) { return is_header_line(std::string(word).c_str()); }

static bool names_base64(std::string_view line) {
  static constexpr std::string_view wanted = "base64";
  // Written as a sum, since line.size() - wanted.size() would wrap round for a line shorter than
  // 6.
  for (std::size_t at = 0; at + wanted.size() <= line.size(); ++at) {
    std::size_t matched = 0;
    while (matched < wanted.size()) {
      char c = line[at + matched];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != wanted[matched]) break;
      ++matched;
    }
    if (matched == wanted.size()) return true;
  }
  return false;
}

static bool in_alphabet(char c) { return base64_alphabet.find(c) != std::string_view::npos; }

static std::string lines(std::uint64_t count) {
  return std::to_string(count) + (count > 1 ? " lines" : " line");
}

std::string differing_causes(int descriptor, std::uint64_t offset, std::uint64_t line_number,
                             std::uint64_t content_begin, std::uint64_t size) {
  LineReader reader{descriptor, offset, size, {}};
  std::string line, causes;
  auto add = [&causes](const std::string& cause) {
    causes += (causes.empty() ? "" : "; ") + cause;
  };
  // Encoding looks through the header lines for base64 and gives up without a cause at the first
  // line that is no header; Headers skips the rest of the block; Body judges the data lines.
  enum { Encoding, Headers, Body } state = Encoding;
  std::uint64_t number = line_number - 1;
  std::uint64_t header_end = 0, ragged = 0, ragged_at = 0, foreign = 0, foreign_at = 0;
  std::uint64_t pending = 0, padded_at = 0, characters = 0, last_data = 0;
  while (reader.next(line)) {
    ++number;
    std::string_view word = first_word(line);
    // Looks one line ahead: a stray line that ended the headers matters only when text follows at
    // once. With such a line at 20 and text on 21, the cause names both.
    if (header_end != 0) {
      if (!word.empty()) {
        add("the header block ends at line " + std::to_string(header_end) + ", and lines from " +
            std::to_string(number) + " on are decoded");
      }
      header_end = 0;
    }
    // Padding ends the body, so just the next line is looked at; a boundary or a blank line is no
    // data and adds no cause.
    if (padded_at != 0) {
      bool data = !word.empty();
      for (char c : word) data = data && (in_alphabet(c) || c == '=');
      if (data) {
        add("the body ends at line " + std::to_string(padded_at) + ", and line " +
            std::to_string(number) + " is not decoded");
      }
      break;
    }
    if (state == Encoding) {
      if (!is_header(word)) break;
      if (names_base64(line)) state = Headers;
      continue;
    }
    if (state == Headers) {
      if (is_header(word)) continue;
      state = Body;
      if (!word.empty()) header_end = number;
      continue;
    }
    if (word.empty()) continue;
    if (word.substr(0, 2) == "--") break;
    // A short last line is normal, so a line counts as ragged only when more data follows: of
    // lengths 75, 76 and 30, the 75 is counted and the 30 is not.
    if (pending != 0) {
      ++ragged;
      if (ragged_at == 0) ragged_at = pending;
    }
    std::string_view data = word;
    while (!data.empty() && data.back() == '=') data.remove_suffix(1);
    pending = data.size() % 4 != 0 ? number : 0;
    // Only what the reader takes for the body fills its groups.
    if (reader.line_start >= content_begin) characters += data.size();
    last_data = number;
    bool outside = false;
    for (char c : data) outside = outside || !in_alphabet(c);
    if (outside) {
      ++foreign;
      if (foreign_at == 0) foreign_at = number;
    }
    if (word.back() == '=') padded_at = number;
  }
  // Groups run on across lines, so the total decides: 75 and 77 characters make 152, which is
  // whole, while 76 and 30 make 106, which leaves 2 over.
  if (characters % 4 != 0 && padded_at == 0) {
    add("its body ends at line " + std::to_string(last_data) +
        " in a group of fewer than 4 characters without padding, which the reader drops");
  }
  if (ragged != 0) {
    add(lines(ragged) + " of a length not a multiple of 4, from line " + std::to_string(ragged_at));
  }
  if (foreign != 0) {
    add(lines(foreign) + " with characters outside the alphabet, from line " +
        std::to_string(foreign_at));
  }
  return causes;
}
