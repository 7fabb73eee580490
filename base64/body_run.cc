// Run decoding: each line's characters are decoded while they are validated, and the
// first byte outside the alphabet is where the line must end. Each form's line loop
// takes only the easy case, a whole line of alphabet characters with room to spare
// on both sides; a line near the end of the readable input is decoded byte by byte,
// and the first line that is anything else stops the run for the plain path. This
// file holds what the forms share and the choice of form.
#include "base64/body_run.h"

#include <array>
#include <cstring>

#include "base64/alphabet.h"
#include "base64/body_run_forms.h"
#include "base64/group_decoder.h"

LineTaken decode_line_bytewise(const unsigned char* line, std::size_t size_left, unsigned char* out,
                               std::size_t out_left) {
  std::size_t length = 0;
  while (length < size_left && length <= body_run_max_characters && alphabet_member[line[length]])
    ++length;
  if (length == size_left || !length_allowed(length)) return {0, 0};
  std::size_t size = line_size(line, length, size_left);
  std::size_t bytes = line_bytes(length);
  if (size == 0 || bytes + body_run_out_scratch > out_left) return {0, 0};
  for (std::size_t group = 0; group * 4 < length; ++group) {
    std::array<unsigned char, 4> values{};  // a short last group is completed by zeros
    std::size_t count = length - group * 4 < 4 ? length - group * 4 : 4;
    std::memcpy(values.data(), line + group * 4, count);
    translate_in_place(values.data(), base64_value_table, count);
    std::array<unsigned char, 3> decoded;
    decode_group(values.data(), decoded.data());
    std::size_t keep = bytes - group * 3 < 3 ? bytes - group * 3 : 3;
    std::memcpy(out + group * 3, decoded.data(), keep);
  }
  return {size, bytes};
}

const char* body_run_form_name(BodyRunForm form) {
  switch (form) {
    case BodyRunForm::Plain:
      return "plain";
    case BodyRunForm::Avx2:
      return "avx2";
    case BodyRunForm::Avx512Vbmi:
      return "avx512";
    case BodyRunForm::Neon:
      return "neon";
  }
  return "unknown";
}

bool body_run_form_runs_here(BodyRunForm form) {
  switch (form) {
    case BodyRunForm::Plain:
      return true;
    case BodyRunForm::Avx2:
#ifdef B64EXTRACT_AVX2_FORM
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case BodyRunForm::Avx512Vbmi:
#ifdef B64EXTRACT_AVX512_FORM
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
             __builtin_cpu_supports("bmi2");
#else
      return false;
#endif
    case BodyRunForm::Neon:
#ifdef B64EXTRACT_NEON_FORM
      return true;  // Advanced SIMD is part of every arm64 processor
#else
      return false;
#endif
  }
  return false;
}

BodyRun decode_body_run_with(BodyRunForm form, const unsigned char* in, std::size_t size,
                             std::size_t readable, unsigned char* out, std::size_t out_room) {
  switch (form) {
    case BodyRunForm::Plain:
      break;
    case BodyRunForm::Avx2:
#ifdef B64EXTRACT_AVX2_FORM
      return decode_run_avx2(in, size, readable, out, out_room);
#else
      break;
#endif
    case BodyRunForm::Avx512Vbmi:
#ifdef B64EXTRACT_AVX512_FORM
      return decode_run_avx512(in, size, readable, out, out_room);
#else
      break;
#endif
    case BodyRunForm::Neon:
#ifdef B64EXTRACT_NEON_FORM
      return decode_run_neon(in, size, readable, out, out_room);
#else
      break;
#endif
  }
  return decode_run_plain(in, size, readable, out, out_room);
}

// The build's choice: a form's name, or "auto" (the default) for the fastest here.
#ifndef B64EXTRACT_BODY_RUN_FORM
#define B64EXTRACT_BODY_RUN_FORM "auto"
#endif

// The last form of body_run_forms that runs here and, when the build names one, is
// that form; plain when the named form does not run here.
static BodyRunForm build_choice() {
  const bool automatic = std::strcmp(B64EXTRACT_BODY_RUN_FORM, "auto") == 0;
  BodyRunForm choice = BodyRunForm::Plain;
  for (BodyRunForm form : body_run_forms) {
    if (body_run_form_runs_here(form) &&
        (automatic || std::strcmp(B64EXTRACT_BODY_RUN_FORM, body_run_form_name(form)) == 0))
      choice = form;
  }
  return choice;
}

// The chosen form, asked of the processor once. A plain flag, not a guarded local
// static, keeps the C++ runtime (and the buffer it allocates at start-up) out of
// the program.
static bool form_chosen = false;
static BodyRunForm chosen_form = BodyRunForm::Plain;

BodyRunForm body_run_chosen_form() {
  if (!form_chosen) body_run_choose_form(build_choice());
  return chosen_form;
}

void body_run_choose_form(BodyRunForm form) {
  chosen_form = form;
  form_chosen = true;
}

BodyRun decode_body_run(const unsigned char* in, std::size_t size, std::size_t readable,
                        unsigned char* out, std::size_t out_room) {
  return decode_body_run_with(body_run_chosen_form(), in, size, readable, out, out_room);
}
