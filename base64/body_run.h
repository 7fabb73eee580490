// Decoding of a run of whole body lines straight from the input buffer into the
// output buffer: the fast path for the common line of an attachment, a line of
// alphabet characters and nothing else. The first line that is anything else is
// left to the line-by-line path. There is one form per instruction set; all give
// the same result. Tested by body_run_test.cc and body_run_fuzzer.cc.
#pragma once

#include <cstddef>

// The most alphabet characters a line of a run may hold before its line end.
inline constexpr std::size_t body_run_max_characters = 1021;

// Bytes past a line's decoded bytes that the stores may overwrite: a line is taken
// only when its bytes and this many more fit in what is left of out_room.
inline constexpr std::size_t body_run_out_scratch = 32;

struct BodyRun {
  std::size_t consumed;  // input bytes taken: whole lines, their line ends included
  std::size_t produced;  // bytes written at out
};

// Decodes, one after another, the whole lines at in[0, size) that hold 1 to
// body_run_max_characters base64 alphabet characters (A-Z a-z 0-9 + /, no "=")
// followed by "\n" or "\r\n". Each line is decoded on its own, as one token: 3 bytes
// per 4 characters, a last group of 2 or 3 characters gives 1 or 2 bytes, a lone
// last character nothing. Stops before the first line that is anything else: empty,
// holding any other byte (padding "=", "-", blank, tab, a CR not followed by LF,
// NUL, 26, bytes > 127), longer than body_run_max_characters, or not ended within
// size; and before a line whose bytes plus body_run_out_scratch would not fit in
// what is left of out_room. Reads only in[0, readable) (readable >= size: the
// caller's buffer may extend past size with stale bytes); writes only
// out[0, out_room), bytes past produced being scratch. Runs the chosen form.
BodyRun decode_body_run(const unsigned char* in, std::size_t size, std::size_t readable,
                        unsigned char* out, std::size_t out_room);

// The forms, one per instruction set, slowest first (base64/body_run_form_list.def):
// the choice takes the last that runs here. Plain runs everywhere; a vector form runs
// where the build has it and the processor has its instructions.
enum class BodyRunForm : unsigned char {
#define BODY_RUN_FORM(form, ...) form,
#include "base64/body_run_form_list.def"
#undef BODY_RUN_FORM
};
inline constexpr BodyRunForm body_run_forms[] = {
#define BODY_RUN_FORM(form, ...) BodyRunForm::form,
#include "base64/body_run_form_list.def"
#undef BODY_RUN_FORM
};

// The form's name, for tests, measurements and the build option that forces a form:
// "plain", "avx2", ..., as the list of forms names it.
const char* body_run_form_name(BodyRunForm form);

// Whether this build has the form and this processor can run it.
bool body_run_form_runs_here(BodyRunForm form);

// The form decode_body_run runs, chosen once: the one the build forces
// (B64EXTRACT_BODY_RUN_FORM) where it runs here, else plain; by default the last of
// body_run_forms that runs here.
BodyRunForm body_run_chosen_form();

// Makes decode_body_run run form, which must run here: for tests that take the whole
// program through each form.
void body_run_choose_form(BodyRunForm form);

// decode_body_run with the given form, which must run here: so that tests and
// measurements reach every form this machine has.
BodyRun decode_body_run_with(BodyRunForm form, const unsigned char* in, std::size_t size,
                             std::size_t readable, unsigned char* out, std::size_t out_room);
