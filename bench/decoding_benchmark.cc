// Throughput of the three units of the hot path: decoding one body token, decoding
// runs of whole lines straight from an input buffer (in every form of the run
// decoder this machine runs), and reading text lines through the text-mode input.
// Input is generated from a fixed seed, so runs compare. The whole program is timed
// by bench/run and bench/instructions. Run the optimised build:
// decoding_benchmark [--benchmark_filter=...].
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "base64/body_line.h"
#include "base64/body_run.h"
#include "driver/shared_state.h"
#include "platform/text_input.h"

static constexpr char alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A mail encoder's line: 57 bytes make 76 characters.
static constexpr std::size_t bytes_per_line = 57;
static constexpr std::size_t characters_per_line = 76;

// Generated with a fixed seed, so every run decodes the same text.
static std::string random_bytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Encodes bytes as base64 lines of at most 76 characters, each ended by newline.
static std::string encode_lines(const std::string& bytes, const char* newline) {
  std::string text;
  text.reserve(bytes.size() / 3 * 4 + bytes.size() / bytes_per_line * 3 + 8);
  for (std::size_t line = 0; line < bytes.size(); line += bytes_per_line) {
    std::size_t end = line + bytes_per_line < bytes.size() ? line + bytes_per_line : bytes.size();
    for (std::size_t i = line; i < end; i += 3) {
      // aaaaaabb bbbbcccc ccdddddd
      std::uint32_t group = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
      if (i + 1 < end) group |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
      if (i + 2 < end) group |= static_cast<unsigned char>(bytes[i + 2]);
      text += alphabet[group >> 18];
      text += alphabet[group >> 12 & 63];
      text += i + 1 < end ? alphabet[group >> 6 & 63] : '=';
      text += i + 2 < end ? alphabet[group & 63] : '=';
    }
    text += newline;
  }
  return text;
}

// A token of length characters from the alphabet, without padding.
static std::string random_token(std::size_t length) {
  std::mt19937 generator(length);
  std::string token(length, 'A');
  for (char& c : token) c = alphabet[generator() & 63];
  return token;
}

// Decodes one token in place, as for each body line. The copy into line_buffer
// stands in for the line read and is part of the time.
static void decode_body_token_benchmark(benchmark::State& state) {
  const std::string token = random_token(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::memcpy(line_buffer, token.c_str(), token.size() + 1);
    benchmark::DoNotOptimize(decode_body_token(line_buffer, line_buffer, token.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(token.size()));
}
// A typical mail line, and the longest token a line can hold.
BENCHMARK(decode_body_token_benchmark)->Arg(characters_per_line)->Arg(longest_line_text);

// Decodes about 11 MiB of whole 76-character lines (no padding), LF (crlf 0) or CR LF (crlf 1)
// ended, with the run decoder in form body_run_forms[form] (named in the label; skipped where it
// does not run), as the reader hands lines over: 64 KiB of input at a time, the
// complete lines in it as size and the whole window as readable, into a 64 KiB output buffer
// emptied when full. Bytes counted are input text.
static void decode_body_run_benchmark(benchmark::State& state) {
  bool crlf = state.range(0) != 0;
  BodyRunForm form = body_run_forms[state.range(1)];
  if (!body_run_form_runs_here(form)) {
    state.SkipWithError("the form does not run here");
    return;
  }
  state.SetLabel(body_run_form_name(form));
  const std::string text = encode_lines(
      random_bytes((8 << 20) / bytes_per_line * bytes_per_line, 3), crlf ? "\r\n" : "\n");
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  static unsigned char out[65536];
  constexpr std::size_t window = 65536;
  for (auto _ : state) {
    std::size_t at = 0;    // next input byte
    std::size_t used = 0;  // bytes in out
    while (at < text.size()) {
      std::size_t readable = std::min(window, text.size() - at);
      std::size_t size = readable;
      while (size > 0 && in[at + size - 1] != '\n') --size;
      BodyRun run =
          decode_body_run_with(form, in + at, size, readable, out + used, sizeof out - used);
      if (run.consumed == 0) {
        if (used == 0) {
          state.SkipWithError("the run decoder took nothing");
          return;
        }
        benchmark::DoNotOptimize(out);
        used = 0;
        continue;
      }
      at += run.consumed;
      used += run.produced;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(decode_body_run_benchmark)
    ->ArgNames({"crlf", "form"})
    ->ArgsProduct({{0, 1}, benchmark::CreateDenseRange(0, std::size(body_run_forms) - 1, 1)});

// Reads a memory file of 76-character lines, LF ended (argument 0) or CR LF ended
// (1), through the program's 64 KiB input buffer, with the program's line limit.
static void text_input_read_lines(benchmark::State& state) {
  bool crlf = state.range(0) != 0;
  const std::string text = encode_lines(random_bytes(8 << 20, 2), crlf ? "\r\n" : "\n");
  static const int memory_file = memfd_create("text_input_benchmark", MFD_CLOEXEC);
  if (memory_file < 0 || ftruncate(memory_file, 0) != 0 ||
      pwrite(memory_file, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    state.SkipWithError("cannot fill the memory file");
    return;
  }
  // Opened by path each time, as the program opens its input: a fresh stream with
  // its own file position.
  const std::string path = "/proc/self/fd/" + std::to_string(memory_file);
  static TextInput input_stream;
  static unsigned char input_buffer[stream_buffer_size];
  std::size_t line_count = 0;
  for (auto _ : state) {
    if (!text_input_open(input_stream, path.c_str()) ||
        !text_input_set_buffer(input_stream, input_buffer, sizeof input_buffer)) {
      state.SkipWithError("cannot open the memory file");
      return;
    }
    line_count = 0;
    while (text_input_read_line(input_stream, line_buffer, line_read_limit) != nullptr) {
      ++line_count;
    }
    text_input_close(input_stream);
    benchmark::DoNotOptimize(line_count);
  }
  state.counters["lines"] = static_cast<double>(line_count);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(text_input_read_lines)->ArgName("crlf")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
