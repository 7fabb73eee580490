// Run decoding: the choice of form, made once, and the calls into it. Each form
// lives in its own file (body_run_plain.cc, body_run_avx2.cc, ...) and describes
// itself by a descriptor; this file holds the one table of them.
#include "base64/body_run.h"

#include <cstring>

#include "base64/body_run_forms.h"

// Each form's descriptor, defined in its file.
#define BODY_RUN_FORM(form, name, ...) extern const BodyRunFormDescriptor body_run_##name##_form;
#include "base64/body_run_form_list.def"
#undef BODY_RUN_FORM

// The forms in the order of body_run_forms, from the same list.
struct FormRow {
  BodyRunForm form;
  const BodyRunFormDescriptor& descriptor;
};
static constexpr FormRow form_table[] = {
#define BODY_RUN_FORM(form, name, ...) {BodyRunForm::form, body_run_##name##_form},
#include "base64/body_run_form_list.def"
#undef BODY_RUN_FORM
};

static const BodyRunFormDescriptor& descriptor_of(BodyRunForm form) {
  return form_table[static_cast<std::size_t>(form)].descriptor;
}

const char* body_run_form_name(BodyRunForm form) { return descriptor_of(form).name; }

bool body_run_form_runs_here(BodyRunForm form) { return descriptor_of(form).runs_here(); }

// The entry of form, or the plain form's where the build lacks it.
static BodyRunEntry entry_of(BodyRunForm form) {
  BodyRunEntry entry = descriptor_of(form).entry;
  return entry != nullptr ? entry : body_run_plain_form.entry;
}

BodyRun decode_body_run_with(BodyRunForm form, const unsigned char* in, std::size_t size,
                             std::size_t readable, unsigned char* out, std::size_t out_room) {
  return entry_of(form)(in, size, readable, out, out_room);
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
  for (const FormRow& row : form_table) {
    if (row.descriptor.runs_here() &&
        (automatic || std::strcmp(B64EXTRACT_BODY_RUN_FORM, row.descriptor.name) == 0))
      choice = row.form;
  }
  return choice;
}

// The chosen form and its entry, asked of the processor once: an indirect call per
// run costs nothing measurable beside its lines. A plain pointer, not a guarded
// local static, keeps the C++ runtime (and the buffer it allocates at start-up) out
// of the program.
static BodyRunForm chosen_form = BodyRunForm::Plain;
static BodyRunEntry chosen_entry = nullptr;  // null until chosen

BodyRunForm body_run_chosen_form() {
  if (chosen_entry == nullptr) body_run_choose_form(build_choice());
  return chosen_form;
}

void body_run_choose_form(BodyRunForm form) {
  chosen_form = form;
  chosen_entry = entry_of(form);
}

BodyRun decode_body_run(const unsigned char* in, std::size_t size, std::size_t readable,
                        unsigned char* out, std::size_t out_room) {
  if (chosen_entry == nullptr) body_run_choose_form(build_choice());
  return chosen_entry(in, size, readable, out, out_room);
}
