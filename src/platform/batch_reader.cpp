#include "platform/batch_reader.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#ifdef KARTELLO_HAVE_LIBURING
#include <liburing.h>
#endif

namespace kartello {

namespace {

class CallsReader final : public BatchReader {
 public:
  explicit CallsReader(const HostDirectory& dir) : dir_(dir) {}
  ReadEngine engine() const override { return ReadEngine::Calls; }
  void read(const std::vector<std::string>& names, std::size_t max_bytes,
            std::vector<FileRead>& out) override {
    out.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      out[i].found = dir_.read_plain(names[i], max_bytes, out[i].bytes);
    }
  }

 private:
  const HostDirectory& dir_;
};

#ifdef KARTELLO_HAVE_LIBURING

// Bytes read of each file by the ring; a page file is far smaller. A file
// that fills them is read again by the calls, which read it whole.
constexpr std::size_t kRingBytes = 2048;

// Every file takes three requests: open into a slot of the ring's own file
// table, read, close.
constexpr unsigned kRingEntries = 4 * BatchReader::kMostFiles;

enum Step : unsigned { kOpen = 0, kRead = 1, kClose = 2 };

class RingReader final : public BatchReader {
 public:
  // Sets up the ring; false (and nothing held) when the kernel refuses it.
  bool start() {
    io_uring_params params{};
    // One thread submits and reaps, and completions are run when it waits:
    // no interrupts of the reader between its batches.
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    if (io_uring_queue_init_params(kRingEntries, &ring_, &params) < 0) {
      params = {};
      if (io_uring_queue_init_params(kRingEntries, &ring_, &params) < 0) return false;
    }
    if (io_uring_register_files_sparse(&ring_, kMostFiles) < 0) {
      io_uring_queue_exit(&ring_);
      return false;
    }
    started_ = true;
    buffer_.resize(kMostFiles * kRingBytes);
    return true;
  }

  explicit RingReader(const HostDirectory& dir) : dir_(dir), calls_(dir) {}
  ~RingReader() override {
    if (started_) io_uring_queue_exit(&ring_);
  }
  RingReader(const RingReader&) = delete;
  RingReader& operator=(const RingReader&) = delete;

  ReadEngine engine() const override { return ReadEngine::Ring; }

  void read(const std::vector<std::string>& names, std::size_t max_bytes,
            std::vector<FileRead>& out) override {
    if (broken_) return calls_.read(names, max_bytes, out);
    const std::size_t count = std::min(names.size(), kMostFiles);
    out.resize(names.size());
    opened_.assign(count, false);
    got_.assign(count, -1);
    // More than the limit is read when it fits, so that a file over it is
    // seen to be.
    const std::size_t want = std::min(kRingBytes, max_bytes + 1);
    unsigned queued = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!HostDirectory::is_plain_name(names[i]) || dir_.descriptor() < 0) continue;
      const auto slot = static_cast<unsigned>(i);
      io_uring_sqe* open = io_uring_get_sqe(&ring_);
      // No link is followed and nothing waits, as the calls open it.
      io_uring_prep_openat_direct(open, dir_.descriptor(), names[i].c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, slot);
      open->flags |= IOSQE_IO_LINK;
      io_uring_sqe_set_data64(open, i * 4 + kOpen);
      io_uring_sqe* read = io_uring_get_sqe(&ring_);
      io_uring_prep_read(read, static_cast<int>(slot), buffer_.data() + i * kRingBytes,
                         static_cast<unsigned>(want), 0);
      // A hard link: the close follows a short or failed read too.
      read->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
      io_uring_sqe_set_data64(read, i * 4 + kRead);
      io_uring_sqe* close = io_uring_get_sqe(&ring_);
      io_uring_prep_close_direct(close, slot);
      io_uring_sqe_set_data64(close, i * 4 + kClose);
      queued += 3;
    }
    if (queued > 0 && !reap(queued)) {
      // The ring failed as a whole: this batch and every later one are read
      // by the calls.
      broken_ = true;
      return calls_.read(names, max_bytes, out);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      FileRead& file = out[i];
      const bool whole = i < count && opened_[i] && got_[i] > 0 &&
                         static_cast<std::size_t>(got_[i]) < want &&
                         static_cast<std::size_t>(got_[i]) <= max_bytes;
      if (whole) {
        // A regular file read to its end. An empty one, a FIFO, a
        // directory, a missing name (which may exist in another spelling)
        // and anything else are looked at by the calls, which tell them
        // apart exactly.
        file.found = HostDirectory::Found::Read;
        file.bytes.assign(buffer_.data() + i * kRingBytes, static_cast<std::size_t>(got_[i]));
      } else {
        file.found = dir_.read_plain(names[i], max_bytes, file.bytes);
      }
    }
  }

 private:
  // Submits the queued requests and takes their `expected` completions.
  bool reap(unsigned expected) {
    if (io_uring_submit_and_wait(&ring_, expected) < 0) return drain(expected);
    unsigned seen = 0;
    while (seen < expected) {
      io_uring_cqe* cqe = nullptr;
      const int waited = io_uring_wait_cqe(&ring_, &cqe);
      if (waited == -EINTR) continue;
      if (waited < 0) return false;
      note(*cqe);
      io_uring_cqe_seen(&ring_, cqe);
      ++seen;
    }
    return true;
  }

  // After a failed submit: takes what completes, so that the ring is empty.
  bool drain(unsigned expected) {
    for (unsigned seen = 0; seen < expected; ++seen) {
      io_uring_cqe* cqe = nullptr;
      __kernel_timespec none{};
      if (io_uring_wait_cqe_timeout(&ring_, &cqe, &none) < 0) break;
      io_uring_cqe_seen(&ring_, cqe);
    }
    return false;
  }

  void note(const io_uring_cqe& cqe) {
    const std::uint64_t data = io_uring_cqe_get_data64(&cqe);
    const std::size_t i = data / 4;
    if (i >= got_.size()) return;
    switch (data % 4) {
      case kOpen:
        opened_[i] = cqe.res >= 0;
        break;
      case kRead:
        got_[i] = cqe.res;
        break;
      default:
        break;
    }
  }

  const HostDirectory& dir_;
  CallsReader calls_;
  io_uring ring_{};
  bool started_ = false;
  bool broken_ = false;
  std::vector<char> buffer_;
  std::vector<bool> opened_;
  std::vector<int> got_;
};

#endif

}  // namespace

std::unique_ptr<BatchReader> BatchReader::create(const HostDirectory& dir, ReadEngine engine) {
#ifdef KARTELLO_HAVE_LIBURING
  if (engine != ReadEngine::Calls && ring_available()) {
    auto ring = std::make_unique<RingReader>(dir);
    if (ring->start()) return ring;
  }
#else
  (void)engine;
#endif
  return std::make_unique<CallsReader>(dir);
}

bool ring_available() {
#ifdef KARTELLO_HAVE_LIBURING
  // ENOSYS on an old kernel, EPERM where a container or a sysctl forbids it.
  static const bool available = [] {
    io_uring ring{};
    if (io_uring_queue_init(8, &ring, 0) < 0) return false;
    const bool sparse = io_uring_register_files_sparse(&ring, 1) >= 0;
    io_uring_queue_exit(&ring);
    return sparse;
  }();
  return available;
#else
  return false;
#endif
}

}  // namespace kartello
