#include "platform/windows/file_names.h"

#include <windows.h>

#include <cwchar>

bool wide_name(const char* name, wchar_t* wide, std::size_t capacity) {
  if (capacity > 0x7fffffff) capacity = 0x7fffffff;
  auto room = static_cast<int>(capacity);
  // -1: the whole text, its NUL included; 0 when it does not convert or fit.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, room) > 0) {
    return wide[0] != L'\0';
  }
  return MultiByteToWideChar(CP_ACP, 0, name, -1, wide, room) > 0 && wide[0] != L'\0';
}

// The letter c in upper case, for the ASCII letters.
static wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; }

bool is_device_name(const wchar_t* name) {
  // The base: up to the first dot, blanks at its end left out.
  std::size_t length = 0;
  while (name[length] != L'\0' && name[length] != L'.') ++length;
  while (length > 0 && name[length - 1] == L' ') --length;
  static constexpr const wchar_t* devices[] = {L"CON", L"PRN",    L"AUX",
                                               L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : devices) {
    std::size_t at = 0;
    while (at < length && device[at] != L'\0' && upper(name[at]) == device[at]) ++at;
    if (at == length && device[at] == L'\0') return true;
  }
  if (length != 4) return false;
  wchar_t first = upper(name[0]), second = upper(name[1]), third = upper(name[2]);
  bool com = first == L'C' && second == L'O' && third == L'M';
  bool lpt = first == L'L' && second == L'P' && third == L'T';
  wchar_t number = name[3];
  // U+00B9, U+00B2, U+00B3: superscript one, two and three.
  bool digit = (number >= L'0' && number <= L'9') || number == L'\u00B9' || number == L'\u00B2' ||
               number == L'\u00B3';
  return (com || lpt) && digit;
}

bool ends_in_dot_or_blank(const wchar_t* name) {
  std::size_t length = 0;
  while (name[length] != L'\0') ++length;
  return length > 0 && (name[length - 1] == L'.' || name[length - 1] == L' ');
}

bool zone_identifier_stream_name(const wchar_t* name, wchar_t* stream, std::size_t capacity) {
  static constexpr wchar_t suffix[] = L":Zone.Identifier";
  std::size_t length = std::wcslen(name);
  if (length + sizeof suffix / sizeof suffix[0] > capacity) return false;
  std::wmemcpy(stream, name, length);
  std::wmemcpy(stream + length, suffix, sizeof suffix / sizeof suffix[0]);  // with its NUL
  return true;
}
