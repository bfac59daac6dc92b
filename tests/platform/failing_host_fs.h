#pragma once
// A host file system for tests: the real one, except that the Nth call of a
// chosen operation fails with a chosen errno. A failing close still closes
// the descriptor and a failing write writes half of its bytes first, as the
// real calls can.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/host_fs.h"

namespace kartello::testing {

enum class HostOp {
  ReadFile,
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
    calls_.fill(0);
  }
  int calls(HostOp op) const { return calls_[static_cast<std::size_t>(op)]; }

  int read_file(const std::string& path, std::string& out) override {
    if (const int e = step(HostOp::ReadFile)) return e;
    return real_.read_file(path, out);
  }
  int create_empty(const std::string& path) override {
    if (const int e = step(HostOp::CreateEmpty)) return e;
    return real_.create_empty(path);
  }
  int create_temp(const std::string& dir, int& fd, std::string& path) override {
    if (const int e = step(HostOp::CreateTemp)) return e;
    return real_.create_temp(dir, fd, path);
  }
  int write_all(int fd, const std::string& bytes) override {
    if (const int e = step(HostOp::WriteAll)) {
      real_.write_all(fd, bytes.substr(0, bytes.size() / 2));
      return e;
    }
    return real_.write_all(fd, bytes);
  }
  int keep_mode(const std::string& path, int fd) override {
    if (const int e = step(HostOp::KeepMode)) return e;
    return real_.keep_mode(path, fd);
  }
  int sync(int fd) override {
    if (const int e = step(HostOp::Sync)) return e;
    return real_.sync(fd);
  }
  int close_fd(int fd) override {
    if (const int e = step(HostOp::CloseFd)) {
      real_.close_fd(fd);
      return e;
    }
    return real_.close_fd(fd);
  }
  int rename_path(const std::string& from, const std::string& to) override {
    if (const int e = step(HostOp::RenamePath)) return e;
    return real_.rename_path(from, to);
  }
  int sync_dir(const std::string& dir) override {
    if (const int e = step(HostOp::SyncDir)) return e;
    return real_.sync_dir(dir);
  }
  int unlink_path(const std::string& path) override {
    if (const int e = step(HostOp::UnlinkPath)) return e;
    return real_.unlink_path(path);
  }
  int list_dir(const std::string& dir, std::vector<std::string>& names) override {
    if (const int e = step(HostOp::ListDir)) return e;
    return real_.list_dir(dir, names);
  }
  int is_dir(const std::string& path, bool& result) override {
    if (const int e = step(HostOp::IsDir)) return e;
    return real_.is_dir(path, result);
  }
  int exists(const std::string& path, bool& result) override {
    if (const int e = step(HostOp::Exists)) return e;
    return real_.exists(path, result);
  }
  int free_bytes(const std::string& dir, std::uint64_t& bytes) override {
    if (const int e = step(HostOp::FreeBytes)) return e;
    return real_.free_bytes(dir, bytes);
  }

 private:
  // Counts a call of `op`; its errno when this is the call chosen to fail.
  int step(HostOp op) {
    const int count = ++calls_[static_cast<std::size_t>(op)];
    return op == fail_op_ && count == fail_nth_ ? fail_errno_ : 0;
  }

  HostFs& real_ = real_host_fs();
  HostOp fail_op_ = HostOp::kCount;
  int fail_nth_ = 0;
  int fail_errno_ = 0;
  std::array<int, static_cast<std::size_t>(HostOp::kCount)> calls_{};
};

}  // namespace kartello::testing
