// scoped_seam.h - sets one entry of the platform's seam table for the life of
// a scope and puts the old one back afterwards.
#ifndef NOX_TESTS_SCOPED_SEAM_H
#define NOX_TESTS_SCOPED_SEAM_H

#include "platform/seams.h"

namespace nox::testing {

// Usage: ScopedSeam seam(&platform::Seams::tickCount, &fakeTicks);
template <typename Fn>
class ScopedSeam {
 public:
  ScopedSeam(Fn platform::Seams::*entry, Fn replacement)
      : entry_(entry), saved_(platform::seams().*entry) {
    platform::seams().*entry_ = replacement;
  }
  ~ScopedSeam() { platform::seams().*entry_ = saved_; }
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;

 private:
  Fn platform::Seams::*entry_;
  Fn saved_;
};

}  // namespace nox::testing

#endif  // NOX_TESTS_SCOPED_SEAM_H
