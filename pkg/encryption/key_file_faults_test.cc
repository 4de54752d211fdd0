/*
 * Saves an identity in a child process while chosen system calls fail, stop short or are merely
 * counted, and compares the result with one line of text. Save ties the pieces together: Lay fills
 * a scratch directory, Aimed turns each Planted step into a Fault on a system call, the child runs
 * SaveIdentity and reports its error and the call counts, and Tree then describes what is left on
 * disk. The fixture makes the identity and its encoded record first, so the faults touch only the
 * save, and Content can recognise a whole or partial record in a file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "pkg/encryption/key_file.h"
#include "pkg/encryption/key_records.h"
#include "testing/child_process.h"
#include "testing/syscall_faults.h"
#include "testing/temp_dir.h"

namespace encryption {
namespace {

using testing_support::ArgumentIs;
using testing_support::ChildSetup;
using testing_support::Describe;
using testing_support::Exited;
using testing_support::Fault;
using testing_support::ReadFileBytes;
using testing_support::RunFunction;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// The steps of a save as the kernel sees them; glibc makes stat, lstat and fstat newfstatat.
enum class Call { kStat, kLinkStat, kMkdir, kOpen, kFileStatus, kChmod, kTruncate, kWrite, kClose };

// A fault on one step, aimed at the key file's descriptor once the child knows its number.
struct Planted {
  Call call;
  // Which matching call gets the fault, counted from 1; 0 stands for each of them, as in the case
  // where every write takes 7 bytes.
  int nth = 1;
  Fault::Kind kind = Fault::Kind::kFail;
  int error = 0;
  // The byte limit of a partial write, or the result that a kReturn fault hands back; a kFail
  // fault uses error instead.
  long value = 0;
};

Planted Fails(Call call, int error, int nth = 1) {
  return {call, nth, Fault::Kind::kFail, error, 0};
}
// The bytes that are let through really reach the file, so a later failure leaves a prefix of the
// record behind.
Planted WritesOnly(long bytes, int nth = 1) {
  return {Call::kWrite, nth, Fault::Kind::kPartialWrite, 0, bytes};
}
// The call reports 0 and no error, which WriteAll turns into platform::kNoProgress and the save
// reports as "unexpected EOF".
Planted TakesNothing(int nth = 1) { return {Call::kWrite, nth, Fault::Kind::kReturn, 0, 0}; }
// Only counts the calls: no save comes near INT_MAX of them.
Planted Counts(Call call) { return Fails(call, EIO, INT_MAX); }

Fault Aimed(const Planted& planted, int fd) {
  // Matches a system call by its number and one argument, whose index counts from 0: {3, 0} asks
  // for a fourth argument of 0.
  const auto on = [&](long system_call, ArgumentIs argument) {
    return Fault{system_call, argument, planted.nth, planted.kind, planted.error, planted.value};
  };
  const ArgumentIs descriptor{0, static_cast<std::uint32_t>(fd)};
  // stat passes flags 0, lstat AT_SYMLINK_NOFOLLOW, fstat the descriptor (and AT_EMPTY_PATH).
  switch (planted.call) {
    case Call::kStat:
      return on(SYS_newfstatat, {3, 0});
    case Call::kLinkStat:
      return on(SYS_newfstatat, {3, AT_SYMLINK_NOFOLLOW});
    case Call::kMkdir:  // its path is a pointer, and the save is its only caller here
      return {SYS_mkdir, std::nullopt, planted.nth, planted.kind, planted.error, planted.value};
    case Call::kOpen:
      // The flags must equal those the save opens the key file with. If those change, this has to
      // follow, or open faults match nothing and their counts read 0.
      return on(SYS_openat, {2, O_WRONLY | O_CREAT | O_CLOEXEC});
    case Call::kFileStatus:
      return on(SYS_newfstatat, descriptor);
    case Call::kChmod:
      return on(SYS_fchmod, descriptor);
    case Call::kTruncate:
      return on(SYS_ftruncate, descriptor);
    case Call::kWrite:
      return on(SYS_write, descriptor);
    case Call::kClose:
      return on(SYS_close, descriptor);
  }
  // Each enumerator returns from the switch, so this only serves a value outside the enumeration.
  return {};
}

// Lays out `entries` in `dir`, in order: "name/" a directory (0755), "name -> target" a symbolic
// link, "name:content" a file (0644).
void Lay(const TempDir& dir, const std::vector<std::string>& entries) {
  // A directory has to come before the entries inside it, and no entry may be empty, since back()
  // needs a character.
  for (const std::string& entry : entries) {
    // Tested first, so a link whose target ends in a slash would be taken for a directory.
    if (entry.back() == '/') {
      const std::string path = dir.Join(entry);
      EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << entry;
      // mkdir's mode loses the umask's bits; chmod makes it exactly 0755, which the expected trees
      // spell out.
      EXPECT_EQ(chmod(path.c_str(), 0755), 0) << entry;
    } else if (const std::size_t arrow = entry.find(" -> "); arrow != std::string::npos) {
      const std::string link = dir.Join(entry.substr(0, arrow));
      // The 4 skips " -> ". The target is stored as written and so resolves from the link's own
      // directory: "a/b -> ../real" leads to the "real" beside "a".
      EXPECT_EQ(symlink(entry.substr(arrow + 4).c_str(), link.c_str()), 0) << entry;
    } else {
      const std::size_t colon = entry.find(':');
      // Nothing after the colon gives an empty file, as "node.key:" does.
      WriteFileBytes(dir.Join(entry.substr(0, colon)), entry.substr(colon + 1));
    }
  }
}

std::string Octal(mode_t mode) {
  char text[8];
  // The mask drops the file type and leaves at most four octal digits, which fit the buffer with
  // their terminator.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

struct Case {
  const char* name;
  std::vector<std::string> before;  // see Lay
  // Their order is also the order of the counts in the outcome.
  std::vector<Planted> faults;
  // "RESULT | calls N.. | TREE": the save's error text or "ok", how many calls each fault
  // matched, and everything in the scratch directory afterwards.
  std::string outcome;
};

class KeyFileFaultTest : public ::testing::Test {
 protected:
  KeyFileFaultTest() {
    // Expectations are used here because a fatal googletest assertion cannot return from a
    // constructor.
    Result<IdentityInfo> made = GenerateIdentity();
    EXPECT_FALSE(made.error);
    identity_ = std::move(made.value);
    Result<SecretBytes> encoded = EncodePrivateKeyRecord(*identity_.PrivateKey);
    EXPECT_FALSE(encoded.error);
    // The length is passed explicitly because the record is binary and may hold zero bytes.
    record_.assign(reinterpret_cast<const char*>(encoded.value.data()), encoded.value.size());
    EXPECT_EQ(record_.size(), 68u);
  }

  void SetUp() override { SKIP_WITHOUT_FAULT_INJECTION(); }

  // Saves at `path` (relative to a fresh scratch directory laid out as `before`) in a child with
  // umask `mask` under `faults`; gives the outcome as Case::outcome spells it.
  std::string Save(const std::string& path, const std::vector<std::string>& before,
                   const std::vector<Planted>& faults, mode_t mask = 022) {
    TempDir dir;
    Lay(dir, before);
    ChildSetup setup;
    // Running inside the scratch directory lets the save use relative paths, so error texts read
    // "mkdir a" whatever the directory is called.
    setup.cwd = dir.path();
    const auto result = RunFunction(
        [&] {
          alarm(10);  // a call left waiting for its answer fails the case instead of hanging
          umask(mask);
          // open returns the lowest free descriptor, so this is the number the key file will get.
          // Nothing between here and the save may leave another descriptor open, or the faults
          // aimed at this number would miss the file.
          const int fd = testing_support::LowestFreeDescriptor();
          std::vector<Fault> aimed;
          for (const Planted& planted : faults) aimed.push_back(Aimed(planted, fd));
          // Planted last, so that the setup above runs without faults. The status 100 is not 0, so
          // Save then returns a description of the child in place of an outcome.
          if (!testing_support::InjectFaults(aimed)) return 100;
          const std::optional<Error> error = SaveIdentity(identity_, path);
          std::string report = error ? error->text : "ok";
          report += " | calls";
          for (std::size_t i = 0; i < faults.size(); ++i) {
            // Counts the calls that match the fault's step, not just those it changed, so two
            // faults on one step show the same number.
            report.append(" ").append(std::to_string(testing_support::MatchingCalls(i)));
          }
          return testing_support::WriteReport(report);
        },
        setup);
    // A child that was killed or could not set up gives text that equals no expected outcome, and
    // the failed comparison then shows what happened.
    if (!Exited(result, 0)) return Describe(result);
    return result.out + " | " + Tree(dir.path(), "");
  }

  // Every entry under `root`/`prefix`, sorted: "dir/ MODE", "file MODE CONTENT", "link -> TARGET".
  std::string Tree(const std::string& root, const std::string& prefix) const {
    // An unlistable directory shows as an entry of its own, which no outcome expects.
    const std::vector<std::string> names = testing_support::ListDirectory(root + "/" + prefix);
    std::string tree;
    for (const std::string& name : names) {
      const std::string relative = prefix + name;
      const std::string path = root + "/" + relative;
      struct stat status {};
      // lstat keeps a link a link, so the tree shows where it points and not what lies there.
      lstat(path.c_str(), &status);
      if (!tree.empty()) tree += ", ";
      if (S_ISDIR(status.st_mode)) {
        tree += relative + "/ " + Octal(status.st_mode);
        const std::string inner = Tree(root, relative + "/");
        // An empty directory's listing comes back as "nothing"; dropping it leaves just the
        // directory and its mode, as in "a/ 0700".
        if (inner != "nothing") tree += ", " + inner;
      } else if (S_ISLNK(status.st_mode)) {
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        // readlink does not terminate the text, so the string is cut by the returned length.
        tree += relative + " -> " + std::string(target, static_cast<std::size_t>(length));
      } else {
        tree += relative + " " + Octal(status.st_mode) + " " + Content(ReadFileBytes(path));
      }
    }
    return tree.empty() ? "nothing" : tree;
  }

  // "record", "record[:N]" for its first N bytes, "empty", or the bytes in quotes.
  std::string Content(const std::string& bytes) const {
    if (bytes == record_) return "record";
    // Comes before the prefix test, because no bytes at all are also a prefix of the record and
    // would read "record[:0]".
    if (bytes.empty()) return "empty";
    // Only a shorter file counts as a prefix; a longer one that starts with the record is shown as
    // quoted bytes.
    if (bytes.size() < record_.size() && record_.compare(0, bytes.size(), bytes) == 0) {
      return "record[:" + std::to_string(bytes.size()) + "]";
    }
    return "\"" + bytes + "\"";
  }

  IdentityInfo identity_;
  std::string record_;
};

// With nothing there, a/b and then a are looked at, and both are made: counts "2 2". An
// interrupted call is counted along with its repeat, so when both levels exist one EINTR makes 2
// stats and no mkdir.
TEST_F(KeyFileFaultTest, DirectoryStepsFailAsMkdirAndForgiveOnlyARealDirectory) {
  // The levels of a/b/node.key are looked at deepest first (a/b, then a) and made top down.
  const Case cases[] = {
      {"stat of a missing level fails: looked above it, made",
       {},
       {Fails(Call::kStat, EIO), Counts(Call::kMkdir)},
       "ok | calls 2 2 | a/ 0700, a/b/ 0700, a/b/node.key 0600 record"},
      {"stat of an existing level fails: its mkdir finds it there",
       {"a/"},
       {Fails(Call::kStat, EACCES, 2), Counts(Call::kMkdir), Counts(Call::kLinkStat)},
       "ok | calls 2 2 1 | a/ 0755, a/b/ 0700, a/b/node.key 0600 record"},
      {"every stat fails",
       {},
       {Fails(Call::kStat, EIO, 0), Counts(Call::kMkdir)},
       "ok | calls 2 2 | a/ 0700, a/b/ 0700, a/b/node.key 0600 record"},
      {"stat interrupted: repeated, so nothing is made",
       {"a/", "a/b/"},
       {Fails(Call::kStat, EINTR), Counts(Call::kMkdir)},
       "ok | calls 2 0 | a/ 0755, a/b/ 0755, a/b/node.key 0600 record"},
      {"first mkdir fails",
       {},
       {Fails(Call::kMkdir, EACCES), Counts(Call::kLinkStat)},
       "mkdir a: permission denied | calls 1 1 | nothing"},
      {"second mkdir fails, the first level stays",
       {},
       {Fails(Call::kMkdir, ENOSPC, 2)},
       "mkdir a/b: no space left on device | calls 2 | a/ 0700"},
      {"mkdir interrupted: repeated",
       {},
       {Fails(Call::kMkdir, EINTR), Counts(Call::kLinkStat)},
       "ok | calls 3 0 | a/ 0700, a/b/ 0700, a/b/node.key 0600 record"},
      {"mkdir loses a race to a directory",
       {"a/", "a/b/"},
       {Fails(Call::kStat, ENOENT), Counts(Call::kMkdir), Counts(Call::kLinkStat)},
       "ok | calls 2 1 1 | a/ 0755, a/b/ 0755, a/b/node.key 0600 record"},
      {"mkdir says it exists where nothing is",
       {},
       {Fails(Call::kMkdir, EEXIST), Counts(Call::kLinkStat)},
       "mkdir a: file exists | calls 1 1 | nothing"},
      {"mkdir loses a race to a file",
       {"a/", "a/b:x"},
       {Fails(Call::kStat, ENOENT)},
       "mkdir a/b: file exists | calls 2 | a/ 0755, a/b 0644 \"x\""},
      {"mkdir loses a race to a link to a directory, which lstat does not follow",
       {"a/", "real/", "a/b -> ../real"},
       {Fails(Call::kStat, ENOENT)},
       "mkdir a/b: file exists | calls 2 | a/ 0755, a/b -> ../real, real/ 0755"},
      {"lstat after a failed mkdir fails: mkdir's reason stands",
       {"a/", "a/b/"},
       {Fails(Call::kStat, ENOENT), Fails(Call::kLinkStat, EIO)},
       "mkdir a/b: file exists | calls 2 1 | a/ 0755, a/b/ 0755"},
      {"lstat after a failed mkdir interrupted: repeated",
       {"a/", "a/b/"},
       {Fails(Call::kStat, ENOENT), Fails(Call::kLinkStat, EINTR)},
       "ok | calls 2 2 | a/ 0755, a/b/ 0755, a/b/node.key 0600 record"},
  };
  // Losing a race is staged by hiding a level that exists. The first stat, of a/b, is told ENOENT
  // and the second finds a; the one mkdir, of a/b, then fails because the directory is there, and
  // one lstat accepts it: counts "2 1 1".
  for (const Case& c : cases)
    EXPECT_EQ(Save("a/b/node.key", c.before, c.faults), c.outcome) << c.name;
}

TEST_F(KeyFileFaultTest, StepsBeforeTheFirstByteLeaveAnExistingFilesContent) {
  // Laid out with mode 0644, so the mode left afterwards tells whether the save got as far as
  // fchmod, which sets 0600.
  const std::vector<std::string> old = {"node.key:old key"};
  const Case cases[] = {
      {"open fails",
       {},
       {Fails(Call::kOpen, EACCES)},
       "open node.key: permission denied | calls 1 | nothing"},
      {"open of an existing file fails",
       old,
       {Fails(Call::kOpen, EIO)},
       "open node.key: input/output error | calls 1 | node.key 0644 \"old key\""},
      {"open interrupted: repeated",
       {},
       {Fails(Call::kOpen, EINTR)},
       "ok | calls 2 | node.key 0600 record"},
      {"fstat fails after open made the file",
       {},
       {Fails(Call::kFileStatus, EIO), Counts(Call::kWrite), Counts(Call::kClose)},
       "chmod node.key: input/output error | calls 1 0 1 | node.key 0600 empty"},
      {"fstat of an existing file fails",
       old,
       {Fails(Call::kFileStatus, EIO), Counts(Call::kChmod), Counts(Call::kClose)},
       "chmod node.key: input/output error | calls 1 0 1 | node.key 0644 \"old key\""},
      {"fstat interrupted: repeated",
       old,
       {Fails(Call::kFileStatus, EINTR)},
       "ok | calls 2 | node.key 0600 record"},
      {"fchmod fails",
       old,
       {Fails(Call::kChmod, EPERM), Counts(Call::kTruncate), Counts(Call::kClose)},
       "chmod node.key: operation not permitted | calls 1 0 1 | node.key 0644 \"old key\""},
      {"fchmod interrupted: repeated",
       old,
       {Fails(Call::kChmod, EINTR)},
       "ok | calls 2 | node.key 0600 record"},
      {"ftruncate of a non-empty file fails after the mode is set",
       old,
       {Fails(Call::kTruncate, EIO), Counts(Call::kWrite), Counts(Call::kClose)},
       "truncate node.key: input/output error | calls 1 0 1 | node.key 0600 \"old key\""},
      {"ftruncate interrupted: repeated",
       old,
       {Fails(Call::kTruncate, EINTR)},
       "ok | calls 2 | node.key 0600 record"},
      {"an empty file is not truncated",
       {"node.key:"},
       {Fails(Call::kTruncate, EIO, 0)},
       "ok | calls 0 | node.key 0600 record"},
  };
  // A failing fstat is reported as "chmod" because it belongs to the mode step. In the empty-file
  // case the fault would hit any ftruncate, so "ok" with a count of 0 shows that none was made.
  for (const Case& c : cases) EXPECT_EQ(Save("node.key", c.before, c.faults), c.outcome) << c.name;
}

// The record has 68 bytes. At 7 bytes a call, nine writes move 63 and the tenth the last 5, hence
// 10 calls. With 30 bytes written and then an interruption, a third call moves the other 38.
TEST_F(KeyFileFaultTest, WritesGoOnUntilEveryByteIsInAndStopAtTheFirstFailure) {
  const Case cases[] = {
      {"write fails, the file is still closed",
       {},
       {Fails(Call::kWrite, EIO), Counts(Call::kClose)},
       "write node.key: input/output error | calls 1 1 | node.key 0600 empty"},
      {"write fails after a partial write, which stays",
       {},
       {WritesOnly(10), Fails(Call::kWrite, ENOSPC, 2), Counts(Call::kClose)},
       "write node.key: no space left on device | calls 2 2 1 | node.key 0600 record[:10]"},
      {"write takes no bytes",
       {},
       {TakesNothing(), Counts(Call::kClose)},
       "write node.key: unexpected EOF | calls 1 1 | node.key 0600 empty"},
      {"write takes no bytes after a partial write",
       {},
       {WritesOnly(20), TakesNothing(2)},
       "write node.key: unexpected EOF | calls 2 2 | node.key 0600 record[:20]"},
      {"write interrupted: repeated",
       {},
       {Fails(Call::kWrite, EINTR)},
       "ok | calls 2 | node.key 0600 record"},
      {"a partial write is continued", {}, {WritesOnly(5)}, "ok | calls 2 | node.key 0600 record"},
      {"every write takes 7 bytes", {}, {WritesOnly(7, 0)}, "ok | calls 10 | node.key 0600 record"},
      {"interrupted after a partial write: repeated from where it stopped",
       {},
       {WritesOnly(30), Fails(Call::kWrite, EINTR, 2)},
       "ok | calls 3 3 | node.key 0600 record"},
  };
  // Partial content is part of the expected outcome: the save does not remove a file whose write
  // failed.
  for (const Case& c : cases) EXPECT_EQ(Save("node.key", c.before, c.faults), c.outcome) << c.name;
}

// WriteKeyFile closes before it reports, and looks at the write's result ahead of the close's, so
// the earlier failure is the one returned. After a failed fchmod the result of the close is not
// used at all. The count of 1 shows that an interrupted close is not tried again.
TEST_F(KeyFileFaultTest, CloseIsMadeOnceAndItsFailureIsReported) {
  const Case cases[] = {
      {"close fails after a complete write",
       {},
       {Fails(Call::kClose, EIO)},
       "close node.key: input/output error | calls 1 | node.key 0600 record"},
      {"close interrupted: not repeated, as the descriptor is gone either way",
       {},
       {Fails(Call::kClose, EINTR)},
       "close node.key: interrupted system call | calls 1 | node.key 0600 record"},
      {"close fails after a failed write: the write's failure wins",
       {},
       {Fails(Call::kWrite, ENOSPC), Fails(Call::kClose, EIO)},
       "write node.key: no space left on device | calls 1 1 | node.key 0600 empty"},
      {"close fails after a failed fchmod: the fchmod's failure wins",
       {"node.key:old key"},
       {Fails(Call::kChmod, EPERM), Fails(Call::kClose, EIO)},
       "chmod node.key: operation not permitted | calls 1 1 | node.key 0644 \"old key\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Save("node.key", c.before, c.faults), c.outcome) << c.name;
}

TEST_F(KeyFileFaultTest, NewDirectoryTakesTheUmaskEvenWhenItLocksOutItsOwner) {
  // 0700 less 0277 leaves the owner read and search only: root still writes there, others not.
  const std::string outcome = Save("keys/node.key", {}, {Counts(Call::kMkdir)}, 0277);
  // The key file still ends with 0600 under this umask: open creates it with 0600 less 0277, which
  // is 0400, and fchmod, which the umask does not affect, then sets the full mode. The directory
  // gets no such step and stays at 0500.
  EXPECT_EQ(outcome, testing_support::IsRoot()
                         ? "ok | calls 1 | keys/ 0500, keys/node.key 0600 record"
                         : "open keys/node.key: permission denied | calls 1 | keys/ 0500");
}

}  // namespace
}  // namespace encryption
