#include "pkg/platform/fatal.h"

#include <execinfo.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>

#include "pkg/platform/process.h"
#include "pkg/platform/stream_write.h"

// The executable's first and past-the-last bytes in memory, placed by the linker.
extern "C" const char __ehdr_start[];
extern "C" const char _end[];

namespace platform {

namespace {

constexpr int kMaxTraceFrames = 64;

// One frame a line: an offset into the executable ("+0x1a2b"), which addr2line -e resolves
// whatever the load address, or the bare address of a frame outside it.
void WriteFrame(const void* frame) {
  const auto address = reinterpret_cast<std::uintptr_t>(frame);
  const auto base = reinterpret_cast<std::uintptr_t>(__ehdr_start);
  const bool inside = address >= base && address < reinterpret_cast<std::uintptr_t>(_end);
  std::uintptr_t value = inside ? address - base : address;
  char digits[2 * sizeof value];
  std::size_t count = 0;
  do {
    digits[sizeof digits - ++count] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  const std::string_view pieces[] = {
      inside ? "  +0x" : "  0x", {digits + sizeof digits - count, count}, "\n"};
  WriteToStream(kStandardError, pieces);
}

static_assert(kMaxFatalParts + 2 <= kMaxStreamPieces, "a fatal line is one stream write");

// The templates of fatal.h hold `parts` to kMaxFatalParts where the call is compiled.
void WriteFatalLine(std::span<const std::string_view> parts, std::string_view end) {
  std::string_view pieces[kMaxFatalParts + 2];
  std::size_t count = 0;
  pieces[count++] = "fatal error: ";
  for (std::string_view part : parts.first(std::min(parts.size(), kMaxFatalParts))) {
    pieces[count++] = part;
  }
  pieces[count++] = end;
  WriteToStream(kStandardError, {pieces, count});
}

[[noreturn]] void DieOfEscapedException() {
  if (std::current_exception() == nullptr) DieFatally({"terminate called without an exception"});
  try {
    throw;
  } catch (const std::bad_alloc&) {
    DieFatally({"out of memory"});
  } catch (const std::exception& exception) {
    DieFatally({exception.what()});
  } catch (...) {
    DieFatally({"unknown exception"});
  }
}

}  // namespace

namespace fatal_internal {

void EndWithLine(std::span<const std::string_view> parts) {
  WriteFatalLine(parts, "\n");
  Exit(kExitFatal);
}

void EndWithLineAndTrace(std::span<const std::string_view> parts) {
  WriteFatalLine(parts, "\n\ntrace:\n");
  void* frames[kMaxTraceFrames];
  const int depth = backtrace(frames, kMaxTraceFrames);
  for (int i = 0; i < depth; ++i) WriteFrame(frames[i]);
  Exit(kExitFatal);
}

}  // namespace fatal_internal

void EndEscapedExceptionsFatally() { std::set_terminate(DieOfEscapedException); }

}  // namespace platform
