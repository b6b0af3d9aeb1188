// Checks of what a unit states must always hold, made in debug and sanitizer
// builds (VEXMORA_CHECKS): a broken one names itself and aborts, so that the
// suites that run there catch it where it broke, not as a wrong file later.
// Release builds compile them away.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void InvariantBroken(const char* AWhat, const char* AFile, int ALine) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", AFile, ALine, AWhat);
  std::abort();
}

#ifdef VEXMORA_CHECKS
#define VEXMORA_CHECK(ACondition, AWhat)                                                           \
  ((ACondition) ? void(0) : InvariantBroken(AWhat, __FILE__, __LINE__))
#else
#define VEXMORA_CHECK(ACondition, AWhat) void(0)
#endif
