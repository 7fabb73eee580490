/*
 * Gets both pages from one anonymous mmap, then takes all access from the upper one with mprotect.
 */
#include "tests/guarded_page.h"

#include <sys/mman.h>
#include <unistd.h>

GuardedPage map_guarded_page() {
  const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapped =
      mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return {};
  auto* pages = static_cast<unsigned char*>(mapped);
  if (mprotect(pages + size, size, PROT_NONE) != 0) {
    munmap(mapped, 2 * size);
    return {};
  }
  return {pages, size};
}

void unmap_guarded_page(GuardedPage& page) {
  // The size field counts the readable page only, so it is doubled to unmap the guard too.
  if (page.readable != nullptr) munmap(page.readable, 2 * page.size);
  page = {};
}
