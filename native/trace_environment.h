// Names of the environment through which the journal's writers (the host and
// the stand-in outside libraries, in one process) tell each other about it.
#pragma once

namespace waymark {

// Set by a writer whose journal line could not be written (to the system's
// reason, the first failure kept), so that the host can say at the end of a
// run that its journal is incomplete. A run clears it before it starts.
inline constexpr char kTraceFailedVariable[] = "WAYMARK_TRACE_FAILED";

}  // namespace waymark
