#include "platform/multi_file_commit.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "platform/commit_gate.h"
#include "platform/dos_names.h"
#include "platform/failure.h"

namespace kartello {

namespace {

// The staged files are created and written on this many threads: creates
// in one directory take its lock in turn, so more would only wait for it.
constexpr int kWriters = 2;
// They are synced on up to this many: a sync mostly waits for the disk,
// and the kernel joins the writes, journal commits and cache flushes of
// syncs that wait at once, where one after another each pays for its own
// (a journalling ext4 took a third less time with 256 than with 64). A
// thread is added only while every sync thread is busy and files wait
// for one, so that a change of a few files, or a file system whose syncs
// cost nothing, starts few.
constexpr int kSyncThreads = 256;
// Files handed to the syncs at a time. A file holds a descriptor from its
// creation to its close, and at most two batches are under way.
constexpr std::size_t kSyncBatch = 256;
constexpr std::size_t kMostUnderWay = 2 * kSyncBatch;
// The bytes queued for the writers at most (a larger file alone waits for
// nothing else); staging then waits for them.
constexpr std::size_t kMostQueuedBytes = 32u << 20;
// The journal is written in pieces of about this size.
constexpr std::size_t kJournalPiece = 64 * 1024;
// The end of a staged file's name.
constexpr std::string_view kStagedEnd = ".new";

constexpr std::string_view kJournalHead = "kartello journal 1\n";

// Names in the journal are written with their odd bytes as %XX, so that a
// line always splits into its fields at the blanks.
std::string escaped(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (c <= ' ' || c == '%' || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= text.size()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (error != std::errc{} || end != text.data() + i + 3) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  if (out.empty() || out.find('/') != std::string::npos || out == "." || out == "..") {
    return std::nullopt;
  }
  return out;
}

std::string hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// One rename of a journal.
struct JournalEntry {
  std::string temp, target;
  std::uint64_t size = 0;
  std::uint32_t checksum = 0;
};

// The rename of a journal's line "R size checksum temp target", or nullopt
// when the line is none.
std::optional<JournalEntry> parse_entry(std::string_view line) {
  std::string_view fields[5];
  std::size_t count = 0;
  for (std::size_t at = 0; at <= line.size();) {
    const std::size_t blank = std::min(line.find(' ', at), line.size());
    if (count == 5) return std::nullopt;
    fields[count++] = line.substr(at, blank - at);
    at = blank + 1;
  }
  if (count != 5 || fields[0] != "R") return std::nullopt;
  JournalEntry entry;
  const auto number = [](std::string_view field, auto& value, int base) {
    const auto [end, error] =
        std::from_chars(field.data(), field.data() + field.size(), value, base);
    return error == std::errc{} && end == field.data() + field.size() && !field.empty();
  };
  if (!number(fields[1], entry.size, 10) || !number(fields[2], entry.checksum, 16)) {
    return std::nullopt;
  }
  auto temp = unescaped(fields[3]);
  auto target = unescaped(fields[4]);
  if (!temp || !target || !is_staged_name(*temp)) return std::nullopt;
  entry.temp = std::move(*temp);
  entry.target = std::move(*target);
  return entry;
}

// The lines of an open file, read a piece at a time: a journal of a
// million renames is never held whole.
class LineReader {
 public:
  LineReader(HostFs& fs, int fd, std::uint64_t size) : fs_(fs), fd_(fd), size_(size) {}
  ~LineReader() { fs_.close_fd(fd_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line, without its end; `got` false at the end of the file.
  // `ended` tells whether the line had its '\n'.
  int next(std::string& line, bool& got, bool& ended) {
    line.clear();
    got = false;
    ended = false;
    for (;;) {
      const std::size_t end = buffer_.find('\n', pos_);
      if (end != std::string::npos) {
        line.append(buffer_, pos_, end - pos_);
        pos_ = end + 1;
        got = ended = true;
        return 0;
      }
      line.append(buffer_, pos_);
      buffer_.clear();
      pos_ = 0;
      // No line of a whole journal is longer: a file without line ends is
      // torn, and not read whole into memory to find that out.
      if (line.size() > kMostLine) {
        got = true;
        return 0;
      }
      if (offset_ >= size_) {
        got = !line.empty();
        return 0;
      }
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size_ - offset_));
      if (const int error = fs_.read_at(fd_, offset_, want, buffer_)) return error;
      if (buffer_.empty()) {
        size_ = offset_;  // the file ended early
      } else {
        offset_ += buffer_.size();
      }
    }
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  static constexpr std::size_t kMostLine = 16 * 1024;
  HostFs& fs_;
  int fd_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;
  std::string buffer_;
  std::size_t pos_ = 0;
};

// Reads the journal `path` through, handing each rename and its index to
// `each` as it comes; `whole` tells afterwards whether the journal is whole
// (its head, renames, and an end line with their number and checksum, and
// nothing after it). ENOENT when there is none.
template <typename Each>
int read_journal(HostFs& fs, const std::string& path, bool& whole, Each&& each) {
  whole = false;
  int fd = -1;
  std::uint64_t size = 0;
  if (const int error = fs.open_read(path, fd, size)) return error;
  LineReader lines(fs, fd, size);
  std::string line;
  bool got = false;
  bool ended = false;
  if (const int error = lines.next(line, got, ended)) return error;
  if (!ended || line + "\n" != kJournalHead) return 0;
  uLong crc = ::crc32(0L, reinterpret_cast<const Bytef*>(kJournalHead.data()),
                      static_cast<uInt>(kJournalHead.size()));
  std::size_t count = 0;
  for (;;) {
    if (const int error = lines.next(line, got, ended)) return error;
    if (!ended) return 0;
    if (line.starts_with("E ")) {
      if (line != "E " + std::to_string(count) + " " + hex32(static_cast<std::uint32_t>(crc))) {
        return 0;
      }
      if (const int error = lines.next(line, got, ended)) return error;
      whole = !got;
      return 0;
    }
    std::optional<JournalEntry> entry = parse_entry(line);
    if (!entry) return 0;
    line += '\n';
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(line.data()), static_cast<uInt>(line.size()));
    each(*entry, count++);
  }
}

// Reads the whole file `path`; ENOENT when there is none.
int read_whole(HostFs& fs, const std::string& path, std::string& bytes) {
  int fd = -1;
  std::uint64_t size = 0;
  if (const int error = fs.open_read(path, fd, size)) return error;
  bytes.clear();
  const int error = fs.read_at(fd, 0, static_cast<std::size_t>(size), bytes);
  fs.close_fd(fd);
  return error;
}

// Removes every file a commit staged in `dir`; nobody stages there while
// the caller holds the deck lock.
int remove_staged_files(HostFs& fs, const std::string& dir) {
  std::vector<std::string> names;
  if (const int error = fs.list_dir(dir, names)) return error;
  for (const std::string& name : names) {
    if (is_staged_name(name)) fs.unlink_path(join_path(dir, name));
  }
  return 0;
}

}  // namespace

std::uint32_t content_checksum(std::string_view bytes) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  while (!bytes.empty()) {
    const auto part = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), part);
    bytes.remove_prefix(part);
  }
  return static_cast<std::uint32_t>(crc);
}

// The threads that create, write, sync and close the staged files, and
// the first failure. A staged file's content waits in a queue while the
// staging thread goes on to the next; once written, the files go to the
// syncs a batch at a time: synced together, files whose inodes and
// directory blocks share a block of the disk get it written once, where a
// sync at each file's close writes it again for every file.
struct MultiFileCommit::Workers {
  // What failed first.
  enum class Step { None, Create, Write, Sync };

  explicit Workers(HostFs& host) : fs(host) {
    for (int i = 0; i < kWriters; ++i) {
      try {
        threads.emplace_back([this] { write_files(); });
      } catch (const std::system_error&) {
        if (threads.empty()) throw;
        break;
      }
    }
    add_sync_thread(true);
  }
  ~Workers() {
    {
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    write_work.notify_all();
    sync_work.notify_all();
    for (std::thread& thread : threads) thread.join();
    // What a given-up change left unsynced.
    for (const Written& file : filling) fs.close_fd(file.fd);
    for (const Written& file : to_sync) fs.close_fd(file.fd);
  }
  // Queues the content of the file staged as number `index`, to be created
  // as `path` with the bits of `mode_from` (none: of a new file). Waits
  // while enough is under way; false when a failure came first.
  bool add(std::size_t index, std::string path, std::string mode_from, std::string bytes) {
    std::unique_lock lock(mutex);
    room.wait(lock, [&] {
      return error != 0 || (under_way < kMostUnderWay &&
                            (queued_bytes == 0 || queued_bytes + bytes.size() <= kMostQueuedBytes));
    });
    if (error != 0) return false;
    ++under_way;
    queued_bytes += bytes.size();
    to_write.push_back({index, std::move(path), std::move(mode_from), std::move(bytes)});
    const bool syncs_behind = idle_sync_threads == 0 && !to_sync.empty();
    lock.unlock();
    write_work.notify_one();
    if (syncs_behind && sync_threads < kSyncThreads) add_sync_thread(false);
    return true;
  }
  // Only the staging thread adds threads; without a first one nothing can
  // be synced, without a later one the others do its share.
  void add_sync_thread(bool first) {
    try {
      threads.emplace_back([this] { sync_files(); });
      ++sync_threads;
    } catch (const std::system_error&) {
      if (first) {
        {
          const std::lock_guard lock(mutex);
          stopping = true;
        }
        write_work.notify_all();
        for (std::thread& thread : threads) thread.join();
        throw;
      }
    }
  }
  // Waits for every write and sync; the first failure's errno (0 for none),
  // its step and the index of its file.
  int wait(Step& step, std::size_t& index) {
    std::unique_lock lock(mutex);
    // From now on every written file goes to the syncs at once.
    ending = true;
    hand_over(lock, true);
    room.wait(lock, [&] { return under_way == 0; });
    step = failed_step;
    index = failed_index;
    return error;
  }
  // Closes the files still under way without syncing them, and creates no
  // more: the change is given up.
  void abandon() {
    const std::lock_guard lock(mutex);
    skip = true;
  }
  // The first failure's errno so far (0 for none).
  int failure(Step& step, std::size_t& index) {
    const std::lock_guard lock(mutex);
    step = failed_step;
    index = failed_index;
    return error;
  }

  struct Content {
    std::size_t index;
    std::string path, mode_from, bytes;
  };
  struct Written {
    int fd;
    std::size_t index;
  };

  // Moves the written files to the syncs: a whole batch, or at the end
  // whatever there is.
  void hand_over(std::unique_lock<std::mutex>&, bool all) {
    if (filling.empty() || (!all && filling.size() < kSyncBatch)) return;
    to_sync.insert(to_sync.end(), filling.begin(), filling.end());
    filling.clear();
    sync_work.notify_all();
  }
  void record(int result, Step step, std::size_t index) {
    if (result == 0 || error != 0) return;
    error = result;
    failed_step = step;
    failed_index = index;
    room.notify_all();
  }
  void sync_files() {
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle_sync_threads;
      sync_work.wait(lock, [&] { return stopping || !to_sync.empty(); });
      --idle_sync_threads;
      if (to_sync.empty()) return;
      const Written file = to_sync.front();
      to_sync.pop_front();
      const bool skipping = skip || error != 0;
      lock.unlock();
      int result = skipping ? 0 : fs.sync(file.fd);
      const int closed = fs.close_fd(file.fd);
      if (result == 0 && !skipping) result = closed;
      lock.lock();
      record(result, Step::Sync, file.index);
      --under_way;
      room.notify_all();
    }
  }
  void write_files() {
    std::unique_lock lock(mutex);
    for (;;) {
      write_work.wait(lock, [&] { return stopping || !to_write.empty(); });
      if (to_write.empty()) return;
      Content content = std::move(to_write.front());
      to_write.pop_front();
      const bool skipping = skip || error != 0;
      lock.unlock();
      int fd = -1;
      Step step = Step::Create;
      int result = 0;
      if (!skipping) {
        result = fs.create_new(content.path, content.mode_from.empty() ? 0666 : 0600, fd);
        if (result == 0) {
          step = Step::Write;
          // The permissions of the file it replaces before any data.
          if (!content.mode_from.empty()) result = fs.keep_mode(content.mode_from, fd);
          if (result == 0) result = fs.write_all(fd, content.bytes);
          if (result != 0) fs.close_fd(fd);
        }
      }
      lock.lock();
      queued_bytes -= content.bytes.size();
      record(result, step, content.index);
      if (skipping || result != 0) {
        --under_way;
        room.notify_all();
      } else {
        filling.push_back({fd, content.index});
        hand_over(lock, ending);
      }
      // Room for the staging thread once the bytes are written.
      room.notify_all();
    }
  }

  HostFs& fs;
  std::mutex mutex;
  // `write_work` wakes the writers, `sync_work` the syncs, `room` the
  // staging thread and the commit.
  std::condition_variable write_work, sync_work, room;
  std::deque<Content> to_write;
  std::vector<Written> filling;  // written, waiting for a whole batch
  std::deque<Written> to_sync;
  std::size_t under_way = 0;  // queued and not yet closed
  std::size_t queued_bytes = 0;
  bool ending = false;  // the commit waits for the last files
  bool stopping = false;
  bool skip = false;
  int error = 0;
  Step failed_step = Step::None;
  std::size_t failed_index = 0;
  std::vector<std::thread> threads;
  int sync_threads = 0;       // the staging thread's count
  int idle_sync_threads = 0;  // waiting for files to sync
};

MultiFileCommit::MultiFileCommit(std::string dir, HostFs& fs) : dir_(std::move(dir)), fs_(fs) {}

MultiFileCommit::~MultiFileCommit() { discard(); }

std::size_t MultiFileCommit::staged() const { return staged_.size(); }

void MultiFileCommit::start(int location) {
  const std::string journal = join_path(dir_, kJournalName);
  // A journal left by a killed run is completed first; the lock's take
  // does that already, so this is only for a caller that took no lock.
  bool present = false;
  if (const int error = fs_.entry_exists(journal, present)) {
    fail_errno(error, location, "look for " + journal);
  }
  if (present) recover_journal(dir_, location, fs_);
  // The marker says a commit is staging here: a run killed now leaves it,
  // and the next run removes the staged files it finds beside it, without
  // listing the directory at every start.
  if (const int error = fs_.create_empty(journal)) fail_errno(error, location, "create " + journal);
  if (const int error = fs_.sync_dir(dir_)) {
    fs_.unlink_path(journal);
    fail_errno(error, location, "sync " + dir_);
  }
  // The staged files are numbered from a random start, so that their names
  // are new even beside what a process of the same id left.
  first_temp_ = std::random_device{}();
  first_temp_ = first_temp_ << 32 | std::random_device{}();
  temp_pattern_ = staged_name(0);
  workers_ = std::make_unique<Workers>(fs_);
  started_ = true;
}

void MultiFileCommit::give_up(int error, int location, const std::string& what) {
  discard();
  fail_errno(error, location, what);
}

std::string MultiFileCommit::temp_name(std::size_t index) const {
  // The pattern's number is the 16 hex digits before its ending.
  std::string name = temp_pattern_;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx",
                static_cast<unsigned long long>(first_temp_ + index));
  name.replace(name.size() - kStagedEnd.size() - 16, 16, digits, 16);
  return name;
}

std::string_view MultiFileCommit::target_name(const Staged& file) const {
  return std::string_view(targets_.c_str() + file.target_at);
}

void MultiFileCommit::stage(const std::string& name, std::string_view bytes, int location,
                            Target kind) {
  if (!started_) start(location);
  const std::string target = join_path(dir_, name);
  if (name.empty() || name.find('\0') != std::string::npos ||
      targets_.size() + name.size() + 1 > UINT32_MAX) {
    give_up(EINVAL, location, "stage " + target);
  }
  Staged file;
  file.size = bytes.size();
  file.checksum = content_checksum(bytes);
  file.target_at = static_cast<std::uint32_t>(targets_.size());
  targets_.append(name).push_back('\0');
  staged_.push_back(file);
  const std::size_t index = staged_.size() - 1;
  // The threads create and write it; a failure so far, theirs or this
  // one's, gives the change up at once.
  std::string mode_from = kind == Target::Missing ? std::string() : target;
  if (!workers_->add(index, join_path(dir_, temp_name(index)), std::move(mode_from),
                     std::string(bytes))) {
    fail_staging(location);
  }
}

void MultiFileCommit::fail_staging(int location) {
  Workers::Step step = Workers::Step::None;
  std::size_t index = 0;
  const int error = workers_->failure(step, index);
  const std::string target = join_path(dir_, target_name(staged_[index]));
  const std::string temp = join_path(dir_, temp_name(index));
  switch (step) {
    case Workers::Step::Create:
      give_up(error, location, "stage " + target);
    case Workers::Step::Write:
      give_up(error, location, "write " + temp + " for " + target);
    default:
      give_up(error, location, "sync " + target);
  }
}

int MultiFileCommit::write_journal(int fd) const {
  // A file staged twice keeps its last content; the earlier temporary
  // files are renamed onto the same name first, which does no harm.
  std::string piece(kJournalHead);
  uLong crc = ::crc32(0L, Z_NULL, 0);
  const auto flush = [&]() {
    crc =
        ::crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
    const int error = fs_.write_all(fd, piece);
    piece.clear();
    return error;
  };
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    const Staged& file = staged_[i];
    piece += "R " + std::to_string(file.size) + " " + hex32(file.checksum) + " " +
             escaped(temp_name(i)) + " " + escaped(target_name(file)) + "\n";
    if (piece.size() >= kJournalPiece) {
      if (const int error = flush()) return error;
    }
  }
  if (const int error = flush()) return error;
  piece =
      "E " + std::to_string(staged_.size()) + " " + hex32(static_cast<std::uint32_t>(crc)) + "\n";
  return fs_.write_all(fd, piece);
}

void MultiFileCommit::forget_staged() {
  staged_.clear();
  staged_.shrink_to_fit();
  targets_.clear();
  targets_.shrink_to_fit();
}

void MultiFileCommit::commit(int location) {
  if (!started_) return;
  Workers::Step step = Workers::Step::None;
  std::size_t failed = 0;
  if (workers_->wait(step, failed) != 0) fail_staging(location);
  workers_.reset();
  if (const int error = fs_.sync_dir(dir_)) give_up(error, location, "sync " + dir_);

  // The journal is written beside itself and renamed over the marker, so it
  // is whole or the marker; its own checksum guards against the disk.
  const std::string journal = join_path(dir_, kJournalName);
  {
    int fd = -1;
    std::string temp;
    if (const int error = fs_.create_staged(dir_, fd, temp)) {
      give_up(error, location, journal);
    }
    int error = write_journal(fd);
    if (error == 0) error = fs_.sync(fd);
    const int closed = fs_.close_fd(fd);
    if (error == 0) error = closed;
    if (error == 0) error = fs_.rename_path(temp, journal);
    if (error != 0) {
      fs_.unlink_path(temp);
      give_up(error, location, "write " + journal);
    }
    if (const int synced = fs_.sync_dir(dir_)) {
      // The journal may or may not be durable: roll it forward now, as the
      // next run would.
      started_ = false;
      forget_staged();
      complete_or_fail(synced, location, "sync " + dir_);
      return;
    }
  }
  // From here the change is made: a failure is met by completing the
  // journal at once, and failing that, the next run completes it.
  started_ = false;
  const std::vector<Staged> files = std::move(staged_);
  staged_.clear();
  int error = 0;
  std::string what;
  {
    const CommitGate renames(dir_, CommitGate::Side::Renames);
    for (std::size_t i = 0; i < files.size() && error == 0; ++i) {
      const std::string target = join_path(dir_, target_name(files[i]));
      error = fs_.rename_path(join_path(dir_, temp_name(i)), target);
      if (error == 0) continue;
      what = "rename onto " + target;
      // Refused at the first rename (an immutable file, say), the change
      // can still be taken back whole.
      if (i == 0 && take_back(files)) {
        forget_staged();
        fail_errno(error, location, what);
      }
    }
    if (error == 0 && (error = fs_.sync_dir(dir_)) != 0) what = "sync " + dir_;
  }
  forget_staged();
  if (error == 0 && (error = fs_.unlink_path(journal)) != 0) what = "remove " + journal;
  if (error != 0) complete_or_fail(error, location, what);
  // A journal that comes back after a crash finds its renames done.
  fs_.sync_dir(dir_);
}

void MultiFileCommit::complete_or_fail(int error, int location, const std::string& what) {
  JournalRecovery recovery;
  try {
    recovery = recover_journal(dir_, location, fs_);
  } catch (const Failure&) {
    fail_errno(error, location, what);
  }
  if (!recovery.not_restored.empty()) fail_errno(error, location, what);
}

bool MultiFileCommit::take_back(const std::vector<Staged>& files) {
  // The journal becomes a marker first (by a rename, so it is never torn
  // half way): a kill from here on discards what is left.
  const std::string journal = join_path(dir_, kJournalName);
  int fd = -1;
  std::string marker;
  if (fs_.create_staged(dir_, fd, marker) != 0) return false;
  fs_.close_fd(fd);
  if (fs_.rename_path(marker, journal) != 0) {
    fs_.unlink_path(marker);
    return false;
  }
  // From here the journal is a marker, or a whole journal again after a
  // crash: both leave the directory wholly old or wholly new.
  fs_.sync_dir(dir_);
  for (std::size_t i = 0; i < files.size(); ++i) {
    fs_.unlink_path(join_path(dir_, temp_name(i)));
  }
  fs_.unlink_path(journal);
  fs_.sync_dir(dir_);
  return true;
}

void MultiFileCommit::discard() {
  if (workers_) {
    workers_->abandon();
    workers_.reset();
  }
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    fs_.unlink_path(join_path(dir_, temp_name(i)));
  }
  forget_staged();
  if (started_) {
    fs_.unlink_path(join_path(dir_, kJournalName));
    started_ = false;
  }
}

JournalRecovery recover_journal(const std::string& dir, int location, HostFs& fs) {
  JournalRecovery recovery;
  const std::string journal = join_path(dir, MultiFileCommit::kJournalName);
  // A first reading checks the journal whole and notes each rename's
  // target by a hash (16 bytes a rename, where the entries themselves
  // took some 170 MB for a million); the second makes the renames.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> targets;
  const std::hash<std::string_view> hash_of;
  bool whole = false;
  if (const int error =
          read_journal(fs, journal, whole, [&](const JournalEntry& entry, std::size_t i) {
            targets.emplace_back(hash_of(entry.target), static_cast<std::uint32_t>(i));
          })) {
    if (error == ENOENT) return recovery;
    fail_errno(error, location, "read " + journal);
  }
  if (whole) {
    recovery.outcome = JournalRecovery::Outcome::RolledForward;
    std::sort(targets.begin(), targets.end());
    // Whether entry `i` is the last of its target: a file staged twice keeps
    // its later content, so an earlier entry's target need not match it.
    const auto last_of_target = [&](const std::string& target, std::size_t i) {
      const auto after = std::upper_bound(targets.begin(), targets.end(),
                                          std::make_pair(hash_of(target), UINT32_MAX));
      return after != targets.begin() && std::prev(after)->second == i;
    };
    const CommitGate renames(dir, CommitGate::Side::Renames);
    const int error =
        read_journal(fs, journal, whole, [&](const JournalEntry& entry, std::size_t i) {
          const std::string temp = join_path(dir, entry.temp);
          const std::string target = join_path(dir, entry.target);
          bool present = false;
          if (const int looked = fs.entry_exists(temp, present)) {
            fail_errno(looked, location, "look for " + temp);
          }
          if (present) {
            if (const int renamed = fs.rename_path(temp, target)) {
              fail_errno(renamed, location, "rename onto " + target);
            }
            ++recovery.renamed;
            return;
          }
          // Renamed before the kill, unless the target says otherwise. A file
          // staged twice finds its target holding the later content.
          if (!last_of_target(entry.target, i)) return;
          std::string content;
          const int read = read_whole(fs, target, content);
          const bool restored = read == 0 && content.size() == entry.size &&
                                content_checksum(content) == entry.checksum;
          if (!restored) recovery.not_restored.push_back(entry.target);
        });
    if (error != 0) fail_errno(error, location, "read " + journal);
    if (const int synced = fs.sync_dir(dir)) fail_errno(synced, location, "sync " + dir);
  } else {
    recovery.outcome = JournalRecovery::Outcome::Discarded;
  }
  // What a killed commit staged and did not name in a whole journal goes.
  if (const int error = remove_staged_files(fs, dir)) fail_errno(error, location, "list " + dir);
  if (const int error = fs.unlink_path(journal); error != 0 && error != ENOENT) {
    fail_errno(error, location, "remove " + journal);
  }
  fs.sync_dir(dir);
  return recovery;
}

}  // namespace kartello
