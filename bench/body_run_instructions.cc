// Decodes a generated body of 76-character base64 lines with the run decoder, the
// way the reader hands it over: 64 KiB of input at a time, the complete lines in it
// as size and the whole window as readable, into a 64 KiB output buffer emptied
// when full. For callgrind: the instructions of a run with PASSES = 1 minus those of
// a run with PASSES = 0, divided by the lines printed, are the decoder's per line.
//
// Usage: body_run_instructions [--crlf] [--form NAME] [PASSES] [MIB]   (defaults: 1, 8)
//   NAME is a form of the run decoder ("plain", "avx2", ...); default: the one the
//   program runs.
// Usage: body_run_instructions --forms
//   prints the names of the forms this machine runs, fastest last, one a line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base64/body_run.h"

static constexpr char alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static constexpr std::size_t bytes_per_line = 57;  // 76 characters
static constexpr std::size_t window = 65536;

static unsigned char output[65536];

// Lines of 76 characters from random bytes of a fixed seed, each ended by newline.
static std::string generate_lines(std::size_t lines, const char* newline) {
  std::mt19937 random(20261222);
  std::string text;
  text.reserve(lines * (bytes_per_line / 3 * 4 + 2));
  for (std::size_t line = 0; line < lines; ++line) {
    for (std::size_t group = 0; group < bytes_per_line / 3; ++group) {
      std::uint32_t bits = random() & 0xFFFFFF;  // aaaaaabb bbbbcccc ccdddddd
      for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[bits >> shift & 63];
    }
    text += newline;
  }
  return text;
}

int main(int argc, char** argv) {
  bool crlf = false;
  const char* form_name = nullptr;
  long passes = 1;
  double mib = 8;
  int number = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--crlf") == 0) {
      crlf = true;
    } else if (std::strcmp(argv[i], "--form") == 0 && i + 1 < argc) {
      form_name = argv[++i];
    } else if (std::strcmp(argv[i], "--forms") == 0) {
      for (BodyRunForm form : body_run_forms) {
        if (body_run_form_runs_here(form)) std::printf("%s\n", body_run_form_name(form));
      }
      return 0;
    } else if (number++ == 0) {
      passes = std::atol(argv[i]);
    } else {
      mib = std::atof(argv[i]);
    }
  }
  // Sized like an LF body of mib MiB: 77 bytes per line.
  auto lines = static_cast<std::size_t>(mib * 1048576 / 77);
  const std::string text = generate_lines(lines, crlf ? "\r\n" : "\n");
  BodyRunForm form = body_run_chosen_form();
  if (form_name != nullptr) {
    bool found = false;
    for (BodyRunForm named : body_run_forms) {
      if (std::strcmp(form_name, body_run_form_name(named)) == 0 &&
          body_run_form_runs_here(named)) {
        form = named;
        found = true;
      }
    }
    if (!found) {
      std::fprintf(stderr, "body_run_instructions: no form %s runs here\n", form_name);
      return 2;
    }
  }
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());

  std::uint32_t checksum = 0;
  std::size_t produced_total = 0;
  for (long pass = 0; pass < passes; ++pass) {
    std::size_t at = 0;    // next input byte
    std::size_t used = 0;  // bytes in output
    while (at < text.size()) {
      std::size_t readable = text.size() - at < window ? text.size() - at : window;
      std::size_t size = readable;
      while (size > 0 && in[at + size - 1] != '\n') --size;
      BodyRun run =
          decode_body_run_with(form, in + at, size, readable, output + used, sizeof output - used);
      if (run.consumed == 0) {
        if (used == 0) {
          std::fprintf(stderr, "body_run_instructions: the decoder took nothing at %zu\n", at);
          return 1;
        }
        checksum += output[used - 1];  // the buffer would be written out here
        used = 0;
        continue;
      }
      at += run.consumed;
      used += run.produced;
      produced_total += run.produced;
    }
  }
  std::printf("lines %zu passes %ld bytes %zu checksum %u\n", lines, passes, produced_total,
              checksum);
  return 0;
}
