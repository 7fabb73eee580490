/*
 * Commits both pages as one VirtualAlloc region, then makes the upper one PAGE_NOACCESS.
 */
#include "tests/guarded_page.h"

#include <windows.h>

GuardedPage map_guarded_page() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const std::size_t size = system.dwPageSize;
  void* mapped = VirtualAlloc(nullptr, 2 * size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (mapped == nullptr) return {};
  auto* pages = static_cast<unsigned char*>(mapped);
  // VirtualProtect fails without a place for the old protection, even one never read.
  DWORD previous;
  if (!VirtualProtect(pages + size, size, PAGE_NOACCESS, &previous)) {
    VirtualFree(mapped, 0, MEM_RELEASE);
    return {};
  }
  return {pages, size};
}

void unmap_guarded_page(GuardedPage& page) {
  // MEM_RELEASE takes size 0 with the region's base, and frees both pages.
  if (page.readable != nullptr) VirtualFree(page.readable, 0, MEM_RELEASE);
  page = {};
}
