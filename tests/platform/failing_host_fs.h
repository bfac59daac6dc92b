#pragma once
// A host file system for tests: the real one, except that the Nth call of a
// chosen operation (or the Nth call of any operation) fails with a chosen
// errno. A failing close still closes
// the descriptor and a failing write writes half of its bytes first, as the
// real calls can.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host_fs.h"

namespace kartello::testing {

enum class HostOp {
  OpenRead,
  ReadAt,
  // Creating a missing file empty, by a name or by naming an unnamed file.
  CreateEmpty,
  CreateTemp,
  WriteAll,
  KeepMode,
  Sync,
  CloseFd,
  RenamePath,
  SyncDir,
  UnlinkPath,
  ListDir,
  IsDir,
  Exists,
  EntryExists,
  Resolve,
  DirStamp,
  FreeBytes,
  kCount
};

class FailingHostFs final : public HostFs {
 public:
  // Makes call number `nth` (from 1) of `op` fail with `error`; 0 disarms.
  void fail(HostOp op, int nth, int error) {
    fail_op_ = op;
    fail_nth_ = nth;
    fail_errno_ = error;
    fail_any_nth_ = 0;
    calls_.fill(0);
    total_calls_ = 0;
    failed_ = false;
  }
  // Makes call number `nth` (from 1) of all calls together fail with `error`.
  void fail_any(int nth, int error) {
    fail(HostOp::kCount, 0, 0);
    fail_any_nth_ = nth;
    fail_errno_ = error;
  }
  // Whether the chosen call was made (and failed).
  bool failed() const { return failed_; }
  // Every call so far, of any operation.
  int total_calls() const { return total_calls_; }
  int calls(HostOp op) const { return calls_[static_cast<std::size_t>(op)]; }
  // Runs `after` right after every successful call of `op`: a test looks at
  // the disk as a kill at that moment would leave it.
  void after_each(HostOp op, std::function<void()> after) {
    hook_op_ = op;
    hook_ = std::move(after);
  }
  // Gives a directory changed in the clock's tick under way that tick as
  // its stamp, as a file system without finer stamps does: two changes in
  // one tick leave one stamp.
  void stamp_by_tick() { stamps_by_tick_ = true; }
  // The temporary file the last save created.
  std::string last_temp() {
    const std::lock_guard lock(mutex_);
    return last_temp_;
  }

  int open_read(const std::string& path, int& fd, std::uint64_t& size) override {
    return call(HostOp::OpenRead, [&] { return real_.open_read(path, fd, size); });
  }
  int read_at(int fd, std::uint64_t offset, std::size_t count, std::string& out) override {
    return call(HostOp::ReadAt, [&] { return real_.read_at(fd, offset, count, out); });
  }
  int create_empty(const std::string& path) override {
    return call(HostOp::CreateEmpty, [&] { return real_.create_empty(path); });
  }
  int name_file(int fd, const std::string& path) override {
    return call(HostOp::CreateEmpty, [&] { return real_.name_file(fd, path); });
  }
  int create_temp(const std::string& dir, int& fd, std::string& path) override {
    if (const int e = step(HostOp::CreateTemp)) return e;
    const int result = real_.create_temp(dir, fd, path);
    if (result == 0) set_last_temp(path);
    done(HostOp::CreateTemp);
    return result;
  }
  int create_staged(const std::string& dir, int& fd, std::string& path) override {
    if (const int e = step(HostOp::CreateTemp)) return e;
    const int result = real_.create_staged(dir, fd, path);
    if (result == 0) set_last_temp(path);
    done(HostOp::CreateTemp);
    return result;
  }
  int create_new(const std::string& path, unsigned mode, int& fd) override {
    if (const int e = step(HostOp::CreateTemp)) return e;
    const int result = real_.create_new(path, mode, fd);
    if (result == 0) set_last_temp(path);
    done(HostOp::CreateTemp);
    return result;
  }
  // Runs on a thread of its own, beside the counted calls, so it is neither
  // counted nor made to fail.
  int remove_stale_temps(const std::string& dir) override { return real_.remove_stale_temps(dir); }
  int write_all(int fd, const std::string& bytes) override {
    if (const int e = step(HostOp::WriteAll)) {
      real_.write_all(fd, bytes.substr(0, bytes.size() / 2));
      return e;
    }
    const int result = real_.write_all(fd, bytes);
    done(HostOp::WriteAll);
    return result;
  }
  int keep_mode(const std::string& path, int fd) override {
    return call(HostOp::KeepMode, [&] { return real_.keep_mode(path, fd); });
  }
  int sync(int fd) override {
    return call(HostOp::Sync, [&] { return real_.sync(fd); });
  }
  int close_fd(int fd) override {
    if (const int e = step(HostOp::CloseFd)) {
      real_.close_fd(fd);
      return e;
    }
    return real_.close_fd(fd);
  }
  int rename_path(const std::string& from, const std::string& to) override {
    return call(HostOp::RenamePath, [&] { return real_.rename_path(from, to); });
  }
  int sync_dir(const std::string& dir) override {
    return call(HostOp::SyncDir, [&] { return real_.sync_dir(dir); });
  }
  int unlink_path(const std::string& path) override {
    return call(HostOp::UnlinkPath, [&] { return real_.unlink_path(path); });
  }
  int list_dir(const std::string& dir, std::vector<std::string>& names) override {
    return call(HostOp::ListDir, [&] { return real_.list_dir(dir, names); });
  }
  int is_dir(const std::string& path, bool& result) override {
    return call(HostOp::IsDir, [&] { return real_.is_dir(path, result); });
  }
  int exists(const std::string& path, bool& result) override {
    return call(HostOp::Exists, [&] { return real_.exists(path, result); });
  }
  int entry_exists(const std::string& path, bool& result) override {
    return call(HostOp::EntryExists, [&] { return real_.entry_exists(path, result); });
  }
  int resolve(const std::string& path, std::string& real) override {
    return call(HostOp::Resolve, [&] { return real_.resolve(path, real); });
  }
  int dir_stamp(const std::string& dir, kartello::DirStamp& stamp) override {
    return call(HostOp::DirStamp, [&] {
      const int result = real_.dir_stamp(dir, stamp);
      timespec tick{};
      if (result == 0 && stamps_by_tick_ && ::clock_gettime(CLOCK_REALTIME_COARSE, &tick) == 0) {
        const std::int64_t tick_ns = std::int64_t{tick.tv_sec} * 1000000000 + tick.tv_nsec;
        stamp.mtime_ns = std::min(stamp.mtime_ns, tick_ns);
        stamp.ctime_ns = std::min(stamp.ctime_ns, tick_ns);
      }
      return result;
    });
  }
  int free_bytes(const std::string& dir, std::uint64_t& bytes) override {
    return call(HostOp::FreeBytes, [&] { return real_.free_bytes(dir, bytes); });
  }

 private:
  template <typename Real>
  int call(HostOp op, Real real) {
    if (const int e = step(op)) return e;
    const int result = real();
    if (result == 0) done(op);
    return result;
  }
  // Hooks run one at a time: a commit makes its calls on several threads.
  void done(HostOp op) {
    if (op != hook_op_ || !hook_) return;
    const std::lock_guard lock(hook_mutex_);
    hook_();
  }
  void set_last_temp(const std::string& path) {
    const std::lock_guard lock(mutex_);
    last_temp_ = path;
  }
  // Counts a call of `op`; its errno when this is the call chosen to fail.
  int step(HostOp op) {
    // A commit writes and syncs its files on threads of its own.
    const std::lock_guard lock(mutex_);
    const int count = ++calls_[static_cast<std::size_t>(op)];
    ++total_calls_;
    const bool chosen = (op == fail_op_ && count == fail_nth_) || total_calls_ == fail_any_nth_;
    if (!chosen) return 0;
    failed_ = true;
    return fail_errno_;
  }

  HostFs& real_ = real_host_fs();
  HostOp fail_op_ = HostOp::kCount;
  int fail_nth_ = 0;
  int fail_any_nth_ = 0;
  int fail_errno_ = 0;
  bool stamps_by_tick_ = false;
  int total_calls_ = 0;
  bool failed_ = false;
  std::array<int, static_cast<std::size_t>(HostOp::kCount)> calls_{};
  HostOp hook_op_ = HostOp::kCount;
  std::function<void()> hook_;
  std::string last_temp_;
  std::mutex mutex_;
  std::recursive_mutex hook_mutex_;
};

}  // namespace kartello::testing
