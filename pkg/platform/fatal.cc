#include "pkg/platform/fatal.h"

#include <execinfo.h>

#include <exception>
#include <new>

#include "pkg/platform/process.h"
#include "pkg/platform/stream_write.h"

namespace platform {

namespace {

constexpr int kMaxTraceFrames = 64;

void WriteFatalLine(std::initializer_list<std::string_view> parts, std::string_view end) {
  std::string_view pieces[kMaxStreamPieces];
  std::size_t count = 0;
  pieces[count++] = "fatal error: ";
  for (std::string_view part : parts) {
    if (count < kMaxStreamPieces - 1) pieces[count++] = part;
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

void DieFatally(std::initializer_list<std::string_view> parts) {
  WriteFatalLine(parts, "\n");
  Exit(kExitFatal);
}

void DieFatallyWithTrace(std::initializer_list<std::string_view> parts) {
  WriteFatalLine(parts, "\n\ntrace:\n");
  void* frames[kMaxTraceFrames];
  const int depth = backtrace(frames, kMaxTraceFrames);
  backtrace_symbols_fd(frames, depth, kStandardError);
  Exit(kExitFatal);
}

void EndEscapedExceptionsFatally() { std::set_terminate(DieOfEscapedException); }

}  // namespace platform
