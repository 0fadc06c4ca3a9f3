#include "support/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "support/write_behind.h"

namespace vx {
namespace {

// Gathered bytes are written once there are this many.
constexpr std::size_t kBlock = std::size_t{1} << 20;
// Blocks waiting for the writer at most: memory stays bounded.
constexpr std::size_t kMaxQueued = 2;

bool WriteAll(int fd, const char* data, std::size_t n, int& error_number);

// Writes the blocks of a scope on a thread of its own, in the order given:
// copying the bytes into the kernel takes as long as making them, and the
// two overlap.
class BlockWriter {
 public:
  BlockWriter() : thread_([this] { Run(); }) {}
  ~BlockWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Queues `block` for `fd` and leaves `block` empty, with room for more.
  // `file` numbers the opened file (a descriptor's number comes again);
  // `end` is the file's length once the block is written. With `close` the
  // writer closes `fd` after the block: the appender goes on meanwhile.
  void Write(int fd, std::string& block, std::uint64_t file, std::uint64_t end, bool close = false) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
    std::string next;
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
    queue_.push_back(Queued{fd, file, end, close, std::move(block)});
    block = std::move(next);
    block.clear();
    changed_.notify_all();
  }
  // Waits until every queued block is written.
  void Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }
  // The errno of the first write that failed since the last call; 0 when
  // none. Asked at every append: without a lock while there is none.
  int TakeError() {
    if (error_.load(std::memory_order_acquire) == 0) return 0;
    return error_.exchange(0, std::memory_order_acq_rel);
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      Queued next = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      std::string& block = next.block;
      int error_number = 0;
      bool ok = WriteAll(next.fd, block.data(), block.size(), error_number);
      if (ok && !pacer_.Wrote(next.fd, next.file, next.end - std::min<std::uint64_t>(next.end, block.size()),
                              next.end)) {
        ok = false;
        error_number = errno;
      }
      if (next.close) ::close(next.fd);
      lock.lock();
      if (!ok) {
        int none = 0;
        error_.compare_exchange_strong(none, error_number, std::memory_order_acq_rel);
      }
      block.clear();
      if (spare_.size() < kMaxQueued) spare_.push_back(std::move(block));
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  struct Queued {
    int fd;
    std::uint64_t file;
    std::uint64_t end;
    bool close;
    std::string block;
  };
  std::deque<Queued> queue_;
  // The writer thread's own: the pacing of what it wrote.
  WriteBehindSeries pacer_;
  std::vector<std::string> spare_;
  bool busy_ = false;
  bool stop_ = false;
  std::atomic<int> error_{0};
  std::thread thread_;  // last: it starts once the rest is made
};

struct Appender {
  int scopes = 0;
  std::string path;  // the file kept open inside a scope
  int fd = -1;
  std::uint64_t length = 0;  // on disk plus gathered
  std::string gathered;
  int deferred_error = 0;  // a failed block write, told to the next append
  std::uint64_t file_number = 0;  // of the file kept open, counted from 1
  std::unique_ptr<BlockWriter> writer;  // inside a scope
  std::vector<std::string> closing;      // handed to the writer to close, maybe not written yet
};

Appender& TheAppender() {
  static Appender appender;
  return appender;
}

bool WriteAll(int fd, const char* data, std::size_t n, int& error_number) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      error_number = errno;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool FileLength(int fd, std::uint64_t& length) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  length = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Hands the file's last bytes and its closing to the writer without waiting
// (a script save moves to the next file every few megabytes); a failure is
// told to a later append.
void CloseOpenFile(Appender& a) {
  if (a.fd < 0) return;
  a.writer->Write(a.fd, a.gathered, a.file_number, a.length, true);
  a.closing.push_back(std::move(a.path));
  a.fd = -1;
  a.path.clear();
  a.length = 0;
}

// Takes a failure the writer met into the error told to the next append.
void TakeWriterError(Appender& a) {
  if (const int failed = a.writer->TakeError(); failed != 0 && a.deferred_error == 0) a.deferred_error = failed;
}

std::int64_t Result(std::uint64_t length, bool ok, int error_number) {
  if (!ok && error_number == ENOSPC) return -1;
  return static_cast<std::int64_t>(length);
}

std::int64_t AppendAtOnce(const std::string& path, std::string_view header,
                          const std::function<void(std::string&)>& produce, int& error_number) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  std::uint64_t length = 0;
  if (!FileLength(fd, length)) {
    ::close(fd);
    return 0;
  }
  std::string bytes;
  if (length == 0) bytes.append(header);
  produce(bytes);
  const bool ok = WriteAll(fd, bytes.data(), bytes.size(), error_number);
  const bool known = FileLength(fd, length);
  ::close(fd);
  if (!known) return 0;
  return Result(length, ok, error_number);
}

}  // namespace

std::int64_t AppendBytes(const std::string& path, std::string_view header,
                         const std::function<void(std::string&)>& produce, int& error_number) {
  Appender& a = TheAppender();
  error_number = 0;
  if (a.deferred_error != 0) {
    error_number = a.deferred_error;
    a.deferred_error = 0;
    if (error_number == ENOSPC) return -1;
  }
  if (a.scopes == 0) return AppendAtOnce(path, header, produce, error_number);

  if (a.fd < 0 || a.path != path) {
    CloseOpenFile(a);
    // A file whose last bytes may still be queued is opened again only once
    // they are written: its length and header depend on them.
    if (std::find(a.closing.begin(), a.closing.end(), path) != a.closing.end() || a.closing.size() >= 8) {
      a.writer->Drain();
      a.closing.clear();
    }
    TakeWriterError(a);
    if (a.deferred_error != 0) {
      error_number = a.deferred_error;
      a.deferred_error = 0;
      if (error_number == ENOSPC) return -1;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    if (!FileLength(fd, a.length)) {
      ::close(fd);
      return 0;
    }
    a.fd = fd;
    a.path = path;
    ++a.file_number;
  }
  // A block that failed in the background is told now, with the length
  // the disk holds.
  if (const int failed = a.writer->TakeError(); failed != 0) {
    a.writer->Write(a.fd, a.gathered, a.file_number, a.length);
    a.writer->Drain();
    a.writer->TakeError();
    if (!FileLength(a.fd, a.length)) a.length = 0;
    error_number = failed;
    return Result(a.length, false, failed);
  }
  const std::size_t before = a.gathered.size();
  if (a.length == 0) a.gathered.append(header);
  produce(a.gathered);
  a.length += a.gathered.size() - before;
  if (a.gathered.size() >= kBlock) a.writer->Write(a.fd, a.gathered, a.file_number, a.length);
  return static_cast<std::int64_t>(a.length);
}

BufferedAppends::BufferedAppends() {
  Appender& a = TheAppender();
  if (a.scopes++ == 0) a.writer = std::make_unique<BlockWriter>();
}

BufferedAppends::~BufferedAppends() {
  Appender& a = TheAppender();
  if (--a.scopes == 0) {
    CloseOpenFile(a);
    a.writer->Drain();
    a.closing.clear();
    TakeWriterError(a);
    a.writer.reset();
  }
}

}  // namespace vx
