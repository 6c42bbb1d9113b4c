// log_gate.h - the log client's own view of its gate (allowLogSend in
// logcl_Command.h is the gate's question; this is its answer from a
// delivery).
#ifndef NOX_LOG_LOG_GATE_H
#define NOX_LOG_LOG_GATE_H

namespace nox {

// Records the outcome of one delivery: a success keeps the gate open; a
// failure closes it and remembers the tick count of the failure.
void noteLogDelivery(bool delivered);

}  // namespace nox

#endif  // NOX_LOG_LOG_GATE_H
