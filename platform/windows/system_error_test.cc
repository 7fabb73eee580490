// The translation of Windows errors into errno, whose description a message shows.
#include "platform/windows/system_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/descriptors.h"

namespace {

struct ErrorCase {
  DWORD error;
  int errno_value;
};

// A code of each group, every pipe code, and codes with no closer value.
const ErrorCase error_cases[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
    {ERROR_PIPE_NOT_CONNECTED, EPIPE},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_CRC, EIO},
    {0xFFFFFFFF, EIO},
};

TEST(SetErrnoFromLastError, TranslatesEachGroupOfCodes) {
  for (const ErrorCase& c : error_cases) {
    SCOPED_TRACE("error " + std::to_string(c.error));
    SetLastError(c.error);
    set_errno_from_last_error();
    EXPECT_EQ(c.errno_value, errno);
  }
}

// The C runtime's own translation calls a pipe closed by its reader an invalid
// argument; this one, as POSIX does, a broken pipe.
TEST(SetErrnoFromLastError, CallsAClosedPipeBroken) {
  SetLastError(ERROR_NO_DATA);
  set_errno_from_last_error();
  EXPECT_STREQ("Broken pipe", std::strerror(errno));
}

// A closed standard input gets NUL opened for writing: reading it fails as
// reading a closed descriptor does, and a read-only one refuses writes alike.
TEST(ReadDescriptor, CallsAHandleOpenTheOtherWayABadDescriptor) {
  unsigned char byte = 'A';
  int write_only = _open("NUL", _O_WRONLY | _O_BINARY);
  ASSERT_GE(write_only, 0);
  EXPECT_EQ(-1, read_descriptor(write_only, &byte, 1));
  EXPECT_EQ(EBADF, errno);
  close_descriptor(write_only);
  int read_only = _open("NUL", _O_RDONLY | _O_BINARY);
  ASSERT_GE(read_only, 0);
  EXPECT_EQ(-1, write_descriptor(read_only, &byte, 1));
  EXPECT_EQ(EBADF, errno);
  close_descriptor(read_only);
}

}  // namespace
