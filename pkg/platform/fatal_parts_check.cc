// Not built: a test compiles it to show that a fatal line of FATAL_PARTS parts through
// FATAL_END (DieFatally or DieFatallyWithTrace) compiles for six parts and fails for seven.
#include "pkg/platform/fatal.h"

[[noreturn]] void EndWithALongLine() {
#if FATAL_PARTS == 6
  platform::FATAL_END({"1", "2", "3", "4", "5", "6"});
#else
  platform::FATAL_END({"1", "2", "3", "4", "5", "6", "7"});
#endif
}
