/*
 * Checks the path functions, which work on the text alone, and the owners of file descriptors and
 * folder streams, which use real ones. Paths are plain bytes in which only "/" separates. The
 * descriptor tests follow one number through moves, release and closing, and ask the system
 * whether it is still open.
 */
#include "engine/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/FileHandles.h"

namespace corvela {
namespace {

// WithTrailingSlash keeps inner double slashes, while ParentFolder drops those before the last
// name: /a//b gives /a. An empty path stays empty and does not become the root.
TEST(Paths, FolderTextsAndJoining) {
  struct Case {
    std::string path, withSlash, last, parent;
  } cases[] = {
      {"/a/b", "/a/b/", "b", "/a"},
      {"/a/b/", "/a/b/", "b", "/a"},
      {"/a", "/a/", "a", "/"},
      {"/", "/", "", "/"},
      {"", "", "", ""},
      {"name", "name/", "name", ""},
      {"rel/x", "rel/x/", "x", "rel"},
      {"/a//b", "/a//b/", "b", "/a"},
      {"//a", "//a/", "a", "/"},
      // Bytes of any encoding pass through: 0x5C is the second byte of a CP932 character.
      {"/\x95\x5C/\x83\x5C", "/\x95\x5C/\x83\x5C/", "\x83\x5C", "/\x95\x5C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(WithTrailingSlash(c.path), c.withSlash);
    EXPECT_EQ(LastComponent(c.path), c.last);
    EXPECT_EQ(ParentFolder(c.path), c.parent);
  }
  EXPECT_EQ(JoinPath("/a", "b.txt"), "/a/b.txt");
  EXPECT_EQ(JoinPath("/a/", "b.txt"), "/a/b.txt");
  EXPECT_EQ(JoinPath("/", "b.txt"), "/b.txt");
  EXPECT_EQ(JoinPath("", "b.txt"), "b.txt");
  EXPECT_EQ(FolderOfFile("/a/b.txt"), "/a");
  EXPECT_EQ(FolderOfFile("/b.txt"), "/");
  // A bare file name lies in ".", whereas ParentFolder gives an empty text for it.
  EXPECT_EQ(FolderOfFile("b.txt"), ".");
}

// A ".." removes the name before it. In a/b/../../.. two of them use up b and a and the third is
// kept, which against /home/u gives /home. At the root there is nothing to remove, so /.. is /.
TEST(Paths, LexicalCleaningAndMakingAbsolute) {
  struct Case {
    std::string path, clean, absolute;  // absolute against /home/u
  } cases[] = {
      {".", "", "/home/u"},
      {"./", "", "/home/u"},
      {"..", "..", "/home"},
      {"../..", "../..", "/"},
      {"../../../x", "../../../x", "/x"},
      {"a/./b/", "a/b", "/home/u/a/b"},
      {"a//b///c", "a/b/c", "/home/u/a/b/c"},
      {"a/../b", "b", "/home/u/b"},
      {"a/b/../../..", "..", "/home"},
      {"/", "/", "/"},
      {"//", "/", "/"},
      {"/..", "/", "/"},
      {"/a/./b/../c/.", "/a/c", "/a/c"},
      {"/a/.../b", "/a/.../b", "/a/.../b"},  // "..." is an ordinary name
      {"/.hid/..x", "/.hid/..x", "/.hid/..x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LexicallyClean(c.path), c.clean);
    EXPECT_EQ(AbsoluteCleanPath(c.path, "/home/u"), c.absolute);
  }
  // The root already ends in a slash, and no second one may be added.
  EXPECT_EQ(AbsoluteCleanPath("x", "/"), "/x");
}

bool IsOpen(int fd) {
  // F_GETFD fails for a closed descriptor. The number can be given out again, so ask before
  // anything else is opened.
  return fcntl(fd, F_GETFD) != -1;
}

TEST(FileHandles, EachDescriptorIsClosedOnceWhateverPathItTakes) {
  int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd a(raw);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.Get(), raw);
    UniqueFd c;
    c = std::move(b);
    // Neither move may close the descriptor; that is left to c at the end of the block.
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));

  UniqueFd kept(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int released = kept.Release();
  EXPECT_TRUE(IsOpen(released));
  // After Release the owner no longer closes it, so the test has to.
  close(released);

  UniqueFd closing(open("/dev/null", O_RDONLY | O_CLOEXEC));
  // The number is kept, since it is needed after the owner has closed it.
  const int fd = closing.Get();
  EXPECT_EQ(closing.Close(), 0);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(closing.Close(), 0);  // nothing left to close

  // A folder stream takes the descriptor over; a descriptor that is no folder is closed at once.
  int folder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  {
    // With parentheses instead of braces this line would declare a function.
    DirStream dir{UniqueFd(folder)};
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir.Fd(), folder);
    std::set<std::string> names;
    while (const dirent* e = dir.Next()) names.insert(e->d_name);
    // Next gives null at the end and on failure alike; an error of 0 tells that the end was
    // reached.
    EXPECT_EQ(dir.Error(), 0);
    EXPECT_TRUE(names.count(".") == 1 && names.count("..") == 1);
  }
  EXPECT_FALSE(IsOpen(folder));
  int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
  DirStream notAFolder{UniqueFd(file)};
  EXPECT_FALSE(notAFolder);
  EXPECT_EQ(notAFolder.Error(), ENOTDIR);
  EXPECT_FALSE(IsOpen(file));

  DirStream missing = DirStream::Open("/no/such/folder/here");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.Error(), ENOENT);
}

}  // namespace
}  // namespace corvela
