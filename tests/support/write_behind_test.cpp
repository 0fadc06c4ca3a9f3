// Paced writes: the bytes of a file written through many steps arrive whole,
// and an output that cannot be paced (a pipe) is written as before.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/write_behind.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

TEST(WriteBehindTest, PacedFilesKeepEveryByteAndPipesAreLeftAlone) {
  const testing::ScopedTempDir dir("writebehind");
  const std::string path = (dir.path() / "out.bin").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Begins after bytes already in the file, as an append does.
  std::string expected = "header";
  ASSERT_TRUE(WriteAll(fd, expected));
  WriteBehind pacer(fd, expected.size());
  for (int step = 0; step < 40; ++step) {
    const std::string chunk(std::size_t{1} << 20, static_cast<char>('a' + step % 26));
    ASSERT_TRUE(WriteAll(fd, chunk));
    expected += chunk;
    EXPECT_TRUE(pacer.Wrote(expected.size())) << step;
  }
  ASSERT_EQ(::close(fd), 0);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  WriteBehind piped(pipe_fds[1]);
  EXPECT_TRUE(piped.Wrote(std::uint64_t{64} << 20));
  EXPECT_TRUE(piped.Wrote(std::uint64_t{128} << 20));
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// Numbered scripts of a few megabytes, each closed by its writer as soon as
// the next begins: the steps span the files and each keeps every byte.
TEST(WriteBehindTest, ARunOfSmallFilesIsPacedAcrossThemWhole) {
  const testing::ScopedTempDir dir("writebehindseries");
  WriteBehindSeries pacer;
  std::vector<std::string> expected;
  for (std::uint64_t file = 1; file <= 12; ++file) {
    const std::string path = (dir.path() / ("Data" + std::to_string(file) + ".sql")).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string bytes;
    for (int block = 0; block < 3; ++block) {
      const std::string chunk(std::size_t{1} << 20, static_cast<char>('a' + (file + block) % 26));
      ASSERT_TRUE(WriteAll(fd, chunk));
      EXPECT_TRUE(pacer.Wrote(fd, file, bytes.size(), bytes.size() + chunk.size())) << file;
      bytes += chunk;
    }
    ASSERT_EQ(::close(fd), 0);  // the pacer holds a descriptor of its own
    expected.push_back(std::move(bytes));
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::ifstream in(dir.path() / ("Data" + std::to_string(i + 1) + ".sql"), std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == expected[i]) << i;
  }
}

}  // namespace
}  // namespace vx
