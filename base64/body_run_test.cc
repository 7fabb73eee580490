// The run decoder, in every form this machine runs, against the plain oracle of body_run_oracle.h.
// Buffers are exactly as long as the decoder may read and write, so that the address sanitizer sees
// any access past them.
#include "base64/body_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/guarded_page.h"
#include "tests/oracle/body_run_oracle.h"

namespace {

using namespace std::string_literals;  // "\0" stays in the text

constexpr std::string_view alphabet_text =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every form this build has and this processor runs.
struct NamedForm {
  const char* name;
  BodyRunForm form;
};
const std::vector<NamedForm> forms_here = [] {
  std::vector<NamedForm> here;
  for (BodyRunForm form : body_run_forms) {
    if (body_run_form_runs_here(form)) here.push_back({body_run_form_name(form), form});
  }
  return here;
}();

struct Taken {
  std::size_t consumed;
  std::string bytes;
};

bool in_alphabet(char c) { return oracle_in_alphabet(static_cast<unsigned char>(c)); }

// What the run must take of text[0, size) with out_room bytes of output.
Taken expected_run(const std::string& text, std::size_t size, std::size_t out_room) {
  std::vector<unsigned char> bytes(out_room);
  BodyRun run =
      oracle_run(reinterpret_cast<const unsigned char*>(text.data()), size, out_room, bytes.data());
  return {run.consumed, std::string(reinterpret_cast<const char*>(bytes.data()), run.produced)};
}

// Bytes after the output that must stay as they are: a write past out_room shows
// there in any build; a read past readable shows only under the address sanitizer.
constexpr std::size_t guard_size = 64;
constexpr unsigned char guard_byte = 0xA5;

// Runs form on text[0, size) in a buffer of exactly readable bytes (the rest of
// text, or "-" where text is shorter) into one of out_room bytes and the guard.
Taken actual_run(BodyRunForm form, const std::string& text, std::size_t size, std::size_t readable,
                 std::size_t out_room) {
  std::string stale = text.substr(0, readable);
  stale.resize(readable, '-');
  std::vector<unsigned char> input(stale.begin(), stale.end());
  std::vector<unsigned char> output(out_room + guard_size, guard_byte);
  BodyRun run = decode_body_run_with(form, input.data(), size, readable, output.data(), out_room);
  if (run.consumed > size || run.produced > out_room) return {run.consumed, "(out of range)"};
  for (std::size_t i = out_room; i < output.size(); ++i) {
    if (output[i] != guard_byte) return {run.consumed, "(written past out_room)"};
  }
  return {run.consumed, std::string(reinterpret_cast<const char*>(output.data()), run.produced)};
}

testing::AssertionResult matches_oracle(const std::string& text, std::size_t size,
                                        std::size_t readable, std::size_t out_room) {
  Taken expected = expected_run(text, size, out_room);
  for (const NamedForm& f : forms_here) {
    Taken actual = actual_run(f.form, text, size, readable, out_room);
    if (actual.consumed != expected.consumed || actual.bytes != expected.bytes) {
      return testing::AssertionFailure()
             << f.name << " on size " << size << ", readable " << readable << ", out_room "
             << out_room << ": consumed " << actual.consumed << " (expected " << expected.consumed
             << "), produced " << actual.bytes.size() << " (expected " << expected.bytes.size()
             << ")"
             << (actual.bytes == expected.bytes.substr(0, actual.bytes.size()) ? ""
                                                                               : ", bytes differ");
    }
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult matches_oracle(const std::string& text) {
  return matches_oracle(text, text.size(), text.size(), 65536);
}

std::string random_characters(std::mt19937& random, std::size_t length) {
  std::string characters(length, 'A');
  for (char& c : characters) c = alphabet_text[random() % 64];
  return characters;
}

struct RunCase {
  const char* label;
  std::string text;
  std::size_t consumed;
  std::string bytes;
};

const RunCase run_cases[] = {
    {"one line", "QUJD\n", 5, "ABC"},
    {"CR LF", "QUJD\r\n", 6, "ABC"},
    {"each line its own token", "QUI\nQUI\r\nQQ\n", 12, "ABABA"},
    {"lone last character gives nothing", "QUJDR\nQ\n", 8, "ABC"},
    {"padding stops", "QUJD\nQUI=\nQUJD\n", 5, "ABC"},
    {"padding alone stops", "QUJD\n==\n", 5, "ABC"},
    {"empty line stops", "QUJD\n\nQUJD\n", 5, "ABC"},
    {"CR LF empty line stops", "QUJD\n\r\nQUJD\n", 5, "ABC"},
    {"leading blank", " QUJD\n", 0, ""},
    {"trailing blank", "QUJD \n", 0, ""},
    {"tab", "QU\tJD\n", 0, ""},
    {"boundary", "QUJD\n--b\n", 5, "ABC"},
    {"lone CR inside", "QU\rJD\n", 0, ""},
    {"CR CR LF", "QUJD\r\r\n", 0, ""},
    {"LF CR", "QUJD\n\rQUJD\n", 5, "ABC"},
    {"CR ends the input", "QUJD\r\nQUJD\r", 6, "ABC"},
    {"no line end", "QUJD\nQUJD", 5, "ABC"},
    {"NUL", "QUJD\nQU\0D\n"s, 5, "ABC"},
    {"end-of-file byte", "QUJD\nQUJD\x1a\n", 5, "ABC"},
    {"byte above 127", "QUJD\nQUJ\xc4\n", 5, "ABC"},
};

TEST(DecodeBodyRun, TakesWholeLinesOfAlphabetCharactersOnly) {
  for (const RunCase& c : run_cases) {
    SCOPED_TRACE(c.label);
    for (const NamedForm& f : forms_here) {
      SCOPED_TRACE(f.name);
      Taken run = actual_run(f.form, c.text, c.text.size(), c.text.size(), 4096);
      EXPECT_EQ(c.consumed, run.consumed);
      EXPECT_EQ(c.bytes, run.bytes);
    }
    EXPECT_TRUE(matches_oracle(c.text));
  }
}

// Every length up to past the longest line: the vector forms' block
// edges and the last lengths a line may have. Three lines of the length, LF and
// CR LF ended, then padding; once with nothing readable past size, once with stale
// alphabet characters after it.
TEST(DecodeBodyRun, TakesEveryLengthUpToTheLongestLine) {
  std::mt19937 random(1021);
  for (std::size_t length = 1; length <= body_run_max_characters + 2; ++length) {
    SCOPED_TRACE(testing::Message() << "length " << length);
    std::string lines = random_characters(random, length) + "\n" +
                        random_characters(random, length) + "\r\n" +
                        random_characters(random, length) + "\n";
    std::string text = lines + "QQ==\n";
    std::size_t expected = length <= body_run_max_characters ? lines.size() : 0;
    for (const NamedForm& f : forms_here) {
      EXPECT_EQ(expected, actual_run(f.form, text, text.size(), text.size(), 65536).consumed)
          << f.name;
    }
    ASSERT_TRUE(matches_oracle(text));
    std::string stale = text + random_characters(random, 40);
    ASSERT_TRUE(matches_oracle(stale, text.size(), stale.size(), 65536));
  }
}

// Each byte value at each position of a 40-character line between two good lines,
// and in place of its line feed. Outside the alphabet the run stops before the
// line, unless the byte makes a line end of its own.
TEST(DecodeBodyRun, StopsAtEveryByteOutsideTheAlphabetInEveryPosition) {
  std::mt19937 random(40);
  const std::string before = "QUJD\n";
  for (std::size_t position = 0; position <= 40; ++position) {
    for (int value = 0; value < 256; ++value) {
      auto byte = static_cast<char>(value);
      std::string line = random_characters(random, 40) + "\n";
      line[position] = byte;
      std::string text = before + line + "QUJD\n";
      SCOPED_TRACE(testing::Message() << "position " << position << ", byte " << value);
      ASSERT_TRUE(matches_oracle(text));
      bool own_line_end = byte == '\n' || (byte == '\r' && position == 39);
      if (position < 40 && !in_alphabet(byte) && !own_line_end) {
        for (const NamedForm& f : forms_here) {
          ASSERT_EQ(before.size(),
                    actual_run(f.form, text, text.size(), text.size(), 4096).consumed)
              << f.name;
        }
      }
    }
  }
}

// Runs of lines of one width, as an encoder writes them, taken by checking each line
// against the width of the one before: a line that differs at any position, in its
// width or in its line end must end the stride there and be decoded as it is. The
// widths past 128 give lines with vector blocks between their first and last, which
// are checked too.
TEST(DecodeBodyRun, TakesRunsOfOneWidthAndEveryLineThatDiffers) {
  std::mt19937 random(76);
  for (std::size_t width : {65u, 76u, 77u, 79u, 95u, 96u, 128u, 132u, 200u}) {
    for (const char* end : {"\n", "\r\n"}) {
      std::string lines;
      for (int i = 0; i < 20; ++i) lines += random_characters(random, width) + end;
      std::string line = random_characters(random, width) + end;
      std::vector<std::string> changed;
      for (std::size_t at = 0; at < line.size(); ++at) {
        for (char byte : {'=', ' ', '\r', '\n', '-', '\x80', 'A'}) {
          changed.push_back(line);
          changed.back()[at] = byte;
        }
      }
      changed.push_back(random_characters(random, width - 1) + end);
      changed.push_back(random_characters(random, width + 1) + end);
      changed.push_back(random_characters(random, width) + (end[0] == '\r' ? "\n" : "\r\n"));
      for (const std::string& odd : changed) {
        std::string text = lines + odd + lines;
        SCOPED_TRACE(testing::Message()
                     << "width " << width << ", line " << testing::PrintToString(odd));
        ASSERT_TRUE(matches_oracle(text));
      }
    }
  }
}

// The same among enough lines that the line with the byte starts far from the end
// of the buffer, where the forms take lines in their fast loops: a width that is
// checked at a fixed stride after the first line, and one that each line searches.
TEST(DecodeBodyRun, StopsAtEveryByteOutsideTheAlphabetInTheFastLoop) {
  std::mt19937 random(1024);
  for (std::size_t width : {40u, 76u}) {
    std::string before, after;
    for (int i = 0; i < 3; ++i) before += random_characters(random, width) + "\n";
    for (int i = 0; i < 16; ++i) after += random_characters(random, width) + "\n";
    for (std::size_t position = 0; position <= width; ++position) {
      for (int value = 0; value < 256; ++value) {
        std::string line = random_characters(random, width) + "\n";
        line[position] = static_cast<char>(value);
        SCOPED_TRACE(testing::Message()
                     << "width " << width << ", position " << position << ", byte " << value);
        ASSERT_TRUE(matches_oracle(before + line + after));
      }
    }
  }
}

// Runs of every width up to the longest line, as an encoder writes them: lines of
// the width, one a character longer or shorter, more lines of the width, with
// either line end; at least 2 KiB on each side of the change, so that the vector
// forms take the lines in their fast loops. A form that takes lines of one width at
// a fixed stride, with its own plan for each width, must leave the stride at the
// line that changes and take it up again.
TEST(DecodeBodyRun, TakesRunsOfEveryWidthAndLinesThatChangeTheWidth) {
  std::mt19937 random(1019);
  for (std::size_t width = 1; width <= body_run_max_characters; ++width) {
    const std::size_t lines = 1 + 2048 / (width + 1);
    for (const char* end : {"\n", "\r\n"}) {
      std::string text;
      for (std::size_t i = 0; i < lines; ++i) text += random_characters(random, width) + end;
      text += random_characters(random, width % 2 == 0 ? width - 1 : width + 1) + end;
      for (std::size_t i = 0; i < lines; ++i) text += random_characters(random, width) + end;
      text += "QQ==\n";
      SCOPED_TRACE(testing::Message() << "width " << width << (end[0] == '\r' ? ", CR LF" : ""));
      ASSERT_TRUE(matches_oracle(text));
    }
  }
}

// Each byte value at each position of a 76-character line in a run of such lines,
// and in place of its line end: as the second and as the third line, so that a form
// that decodes lines in pairs meets it as the first and as the second of a pair, with
// enough lines after it that the vector forms take it in their fast loops.
TEST(DecodeBodyRun, StopsAtEveryByteInEveryPositionOfARunOfOneWidth) {
  std::mt19937 random(77);
  for (const char* end : {"\n", "\r\n"}) {
    const std::size_t line_size = 76 + std::char_traits<char>::length(end);
    for (std::size_t before : {1u, 2u}) {
      std::string lines;
      for (std::size_t i = 0; i < before; ++i) lines += random_characters(random, 76) + end;
      std::string after;
      for (int i = 0; i < 15; ++i) after += random_characters(random, 76) + end;
      const std::string line = random_characters(random, 76) + end;
      for (std::size_t position = 0; position < line_size; ++position) {
        for (int value = 0; value < 256; ++value) {
          std::string odd = line;
          odd[position] = static_cast<char>(value);
          SCOPED_TRACE(testing::Message() << "line " << before << ", position " << position
                                          << ", byte " << value << (end[1] ? ", CR LF" : ""));
          ASSERT_TRUE(matches_oracle(lines + odd + after));
        }
      }
    }
  }
}

// A run of one width, longer than the margins the vector forms keep at both ends,
// cut at every size (with nothing readable past it, and with the rest readable) and
// given every output room up to what it needs: lines taken at a fixed stride must
// stop at the ends of both buffers where the plain form stops. The wide lines are
// nearly as long as those margins, so that a stride loop's bounds off by a line
// take one that the buffer cuts.
TEST(DecodeBodyRun, TakesRunsOfOneWidthUpToBothBufferEnds) {
  std::mt19937 random(2310);
  struct Width {
    std::size_t characters;
    std::size_t lines;
  };
  for (Width width : {Width{76, 30}, Width{1020, 4}}) {
    for (const char* end : {"\n", "\r\n"}) {
      std::string text;
      for (std::size_t i = 0; i < width.lines; ++i)
        text += random_characters(random, width.characters) + end;
      SCOPED_TRACE(testing::Message() << "width " << width.characters << (end[1] ? ", CR LF" : ""));
      for (std::size_t size = 0; size <= text.size(); ++size) {
        ASSERT_TRUE(matches_oracle(text, size, size, 65536));
        ASSERT_TRUE(matches_oracle(text, size, text.size(), 65536));
      }
      const std::size_t needed = width.lines * (width.characters * 3 / 4) + body_run_out_scratch;
      for (std::size_t out_room = 0; out_room <= needed; ++out_room) {
        ASSERT_TRUE(matches_oracle(text, text.size(), text.size(), out_room));
      }
    }
  }
}

TEST(DecodeBodyRun, StopsBeforePaddingInEveryPosition) {
  std::mt19937 random(61);
  const std::string before = "QUJD\r\n";
  for (std::size_t length : {1u, 2u, 3u, 4u, 31u, 32u, 33u, 75u, 76u, 77u, 1021u}) {
    for (std::size_t position = 0; position < length; ++position) {
      for (std::size_t pads : {1u, 2u}) {
        std::string line = random_characters(random, length);
        line.replace(position, std::min(pads, length - position), pads, '=');
        std::string text = before + line + "\nQUJD\n";
        SCOPED_TRACE(testing::Message() << "length " << length << ", position " << position);
        for (const NamedForm& f : forms_here) {
          Taken run = actual_run(f.form, text, text.size(), text.size(), 4096);
          ASSERT_EQ(before.size(), run.consumed) << f.name;
          ASSERT_EQ("ABC", run.bytes) << f.name;
        }
      }
    }
  }
}

// Lines of mixed lengths and line ends, cut at every size: with nothing readable
// past size, and with the rest of the text readable (a line feed after a CR that
// ends size must not count).
TEST(DecodeBodyRun, TakesOnlyLinesEndedWithinSize) {
  std::mt19937 random(7);
  std::string text;
  for (std::size_t length : {1u, 76u, 2u, 33u, 64u, 3u, 95u, 32u, 97u}) {
    text += random_characters(random, length) + (length % 2 != 0 ? "\r\n" : "\n");
  }
  for (std::size_t size = 0; size <= text.size(); ++size) {
    ASSERT_TRUE(matches_oracle(text, size, size, 65536));
    ASSERT_TRUE(matches_oracle(text, size, text.size(), 65536));
  }
}

// A line is taken only when its bytes and the scratch fit in what is left.
TEST(DecodeBodyRun, StopsBeforeALineThatDoesNotFitTheOutput) {
  std::mt19937 random(57);
  std::string text;
  for (int i = 0; i < 4; ++i) text += random_characters(random, 76) + "\n";
  for (const NamedForm& f : forms_here) {
    SCOPED_TRACE(f.name);
    std::size_t room = 2 * 57 + body_run_out_scratch;
    EXPECT_EQ(2 * 77, actual_run(f.form, text, text.size(), text.size(), room).consumed);
    EXPECT_EQ(77, actual_run(f.form, text, text.size(), text.size(), room - 1).consumed);
  }
  text.clear();
  for (std::size_t length : {5u, 76u, 1u, 40u, 33u, 1021u, 64u, 2u, 96u, 7u}) {
    text += random_characters(random, length) + (length % 3 == 0 ? "\r\n" : "\n");
  }
  for (std::size_t out_room = 0; out_room <= 1200; ++out_room) {
    ASSERT_TRUE(matches_oracle(text, text.size(), text.size(), out_room));
  }
}

// Random runs: lengths weighted to the block edges and the longest lines, either
// line end, now and then a line that is not one of the run, size cut anywhere,
// stale bytes after it, and output room from scarce to ample.
TEST(DecodeBodyRun, MatchesThePlainOracleOnRandomRuns) {
  std::mt19937 random(20261222);
  const std::string odd_bytes = "=-\t \r\n\0\x1a\x80\xff*."s;
  const std::size_t edges[] = {1,  2,  3,  4,  5,  31,   32,   33,   63,   64,
                               65, 76, 95, 96, 97, 1019, 1020, 1021, 1022, 1023};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::size_t lines = 1 + random() % 12;
    for (std::size_t line = 0; line < lines; ++line) {
      std::size_t length =
          random() % 3 == 0 ? edges[random() % std::size(edges)] : 1 + random() % 100;
      std::string characters = random_characters(random, length);
      if (random() % 16 == 0)
        characters[random() % length] = odd_bytes[random() % odd_bytes.size()];
      text += characters + (random() % 2 == 0 ? "\n" : "\r\n");
    }
    std::size_t size = random() % 4 == 0 ? random() % (text.size() + 1) : text.size();
    std::size_t slack = random() % 3 == 0 ? 0 : random() % 64;
    for (std::size_t i = 0; i < slack; ++i) {
      text.push_back(random() % 2 == 0 ? alphabet_text[random() % 64]
                                       : odd_bytes[random() % odd_bytes.size()]);
    }
    std::size_t readable = std::min(text.size(), size + slack);
    std::size_t out_room = random() % 2 == 0 ? 65536 : random() % 2000;
    SCOPED_TRACE(testing::Message() << "round " << round);
    ASSERT_TRUE(matches_oracle(text, size, readable, out_room));
  }
}

// Runs that end where the readable input ends, right before a page that may not be
// read: lines of every length and either line end, with size at readable and one
// byte short of it. A read past readable faults in any build, a form in assembly
// too, where the address sanitizer does not look.
TEST(DecodeBodyRun, ReadsNothingPastReadableBeforeAnUnreadablePage) {
  GuardedPage guarded = map_guarded_page();
  ASSERT_NE(nullptr, guarded.readable);
  const std::size_t page = guarded.size;
  std::mt19937 random(4096);
  std::vector<unsigned char> output(65536);
  for (std::size_t length = 1; length <= body_run_max_characters + 2; ++length) {
    for (const char* end : {"\n", "\r\n"}) {
      const std::string text =
          random_characters(random, length) + end + random_characters(random, length) + end;
      ASSERT_LE(text.size(), page);
      unsigned char* in = guarded.readable + page - text.size();
      std::memcpy(in, text.data(), text.size());
      for (std::size_t size : {text.size(), text.size() - 1}) {
        const Taken expected = expected_run(text, size, output.size());
        for (const NamedForm& f : forms_here) {
          BodyRun run =
              decode_body_run_with(f.form, in, size, text.size(), output.data(), output.size());
          ASSERT_EQ(expected.consumed, run.consumed) << f.name << ", length " << length;
          ASSERT_EQ(expected.bytes,
                    std::string(reinterpret_cast<const char*>(output.data()), run.produced))
              << f.name << ", length " << length;
        }
      }
    }
  }
  unmap_guarded_page(guarded);
}

// The build option reaches the program: a build that names a form runs it wherever
// it runs, and the default build runs the fastest form here.
TEST(DecodeBodyRun, RunsTheFormTheBuildNames) {
  const std::string named = B64EXTRACT_BODY_RUN_FORM;
  const std::string chosen = body_run_form_name(body_run_chosen_form());
  if (named == "auto") {
    EXPECT_EQ(forms_here.back().name, chosen);
  } else if (named != "plain" && chosen == "plain") {
    bool runs = false;
    for (const NamedForm& f : forms_here) runs = runs || named == f.name;
    EXPECT_FALSE(runs) << named << " runs here, but the program runs plain";
  } else {
    EXPECT_EQ(named, chosen);
  }
}

}  // namespace
