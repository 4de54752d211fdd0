/*
 * Turns an error number into text by indexing a constant table by position, and builds "errno"
 * plus the digits by hand for numbers the table cannot serve. The function that returns a view
 * makes the whole choice; the one that returns a string calls it with a local buffer and copies
 * the result. Nothing mutable is shared, so calls on several threads do not disturb each other
 * while each brings its own buffer. The texts are fixed here, so they do not change with the
 * locale.
 */
#include "pkg/platform/system_error_text.h"

#include <iterator>

namespace platform {

namespace {

// Indexed by the Linux error number; an empty entry has no text of its own.
constexpr const char* kErrorTexts[] = {
    "",                                                   // 0
    "operation not permitted",                            // EPERM
    "no such file or directory",                          // ENOENT
    "no such process",                                    // ESRCH
    "interrupted system call",                            // EINTR
    "input/output error",                                 // EIO
    "no such device or address",                          // ENXIO
    "argument list too long",                             // E2BIG
    "exec format error",                                  // ENOEXEC
    "bad file descriptor",                                // EBADF
    "no child processes",                                 // ECHILD
    "resource temporarily unavailable",                   // EAGAIN
    "cannot allocate memory",                             // ENOMEM
    "permission denied",                                  // EACCES
    "bad address",                                        // EFAULT
    "block device required",                              // ENOTBLK
    "device or resource busy",                            // EBUSY
    "file exists",                                        // EEXIST
    "invalid cross-device link",                          // EXDEV
    "no such device",                                     // ENODEV
    "not a directory",                                    // ENOTDIR
    "is a directory",                                     // EISDIR
    "invalid argument",                                   // EINVAL
    "too many open files in system",                      // ENFILE
    "too many open files",                                // EMFILE
    "inappropriate ioctl for device",                     // ENOTTY
    "text file busy",                                     // ETXTBSY
    "file too large",                                     // EFBIG
    "no space left on device",                            // ENOSPC
    "illegal seek",                                       // ESPIPE
    "read-only file system",                              // EROFS
    "too many links",                                     // EMLINK
    "broken pipe",                                        // EPIPE
    "numerical argument out of domain",                   // EDOM
    "numerical result out of range",                      // ERANGE
    "resource deadlock avoided",                          // EDEADLK
    "file name too long",                                 // ENAMETOOLONG
    "no locks available",                                 // ENOLCK
    "function not implemented",                           // ENOSYS
    "directory not empty",                                // ENOTEMPTY
    "too many levels of symbolic links",                  // ELOOP
    "",                                                   // 41, unused
    "no message of desired type",                         // ENOMSG
    "identifier removed",                                 // EIDRM
    "channel number out of range",                        // ECHRNG
    "level 2 not synchronized",                           // EL2NSYNC
    "level 3 halted",                                     // EL3HLT
    "level 3 reset",                                      // EL3RST
    "link number out of range",                           // ELNRNG
    "protocol driver not attached",                       // EUNATCH
    "no CSI structure available",                         // ENOCSI
    "level 2 halted",                                     // EL2HLT
    "invalid exchange",                                   // EBADE
    "invalid request descriptor",                         // EBADR
    "exchange full",                                      // EXFULL
    "no anode",                                           // ENOANO
    "invalid request code",                               // EBADRQC
    "invalid slot",                                       // EBADSLT
    "",                                                   // 58, unused
    "bad font file format",                               // EBFONT
    "device not a stream",                                // ENOSTR
    "no data available",                                  // ENODATA
    "timer expired",                                      // ETIME
    "out of streams resources",                           // ENOSR
    "machine is not on the network",                      // ENONET
    "package not installed",                              // ENOPKG
    "object is remote",                                   // EREMOTE
    "link has been severed",                              // ENOLINK
    "advertise error",                                    // EADV
    "srmount error",                                      // ESRMNT
    "communication error on send",                        // ECOMM
    "protocol error",                                     // EPROTO
    "multihop attempted",                                 // EMULTIHOP
    "RFS specific error",                                 // EDOTDOT
    "bad message",                                        // EBADMSG
    "value too large for defined data type",              // EOVERFLOW
    "name not unique on network",                         // ENOTUNIQ
    "file descriptor in bad state",                       // EBADFD
    "remote address changed",                             // EREMCHG
    "can not access a needed shared library",             // ELIBACC
    "accessing a corrupted shared library",               // ELIBBAD
    ".lib section in a.out corrupted",                    // ELIBSCN
    "attempting to link in too many shared libraries",    // ELIBMAX
    "cannot exec a shared library directly",              // ELIBEXEC
    "invalid or incomplete multibyte or wide character",  // EILSEQ
    "interrupted system call should be restarted",        // ERESTART
    "streams pipe error",                                 // ESTRPIPE
    "too many users",                                     // EUSERS
    "socket operation on non-socket",                     // ENOTSOCK
    "destination address required",                       // EDESTADDRREQ
    "message too long",                                   // EMSGSIZE
    "protocol wrong type for socket",                     // EPROTOTYPE
    "protocol not available",                             // ENOPROTOOPT
    "protocol not supported",                             // EPROTONOSUPPORT
    "socket type not supported",                          // ESOCKTNOSUPPORT
    "operation not supported",                            // EOPNOTSUPP
    "protocol family not supported",                      // EPFNOSUPPORT
    "address family not supported by protocol",           // EAFNOSUPPORT
    "address already in use",                             // EADDRINUSE
    "cannot assign requested address",                    // EADDRNOTAVAIL
    "network is down",                                    // ENETDOWN
    "network is unreachable",                             // ENETUNREACH
    "network dropped connection on reset",                // ENETRESET
    "software caused connection abort",                   // ECONNABORTED
    "connection reset by peer",                           // ECONNRESET
    "no buffer space available",                          // ENOBUFS
    "transport endpoint is already connected",            // EISCONN
    "transport endpoint is not connected",                // ENOTCONN
    "cannot send after transport endpoint shutdown",      // ESHUTDOWN
    "too many references: cannot splice",                 // ETOOMANYREFS
    "connection timed out",                               // ETIMEDOUT
    "connection refused",                                 // ECONNREFUSED
    "host is down",                                       // EHOSTDOWN
    "no route to host",                                   // EHOSTUNREACH
    "operation already in progress",                      // EALREADY
    "operation now in progress",                          // EINPROGRESS
    "stale file handle",                                  // ESTALE
    "structure needs cleaning",                           // EUCLEAN
    "not a XENIX named type file",                        // ENOTNAM
    "no XENIX semaphores available",                      // ENAVAIL
    "is a named type file",                               // EISNAM
    "remote I/O error",                                   // EREMOTEIO
    "disk quota exceeded",                                // EDQUOT
    "no medium found",                                    // ENOMEDIUM
    "wrong medium type",                                  // EMEDIUMTYPE
    "operation canceled",                                 // ECANCELED
    "required key not available",                         // ENOKEY
    "key has expired",                                    // EKEYEXPIRED
    "key has been revoked",                               // EKEYREVOKED
    "key was rejected by service",                        // EKEYREJECTED
    "owner died",                                         // EOWNERDEAD
    "state not recoverable",                              // ENOTRECOVERABLE
    "operation not possible due to RF-kill",              // ERFKILL
};
// Indexes 0 to 132 make 133 entries, the last being ERFKILL. A string's position is its error
// number, and the names beside the strings are only comments, so a dropped or doubled line shifts
// each later text by one: without the entry for 41, ENOMSG (42) would read "identifier removed".
// This check catches a changed count at compile time, but not two swapped lines. A further text
// goes at the end, and the count here grows with it.
static_assert(std::size(kErrorTexts) == 133);

}  // namespace

// Tries the special value, then the table, then the digits. `spare` is written only in the last
// case, so callers must read the returned view and not the buffer. The buffer type has a fixed
// size, so an array of another size does not compile and no length check is needed here.
std::string_view SystemErrorTextView(int number, ErrnoTextBuffer& spare) {
  // kNoProgress is -1, which is no table index; without this test it would come out below as
  // "errno -1".
  if (number == kNoProgress) return "unexpected EOF";
  // The order of the tests matters: the sign and the bound are settled before the entry is read,
  // since && stops at the first false. Numbers fall through to the digits in three ways: -2 fails
  // the first test, 133 the second, and 41 the third because its entry is empty. The third test
  // reads the entry's first character, so an entry without a text must be "" and not a null
  // pointer.
  if (number >= 0 && static_cast<std::size_t>(number) < std::size(kErrorTexts) &&
      kErrorTexts[static_cast<std::size_t>(number)][0] != '\0') {
    // This view points at a string literal, so it stays valid for the whole run, even after
    // `spare` is gone.
    return kErrorTexts[static_cast<std::size_t>(number)];
  }
  // "errno " and the decimal digits, written by hand so that a fatal path allocates nothing.
  char digits[12];
  // A 32-bit int has at most 10 decimal digits, so the 12 places suffice; the sign is kept apart
  // and never stored here.
  std::size_t count = 0;
  // Negates in unsigned arithmetic, which wraps, because -INT_MIN does not fit in an int and would
  // overflow. For -2 the cast gives 4294967294, and 0 minus that wraps to 2; for INT_MIN the
  // result is 2147483648.
  unsigned int magnitude =
      number < 0 ? 0u - static_cast<unsigned int>(number) : static_cast<unsigned int>(number);
  // Takes the digits from the last to the first, so 4096 is stored as 6, 9, 0, 4. The condition
  // comes after the body so that 0 still yields the digit "0"; tested first, it would leave the
  // prefix with nothing behind it.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  constexpr std::string_view kPrefix = "errno ";
  // copy() returns the 6 characters it placed and adds no terminating null. The longest text,
  // "errno -2147483648", takes 6 + 1 + 10 = 17 of the 24 characters.
  std::size_t length = kPrefix.copy(spare.data(), kPrefix.size());
  // The sign has to go in before the digits, which the next loop appends from the back of
  // `digits`, turning 6, 9, 0, 4 into "4096" again.
  if (number < 0) spare[length++] = '-';
  while (count > 0) spare[length++] = digits[--count];
  // The length alone marks the end of the text, as no null follows it; data() of this view must
  // not be used as a C string.
  return {spare.data(), length};
}

// Copies the text into a string of its own before `spare` goes out of scope; a view of the local
// buffer would dangle for numbers spelled out as digits. The copy may allocate, so code that must
// not allocate calls the view form with its own buffer.
std::string SystemErrorText(int number) {
  ErrnoTextBuffer spare;
  return std::string(SystemErrorTextView(number, spare));
}

}  // namespace platform
