// scratch_buffer.h - room for one converted text: on the stack when it is
// small, otherwise one heap block, so that an insertion of any length makes
// at most one heap allocation.
#ifndef NOX_CHARSET_SCRATCH_BUFFER_H
#define NOX_CHARSET_SCRATCH_BUFFER_H

#include <cstddef>
#include <memory>

namespace nox::charset {

template <typename Unit, std::size_t InlineUnits>
class ScratchBuffer {
 public:
  // The inline room is left unset: callers write before they read.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
  ScratchBuffer() {}
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  // Room for `units` units, valid until the next call or the end of the
  // buffer's life. Throws std::bad_alloc when the heap has none.
  // A heap block is kept for the next call that fits in it, and grows at
  // least twofold, so that pieces of a long text growing one by one cost
  // few allocations.
  Unit* reserve(std::size_t units) {
    if (units <= InlineUnits) {
      return inline_;
    }
    if (units > heapUnits_) {
      const std::size_t grown = heapUnits_ > units / 2 ? 2 * heapUnits_ : units;
      heap_.reset(new Unit[grown]);
      heapUnits_ = grown;
    }
    return heap_.get();
  }

 private:
  Unit inline_[InlineUnits];
  std::unique_ptr<Unit[]> heap_;
  std::size_t heapUnits_ = 0;
};

}  // namespace nox::charset

#endif  // NOX_CHARSET_SCRATCH_BUFFER_H
