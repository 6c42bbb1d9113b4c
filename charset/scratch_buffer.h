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
  // A heap block is kept for the next call that fits in it.
  Unit* reserve(std::size_t units) {
    if (units <= InlineUnits) {
      return inline_;
    }
    if (units > heapUnits_) {
      heap_.reset(new Unit[units]);
      heapUnits_ = units;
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
