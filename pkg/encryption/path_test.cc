/*
 * Runs CleanPath and PathDirectory over tables of paths and compares the exact text they return.
 * None of the tests creates the files it names. A wrong row is reported with its input in
 * brackets, so that even an empty path shows, and the loop goes on to the next row.
 */
#include "pkg/encryption/path.h"

#include <gtest/gtest.h>

#include <string>

namespace encryption {
namespace {

struct PathCase {
  std::string path;
  std::string expected;
};

TEST(PathDirectoryTest, DropsTheFileNameAndCleansTheRest) {
  // A .. cancels the name before it, stays at the front of a relative path and vanishes at the
  // root: a/../../node.key gives .. as its directory.
  const PathCase cases[] = {
      {"node.key", "."},
      {"./node.key", "."},
      {"", "."},
      {"..", "."},
      {"/node.key", "/"},
      {"//node.key", "/"},
      {"/../node.key", "/"},
      {"keys/node.key", "keys"},
      {"keys/", "keys"},
      {"keys//sub///node.key", "keys/sub"},
      {"keys/./sub/node.key", "keys/sub"},
      {"keys/sub/../node.key", "keys"},
      {"a/../b/node.key", "b"},
      {"../node.key", ".."},
      {"a/../../node.key", ".."},
      {"../../x/node.key", "../../x"},
      {"/one/two/../../../x/node.key", "/x"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(PathDirectory(c.path), c.expected) << "path [" << c.path << "]";
  }
}

TEST(CleanPathTest, KeepsOnlyWhatNamesThePlace) {
  const PathCase cases[] = {
      {"", "."},
      {"/", "/"},
      {"///", "/"},
      {"./.", "."},
      {"a/b/", "a/b"},
      {"a/..", "."},
      {"/..", "/"},
      {"/a/../..", "/"},
      {"../..", "../.."},
      {"../a/..", ".."},
      {"a/../../b/../c", "../c"},
      {"...", "..."},
      {"a/..b/.c", "a/..b/.c"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(CleanPath(c.path), c.expected) << "path [" << c.path << "]";
  }
}

}  // namespace
}  // namespace encryption
