// The challenge database tests mount downloadable-content archives built by
// the formats library's archive writer, which this library's test executable
// does not otherwise link; compiling it here makes it part of
// tarvo2_core_testing.
#include "lib/tarvo2-formats/testing/qar_writer.cpp"      // NOLINT(bugprone-suspicious-include)
#include "lib/tarvo2-formats/testing/vlorex_encoder.cpp"  // NOLINT(bugprone-suspicious-include)
