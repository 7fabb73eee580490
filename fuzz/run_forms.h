// The form of the run decoder a whole-program fuzz input runs: pick 0 is the form
// the program chooses here, larger picks go round the other forms this machine
// runs, so that the seeds keep the program's own form and the fuzzer reaches all.
#pragma once

#include <cstddef>
#include <iterator>

#include "base64/body_run.h"

inline BodyRunForm fuzzed_form(unsigned pick) {
  static BodyRunForm forms[std::size(body_run_forms)];
  static std::size_t count = 0;
  if (count == 0) {
    forms[count++] = body_run_chosen_form();
    for (BodyRunForm form : body_run_forms) {
      if (body_run_form_runs_here(form) && form != forms[0]) forms[count++] = form;
    }
  }
  return forms[pick % count];
}
