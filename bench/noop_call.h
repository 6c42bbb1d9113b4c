// noop_call.h - the anchor of a dropped log call: a call that does nothing,
// with debugLog's arguments, made through a pointer that the compiler cannot
// see through, so that the call and its argument passing stay.
#ifndef NOX_BENCH_NOOP_CALL_H
#define NOX_BENCH_NOOP_CALL_H

namespace nox::bench {

typedef void (*LogCall)(int level, const char* source, int line, const char* format, ...);

// Points at a function of its own file that returns at once.
extern LogCall volatile noopLogCall;

}  // namespace nox::bench

#endif  // NOX_BENCH_NOOP_CALL_H
