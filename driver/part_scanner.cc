#include "driver/part_scanner.h"

#include <array>
#include <cstring>
#include <string_view>

#include "driver/output.h"
#include "driver/shared_state.h"

// Lower-cases the letters A to Z of a NUL-terminated text in place; every other
// byte, those above 127 included, is left alone, whatever the locale.
static void lowercase_ascii_in_place(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
  }
}

// A quoted name is cut at its closing quote, and at a blank, like an unquoted one.
static constexpr const char* name_delimiters = " \t\"";
static constexpr std::string_view name_parameter = "name=";
static constexpr const char* fallback_name = "noname";

// Types whose parts are never attachments, tested in this order.
static constexpr std::array<const char*, 4> excluded_types = {"multipart", "mixed", "text",
                                                              "plain"};

bool is_header_line(const char* token) {
  return *token != '\0' && std::strchr(token, ':') != nullptr &&
         std::strstr(token, "Content-Description:") == nullptr;
}

const char* excluded_type_word(const char* type) {
  for (const char* word : excluded_types) {
    if (std::strstr(type, word) != nullptr) return word;
  }
  return nullptr;
}

// Takes the name from the parameter token, if it holds "name="; else the fallback.
// Restarts the tokenizer: no further tokens of the line are needed.
static const char* name_from_parameter(char* parameter) {
  if (parameter == nullptr) return fallback_name;
  char* found = std::strstr(parameter, name_parameter.data());
  if (found == nullptr) return fallback_name;
  const char* name = std::strtok(found + name_parameter.size(), name_delimiters);
  return name != nullptr ? name : fallback_name;
}

// Drops any directory part, so that the destination is always in the current directory.
static const char* last_component(const char* name) {
  const char* last = name;
  for (const char* at = name; *at != '\0'; ++at) {
    if (*at == '/' || *at == '\\' || *at == ':') last = at + 1;
  }
  return *last != '\0' ? last : fallback_name;
}

void handle_seeking_part(char* token) {
  if (*token == '\0' || std::strstr(token, "Content-Type:") == nullptr) return;
  char* type = std::strtok(nullptr, token_delimiters);
  if (type == nullptr) return;
  lowercase_ascii_in_place(type);
  if (excluded_type_word(type) != nullptr) return;
  open_destination(last_component(name_from_parameter(std::strtok(nullptr, token_delimiters))));
  scanner_state = SeekingEncoding;
}

void handle_seeking_encoding(char* token) {
  if (!is_header_line(token)) {
    scanner_state = SeekingPart;
    abandon_destination();
    return;
  }
  for (char* word = token; word != nullptr; word = std::strtok(nullptr, token_delimiters)) {
    lowercase_ascii_in_place(word);
    if (std::strstr(word, "base64") != nullptr) {
      scanner_state = SkippingHeaders;
      return;
    }
  }
}

void handle_skipping_headers(char* token) {
  if (is_header_line(token)) return;
  scanner_state = DecodingBody;
}
