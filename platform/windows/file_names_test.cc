// The names Windows would not create as given, the UTF-16 form of a name, and
// the Mark of the Web that each file made gets where the file system has streams.
#include "platform/windows/file_names.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/binary_output.h"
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

TEST(ZoneIdentifierStreamName, FollowsTheNameWhenItFits) {
  wchar_t stream[32];
  ASSERT_TRUE(zone_identifier_stream_name(L"caf\u00E9.pdf", stream, 32));
  EXPECT_EQ(std::wstring(L"caf\u00E9.pdf:Zone.Identifier"), stream);
  // 25 units and the NUL: one fewer does not fit.
  EXPECT_TRUE(zone_identifier_stream_name(L"abcdefghi", stream, 26));
  EXPECT_FALSE(zone_identifier_stream_name(L"abcdefghi", stream, 25));
}

// The text that Windows's own downloads carry, which SmartScreen and Office's
// Protected View read: the section, the Internet zone, lines in CR LF.
TEST(ZoneIdentifierText, NamesTheInternetZone) {
  EXPECT_EQ(std::string("[ZoneTransfer]\r\nZoneId=3\r\n"), zone_identifier_text);
}

// A file made carries the mark where the file system has streams; where it has
// none (Wine, FAT) the file is made all the same, holds what was written and is
// the folder's only entry.
TEST(BinaryOutputCreateNew, MarksTheFileOrKeepsItUnmarked) {
  auto folder = std::filesystem::temp_directory_path() /
                ("zone_test_" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directory(folder);
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  BinaryOutput output;
  ASSERT_EQ(CreateResult::Created, binary_output_create_new(output, "made.exe"));
  EXPECT_EQ(2u, binary_output_write(output, "MZ", 2));
  EXPECT_TRUE(binary_output_close(output));
  std::ifstream stream("made.exe:Zone.Identifier", std::ios::binary);
  if (stream) {
    std::string mark{std::istreambuf_iterator<char>(stream), {}};
    EXPECT_EQ(std::string(zone_identifier_text), mark);
  }
  stream.close();
  std::ifstream file("made.exe", std::ios::binary);
  EXPECT_EQ("MZ", std::string(std::istreambuf_iterator<char>(file), {}));
  file.close();
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator("."), {}));
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
}

}  // namespace
