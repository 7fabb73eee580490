// A page of memory right before one that may not be read, for tests that a
// routine reads nothing past the end of its input: a read there faults in any
// build, in assembly too, where the address sanitizer does not look. Each system
// makes it in its own file under tests/posix/ or tests/windows/.
#pragma once

#include <cstddef>

struct GuardedPage {
  unsigned char* readable = nullptr;  // size bytes, readable and writable
  std::size_t size = 0;
};

// Maps the two pages; readable stays nullptr when the system refuses.
GuardedPage map_guarded_page();

// Unmaps what map_guarded_page mapped.
void unmap_guarded_page(GuardedPage& page);
