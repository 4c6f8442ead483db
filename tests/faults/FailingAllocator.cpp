// The global allocation functions of the fault tests' executable, and so of
// the module's code linked into it: each can be made to fail on demand (see
// AllocationFailure.h), as an exhausted heap would fail it. Every form is
// replaced, so that no block is freed by a function other than the one that
// matches its allocation.
#include <cstdlib>
#include <new>

#include "AllocationFailure.h"

namespace {

void* Allocate(std::size_t size) noexcept {
  if (zr::test::TakeAllocationFailure()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
