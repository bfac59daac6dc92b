#include "platform/dos_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/drive_space.h"
#include "platform/failure.h"
#include "platform/text_reader.h"

namespace kartello {

namespace {

// Bytes read at open: enough for a whole line of the longest length and its
// line end, which decides how the file's lines end.
constexpr std::size_t kFirstWindow = DosFiles::kMaxLineBytes + 2;
constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

DosFiles::DosFiles(DriveMap drives, HostFs& fs)
    : fs_(fs), names_(std::move(drives), fs), replace_(fs, names_) {}

DosFiles::~DosFiles() = default;

void DosFiles::create_behind(const std::string& host_dir, std::string_view file_name, int location,
                             UnnamedFile made, long tag) {
  std::string path = host_dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += file_name;
  if (!behind_) {
    try {
      behind_ = std::make_unique<CreateBehind>(
          [this](const std::string& queued, int at, UnnamedFile& file) {
            create_missing(queued, at, &file);
          });
    } catch (const std::system_error&) {
      // No thread to be had: the file is created here and now.
      create_missing(path, location, &made);
      return;
    }
  }
  behind_->add(path, location, std::move(made), tag);
}

void DosFiles::wait_behind() const {
  if (behind_) behind_->wait();
}

void DosFiles::settle_behind() {
  if (behind_) behind_->settle();
}

bool DosFiles::behind_failed() const { return behind_ && behind_->failed(); }

std::optional<long> DosFiles::behind_failure_tag() const {
  return behind_ ? behind_->failed_tag() : std::nullopt;
}

void DosFiles::create_missing(const std::string& path, int location, UnnamedFile* made) {
  DosNames::DirIndex* index = names_.fresh_index(parent_of(path));
  int error = made != nullptr && *made ? fs_.name_file(made->fd(), path) : -1;
  if (made != nullptr) made->reset();
  // A file that cannot be named this way (no /proc, a file system that will
  // not) is created anew; a full disk, a read-only one or a failing one is
  // the create's failure.
  if (error != 0 && error != ENOSPC && error != EDQUOT && error != EROFS && error != EIO) {
    error = fs_.create_empty(path);
  }
  if (error != 0) fail_errno(error, location, "create " + path);
  names_.note_entry(index, path, true);
}

std::string DosFiles::host_path(std::string_view name, int location) {
  wait_behind();
  return resolve_name(name, location);
}

std::string DosFiles::save_target(std::string_view name, int location) {
  wait_behind();
  return names_.confined(resolve_name(name, location), DosNames::Follow::Everything, location);
}

std::vector<bool> DosFiles::holds(const std::string& host_dir,
                                  const std::vector<std::string>& file_names) {
  wait_behind();
  return names_.holds(host_dir, file_names);
}

std::string DosFiles::host_directory_of(std::string_view name, int location) {
  wait_behind();
  return parent_of(names_.confined(names_.resolve(name, location, DosNames::Last::AsGiven),
                                   DosNames::Follow::AllButLast, location));
}

DosFiles::Descriptor& DosFiles::Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fs_ = other.fs_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void DosFiles::Descriptor::reset() {
  if (fd_ >= 0) fs_->close_fd(std::exchange(fd_, -1));
}

std::optional<DosFiles::Descriptor> DosFiles::open_host(const std::string& path,
                                                        std::uint64_t& size, int location,
                                                        bool missing_is_ok) {
  int fd = -1;
  const int error = fs_.open_read(path, fd, size);
  if (error == ENOENT && missing_is_ok) return std::nullopt;
  if (error == ENXIO || error == EISDIR) {
    fail(code::kDiskIo, location, "open " + path + ": not a regular file");
  }
  if (error != 0) fail_errno(error, location, "open " + path);
  return Descriptor(fs_, fd);
}

void DosFiles::open(std::string_view name, int number, int location) {
  wait_behind();
  if (number != 1 && number != 2) {
    fail(code::kBadFileNumber, location, "bad file number " + std::to_string(number));
  }
  if (files_[number]) {
    fail(code::kFileAlreadyOpen, location, "file " + std::to_string(number) + " is already open");
  }
  OpenFile file;
  file.host_path =
      names_.confined(resolve_name(name, location), DosNames::Follow::Everything, location);
  std::uint64_t size = 0;
  file.fd = open_host(file.host_path, size, location, true);
  if (!file.fd) {
    // Opening creates a missing file at once, so it exists even if nothing
    // is ever written to it; within a change of several files only what is
    // written comes, all at once.
    if (!commit_) create_missing(file.host_path, location);
    file.previous.emplace();
    files_[number] = std::move(file);
    return;
  }

  // Only the start is read now, and later only as far as lines are read,
  // so that a huge file costs no more memory than one long line.
  const int fd = file.fd->get();
  const auto read = [&](std::uint64_t offset, std::size_t count, std::string& out) {
    if (const int error = fs_.read_at(fd, offset, count, out)) {
      fail_errno(error, location, "read " + file.host_path);
    }
  };
  read(0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kFirstWindow)), file.buffer);
  if (file.buffer.size() < size) {
    std::string last;
    read(size - 1, 1, last);
    file.data_end = (!last.empty() && last[0] == kEndOfFileMark) ? size - 1 : size;
  } else {
    // Small enough to be held whole: it can be put back if a save of it
    // fails at its very last step.
    file.previous = file.buffer;
    file.data_end = readable_length(file.buffer);
    file.buffer.resize(static_cast<std::size_t>(file.data_end));
    file.fd.reset();
  }
  file.line_ends = line_ends_of(file.buffer);
  files_[number] = std::move(file);
}

std::string DosFiles::read_binary(std::string_view name, std::size_t max_bytes, int location) {
  wait_behind();
  const std::string path =
      names_.confined(resolve_name(name, location), DosNames::Follow::Everything, location);
  std::uint64_t size = 0;
  const std::optional<Descriptor> fd = open_host(path, size, location, false);
  std::string bytes;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, max_bytes));
  if (const int error = fs_.read_at(fd->get(), 0, count, bytes)) {
    fail_errno(error, location, "read " + path);
  }
  if (bytes.size() == size && !bytes.empty() && bytes.back() == kEndOfFileMark) bytes.pop_back();
  return bytes;
}

void DosFiles::buffer_line(OpenFile& file, int location) {
  const std::string_view line_end = file.line_ends == LineEnds::CrLf ? "\r\n" : "\n";
  for (;;) {
    const std::size_t end = file.buffer.find(line_end, file.read_pos);
    const std::size_t length =
        (end == std::string::npos ? file.buffer.size() : end) - file.read_pos;
    if (length > kMaxLineBytes) {
      fail(code::kLineTooLong, location,
           "a line of " + file.host_path + " is longer than " + std::to_string(kMaxLineBytes));
    }
    if (end != std::string::npos || !file.fd) return;
    // Consumed bytes go before more are read, so the buffer never holds
    // much more than one line.
    file.buffer.erase(0, file.read_pos);
    file.buffer_start += file.read_pos;
    file.read_pos = 0;
    const std::uint64_t offset = file.buffer_start + file.buffer.size();
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(file.data_end - offset, kReadChunk));
    const std::size_t before = file.buffer.size();
    if (const int error = fs_.read_at(file.fd->get(), offset, count, file.buffer)) {
      fail_errno(error, location, "read " + file.host_path);
    }
    // At the data's end (or where a file that shrank now ends) nothing is
    // left to read.
    if (file.buffer.size() - before < count || offset + count >= file.data_end) {
      file.data_end = file.buffer_start + file.buffer.size();
      file.fd.reset();
    }
  }
}

DosFiles::OpenFile& DosFiles::open_file(int number, int location) {
  if ((number != 1 && number != 2) || !files_[number]) {
    fail(code::kBadFileNumber, location, "file " + std::to_string(number) + " is not open");
  }
  return *files_[number];
}

std::string DosFiles::read_line(int number, int location) {
  wait_behind();
  OpenFile& file = open_file(number, location);
  if (at_end(number, location)) {
    fail(code::kInputPastEnd, location, "read past the end of " + file.host_path);
  }
  buffer_line(file, location);
  return take_line(file.buffer, file.read_pos, file.line_ends);
}

std::string DosFiles::read_field(int number, int location) {
  wait_behind();
  OpenFile& file = open_file(number, location);
  if (at_end(number, location)) {
    fail(code::kInputPastEnd, location, "read past the end of " + file.host_path);
  }
  buffer_line(file, location);
  return take_field(file.buffer, file.read_pos, file.line_ends);
}

double DosFiles::read_number(int number, int location) {
  return leading_number(read_field(number, location));
}

bool DosFiles::at_end(int number, int location) {
  wait_behind();
  const OpenFile& file = open_file(number, location);
  return file.buffer_start + file.read_pos >= file.data_end;
}

void DosFiles::write_nothing(int number, int location) {
  wait_behind();
  open_file(number, location).written = true;
}

void DosFiles::write_line(int number, std::string_view text, int location) {
  wait_behind();
  OpenFile& file = open_file(number, location);
  file.output.append(text);
  file.output.append("\r\n");
  file.written = true;
}

void DosFiles::close_all(int location) {
  wait_behind();
  // Every file is closed and every written file tried, even after one fails,
  // so that no file stays open and no other file's lines are lost.
  std::optional<Failure> first_failure;
  for (auto& slot : files_) {
    if (!slot) continue;
    OpenFile file = std::move(*slot);
    slot.reset();
    if (!file.written) continue;
    // A file written back exactly as it stands is left alone: replacing it
    // would change nothing on the disk but cost a sync (a save before every
    // search and page turn, mostly of cards nobody changed).
    if (file.previous && file.output == *file.previous) continue;
    if (commit_ && parent_of(file.host_path) == commit_real_dir_) {
      // A failure here has discarded the whole change; the other files are
      // closed already or go unwritten with it.
      if (!first_failure) {
        try {
          commit_->stage(file.host_path.substr(file.host_path.rfind('/') + 1), file.output,
                         location);
        } catch (const Failure& failure) {
          first_failure.emplace(failure);
          commit_.reset();
        }
      }
      continue;
    }
    const int error =
        replace_.replace(file.host_path, file.output, file.previous ? &*file.previous : nullptr);
    if (error != 0 && !first_failure) {
      first_failure.emplace(failure_code_for_errno(error), location,
                            "write " + file.host_path + ": " + std::strerror(error) + " (failure " +
                                std::to_string(failure_code_for_errno(error)) + ")");
    }
  }
  if (first_failure) throw *first_failure;
}

void DosFiles::abandon_all() {
  // What was asked to be created is created; a failure of that goes with the
  // abandoned work.
  if (behind_) behind_->forget_failure();
  for (auto& slot : files_) slot.reset();
}

bool DosFiles::any_open() const {
  wait_behind();
  return std::any_of(files_.begin(), files_.end(),
                     [](const auto& slot) { return slot.has_value(); });
}

bool DosFiles::exists(std::string_view name, int location) {
  wait_behind();
  const std::string path = resolve_name(name, location);
  bool present = false;
  if (const int error = fs_.exists(path, present)) fail_errno(error, location, "look for " + path);
  return present;
}

void DosFiles::remove(std::string_view name, int location) {
  wait_behind();
  // A link is deleted itself, never what it leads to.
  const std::string path =
      names_.confined(resolve_name(name, location), DosNames::Follow::AllButLast, location);
  bool present = false;
  if (const int error = fs_.exists(path, present)) fail_errno(error, location, "delete " + path);
  if (!present) fail(code::kFileNotFound, location, "delete " + path + ": no such file");
  DosNames::DirIndex* index = names_.fresh_index(parent_of(path));
  if (const int error = fs_.unlink_path(path)) fail_errno(error, location, "delete " + path);
  names_.note_entry(index, path, false);
}

void DosFiles::rename(std::string_view from, std::string_view to, int location) {
  wait_behind();
  const char from_drive = names_.drive_of(from, location);
  const char to_drive = names_.drive_of(to, location);
  const std::string from_path =
      names_.confined(resolve_name(from, location), DosNames::Follow::AllButLast, location);
  const std::string to_path =
      names_.confined(resolve_name(to, location), DosNames::Follow::AllButLast, location);
  // DOS renames within one drive only; two drives may well be two devices.
  if (from_drive != to_drive) {
    fail(code::kDiskIo, location,
         "rename across drives: " + std::string(from) + " to " + std::string(to));
  }
  bool present = false;
  if (const int error = fs_.exists(from_path, present))
    fail_errno(error, location, "rename " + from_path);
  if (!present) fail(code::kFileNotFound, location, "rename " + from_path + ": no such file");
  if (const int error = fs_.exists(to_path, present))
    fail_errno(error, location, "rename " + to_path);
  if (present) fail(code::kRenameExists, location, "rename onto existing " + to_path);
  DosNames::DirIndex* from_index = names_.fresh_index(parent_of(from_path));
  DosNames::DirIndex* to_index = names_.fresh_index(parent_of(to_path));
  if (const int error = fs_.rename_path(from_path, to_path)) {
    fail_errno(error, location, "rename " + from_path + " to " + to_path);
  }
  names_.note_entry(from_index, from_path, false);
  names_.note_entry(to_index, to_path, true);
}

void DosFiles::begin_commit(const std::string& dir, int location) {
  wait_behind();
  std::string real;
  if (const int error = fs_.resolve(dir, real)) fail_errno(error, location, dir);
  commit_ = std::make_unique<MultiFileCommit>(real, fs_);
  commit_real_dir_ = std::move(real);
}

void DosFiles::commit_files(int location) {
  wait_behind();
  // A failed stage has ended the change already; close_all threw that.
  if (!commit_) return;
  const std::unique_ptr<MultiFileCommit> commit = std::move(commit_);
  commit->commit(location);
}

void DosFiles::discard_files() { commit_.reset(); }

std::uint64_t DosFiles::free_bytes(std::string_view drive, int location) {
  wait_behind();
  return drive_free_bytes(names_.drives(), fs_, drive, location);
}

std::string DosFiles::resolve_name(std::string_view name, int location) {
  return names_.resolve(name, location);
}

}  // namespace kartello
