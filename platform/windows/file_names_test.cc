// The names Windows would not create as given, and the UTF-16 form of a name and
// back.
#include "platform/windows/file_names.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/file_system.h"

namespace {

struct NameCase {
  const wchar_t* name;
  bool device;
};

const NameCase device_cases[] = {
    {L"CON", true},
    {L"con", true},
    {L"Prn", true},
    {L"aux", true},
    {L"NUL", true},
    {L"conin$", true},
    {L"CONOUT$", true},
    {L"nul.txt", true},
    {L"con .zip", true},
    {L"Aux  .tar.gz", true},
    {L"com1..x", true},
    {L"COM0", true},
    {L"lpt9.doc", true},
    {L"COM\u00B9", true},
    {L"lpt\u00B2.txt", true},
    {L"LPT\u00B3", true},
    {L"nul ", true},
    // Not devices: another name, a longer one, or other characters after it.
    {L"CONX", false},
    {L"co", false},
    {L"console.txt", false},
    {L"nul_.txt", false},
    {L"xnul", false},
    {L"COM10", false},
    {L"COM", false},
    {L"LPT\u00B4", false},
    {L"COMa", false},
    {L".nul", false},
    {L"conin", false},
    {L"CONOUT$$", false},
    {L"a.nul", false},
    {L"", false},
};

// The name in UTF-8, for a failure's message.
std::string utf8(const wchar_t* name) {
  char bytes[64];
  return WideCharToMultiByte(CP_UTF8, 0, name, -1, bytes, sizeof bytes, nullptr, nullptr) > 0
             ? bytes
             : "?";
}

TEST(IsDeviceName, FindsEveryDeviceNameInAnyCaseWithAnyExtension) {
  for (const NameCase& c : device_cases) {
    SCOPED_TRACE(utf8(c.name));
    EXPECT_EQ(c.device, is_device_name(c.name));
  }
}

TEST(EndsInDotOrBlank, FindsALastDotOrBlankOnly) {
  EXPECT_TRUE(ends_in_dot_or_blank(L"a."));
  EXPECT_TRUE(ends_in_dot_or_blank(L"a "));
  EXPECT_TRUE(ends_in_dot_or_blank(L".."));
  EXPECT_FALSE(ends_in_dot_or_blank(L".a"));
  EXPECT_FALSE(ends_in_dot_or_blank(L"a b"));
  EXPECT_FALSE(ends_in_dot_or_blank(L""));
}

// Valid UTF-8 becomes its UTF-16; other bytes are read in the ANSI code page,
// whatever that is here.
TEST(WideName, ReadsUtf8ElseTheAnsiCodePage) {
  wchar_t wide[16];
  ASSERT_TRUE(wide_name("caf\xC3\xA9.pdf", wide, 16));
  EXPECT_EQ(std::wstring(L"caf\u00E9.pdf"), wide);
  const char* latin1 = "caf\xE9.pdf";
  wchar_t ansi[16];
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, latin1, -1, ansi, 16), 0);
  ASSERT_TRUE(wide_name(latin1, wide, 16));
  EXPECT_EQ(std::wstring(ansi), wide);
  EXPECT_FALSE(wide_name("", wide, 16));
  EXPECT_FALSE(wide_name("longer than four", wide, 4));
}

// The console shows the name the file bears: valid UTF-8 as it is, other bytes
// as the letters of the ANSI code page that the file's name holds.
TEST(NameAsStored, GivesTheUtf8OfTheUtf16Name) {
  EXPECT_EQ(std::string("caf\xC3\xA9.pdf"), name_as_stored("caf\xC3\xA9.pdf"));
  wchar_t ansi[16];
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, "caf\xE9.pdf", -1, ansi, 16), 0);
  EXPECT_EQ(utf8(ansi), name_as_stored("caf\xE9.pdf"));
  EXPECT_NE(std::string("caf\xE9.pdf"), name_as_stored("caf\xE9.pdf"));
  EXPECT_EQ(std::string(""), name_as_stored(""));
}

}  // namespace
