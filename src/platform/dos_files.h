#pragma once
// DOS-style file services: drive letters mapped to host directories, DOS path
// names matched case-insensitively, the two file numbers 1 and 2, line and
// field reading, line writing with atomic replace on close, delete, rename and
// free space. Every failure throws Failure with a code and the caller's
// location number.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/atomic_replace.h"
#include "platform/create_behind.h"
#include "platform/dos_names.h"
#include "platform/host_fs.h"
#include "platform/multi_file_commit.h"
#include "platform/text_reader.h"

namespace kartello {

class DosFiles {
 public:
  explicit DosFiles(DriveMap drives, HostFs& fs = real_host_fs());
  // Waits for the files being created behind the caller and the sweeps.
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Opens `name` as file `number` (1 or 2) for reading and writing at its
  // start; a missing file is created empty at once. An open number fails
  // with 54, a missing directory with 53, a device name or wildcard with 56,
  // an unmapped drive with 70, anything but a regular file (a directory, a
  // FIFO, a device) with 64, a link that leads out of every drive with 61.
  // Only the start of the file is read here; the rest as lines are read.
  void open(std::string_view name, int number, int location);
  // The next line without its line end: CR LF, or LF in a file that holds no
  // CR LF at all (a lone CR or LF inside a DOS file stays in its line). A
  // line over kMaxLineBytes fails with 23.
  std::string read_line(int number, int location);
  // The next field: leading blanks skipped; a quoted field runs to the
  // closing quote (what follows up to the next comma or line end is
  // dropped); any other field to the next comma or line end, trailing blanks
  // removed.
  std::string read_field(int number, int location);
  // A field read as a number; a field that holds no number reads as 0.
  double read_number(int number, int location);
  // Nothing left to read: a file under 2 bytes counts as empty and one byte
  // 26 at the very end is not data.
  bool at_end(int number, int location);
  // Marks file `number` written with nothing yet: closing it replaces the
  // file by exactly what was written after this, an empty file if nothing.
  void write_nothing(int number, int location);
  // Writes `text` unchanged and CR LF. Nothing reaches the disk before close.
  void write_line(int number, std::string_view text, int location);
  // Closes all open files. A file that was written is replaced atomically by
  // exactly what was written since it was opened; on failure it keeps its
  // previous content and the failure is thrown after all files are closed.
  void close_all(int location);
  // The bytes of the file `name`, at most `max_bytes`, read as they stand
  // except that a byte 26 that ends the file is dropped. Creates nothing: a
  // missing file fails with 53; it fails otherwise as open does.
  std::string read_binary(std::string_view name, std::size_t max_bytes, int location);
  // Closes all open files without writing anything (after a failure).
  void abandon_all();
  // Whether file number 1 or 2 is open.
  bool any_open() const;
  // Whether the file `name` exists; nothing is created. A missing directory
  // on the way is no error (the file does not exist).
  bool exists(std::string_view name, int location);
  // Deletes the file `name`; a missing one fails with 53.
  void remove(std::string_view name, int location);
  // Renames within one drive: a missing `from` fails with 53, an existing
  // `to` with 65, a `to` on another drive with 64.
  void rename(std::string_view from, std::string_view to, int location);
  // Free bytes of the drive named by a letter and a colon ("A:"); any other
  // text, or a drive that is not mapped, fails with 70.
  std::uint64_t free_bytes(std::string_view drive, int location);
  // The host path a DOS name resolves to (existing components matched
  // case-insensitively, missing ones in the case given).
  std::string host_path(std::string_view name, int location);
  // The host directory the file `name` lies in, as host_path and open find
  // it (links followed, confined to the drives); the file itself is not
  // looked up. Fails as open does for a missing or unreachable directory.
  std::string host_directory_of(std::string_view name, int location);
  // The host file that a save of `name` replaces: host_path with every link
  // followed, as long as it stays in the drives (61 otherwise).
  std::string save_target(std::string_view name, int location);
  // Whether the host directory `host_dir` holds each of `file_names` (one
  // component each) in any case, by the directory's index, listed again
  // when its entries changed (DosNames::holds).
  std::vector<bool> holds(const std::string& host_dir, const std::vector<std::string>& file_names);

  // --- files created behind the caller ----------------------------------
  // A scan over many files, most there and some missing, must create each
  // missing one when it gets there, and cannot afford to wait for each
  // create. These create them on a thread of their own, in the order asked.
  //
  // Creates the file `file_name` (one component) in the host directory
  // `host_dir` (as host_directory_of gives it), which the caller found
  // missing in every spelling, as open would create it (with its failures),
  // but without opening it and without waiting: by naming `made` when the
  // caller made it unnamed in that directory ahead, else anew. The name is
  // not looked up again: a file that came meanwhile under this spelling
  // stays as it is.
  // Every other call first waits until the files asked for so far are
  // created. The first failure ends the creating: no file asked for after it
  // is created, and settle_behind throws it. `tag` is the caller's number
  // for the file (a page), which behind_failure_tag tells back.
  void create_behind(const std::string& host_dir, std::string_view file_name, int location,
                     UnnamedFile made = {}, long tag = 0);
  // Waits until the files asked for are created; throws the first failure.
  void settle_behind();
  // Whether a create behind the caller failed: settle_behind will throw.
  bool behind_failed() const;
  // Waits until the files asked for are created; the tag of the one whose
  // create failed, if one did.
  std::optional<long> behind_failure_tag() const;

  // --- a change of several files, all or nothing -------------------------
  // From begin_commit until commit_files or discard_files, every file of the
  // host directory `dir` that close_all would replace is staged in one
  // MultiFileCommit instead (see its contract), and open creates no missing
  // file. A written file elsewhere (through a link out of `dir`) is
  // replaced on its own, at once. A failure while staging discards the
  // whole change. The caller holds the deck lock of `dir`.
  void begin_commit(const std::string& dir, int location);
  // Renames every staged file into place.
  void commit_files(int location);
  // Drops the staged files: the directory stays as it was.
  void discard_files();
  bool committing() const { return commit_ != nullptr; }

  // The longest line a file may hold; reading a longer one fails.
  static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

 private:
  // An open host file descriptor, closed when it goes.
  class Descriptor {
   public:
    Descriptor(HostFs& fs, int fd) : fs_(&fs), fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fs_(other.fs_), fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    void reset();

   private:
    HostFs* fs_;
    int fd_;
  };
  struct OpenFile {
    std::string host_path;           // the file itself, any link followed
    std::optional<Descriptor> fd;    // while data is left to read
    std::uint64_t data_end = 0;      // the file's size less a final byte 26
    std::uint64_t buffer_start = 0;  // file offset of buffer[0]
    std::string buffer;              // the bytes read and not yet consumed, from read_pos
    std::size_t read_pos = 0;
    LineEnds line_ends = LineEnds::CrLf;
    std::optional<std::string> previous;  // the whole old content, when small
    bool written = false;
    std::string output;
  };
  OpenFile& open_file(int number, int location);
  // Opens `path` for reading: the descriptor and the file's size.
  std::optional<Descriptor> open_host(const std::string& path, std::uint64_t& size, int location,
                                      bool missing_is_ok);
  // Reads until the buffer holds the whole next line (or the data ends);
  // fails with 23 when that line is longer than kMaxLineBytes.
  void buffer_line(OpenFile& file, int location);
  // What open does for a missing file at `path`: create it empty, keeping
  // the index; by naming `made` when that is open.
  void create_missing(const std::string& path, int location, UnnamedFile* made = nullptr);
  // Waits until the creating behind the caller is idle.
  void wait_behind() const;
  // host_path without waiting: for the creating thread.
  std::string resolve_name(std::string_view name, int location);

  HostFs& fs_;
  DosNames names_;
  AtomicReplace replace_;
  std::array<std::optional<OpenFile>, 3> files_;
  std::unique_ptr<MultiFileCommit> commit_;  // between begin_commit and its end
  std::string commit_real_dir_;              // its directory, links followed
  // Started by the first create_behind; last, so that it ends before what
  // it uses.
  std::unique_ptr<CreateBehind> behind_;
};

}  // namespace kartello
