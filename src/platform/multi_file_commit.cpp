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
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/commit_gate.h"
#include "platform/dos_names.h"
#include "platform/failure.h"

namespace kartello {

namespace {

// Syncs run on this many threads: the kernel joins syncs that wait at once
// into one journal commit of the file system, where one after another each
// pays for its own.
constexpr int kSyncThreads = 16;
// Files handed to the threads at a time; each holds a descriptor until its
// sync, and two batches are open at most.
constexpr std::size_t kSyncBatch = 256;
// The journal is written in pieces of about this size.
constexpr std::size_t kJournalPiece = 64 * 1024;
// The end of a staged file's name.
constexpr std::string_view kStagedEnd = ".new";
// The number of a staged file whose name is kept as it is.
constexpr std::uint64_t kOddTemp = UINT64_MAX;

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

// The renames of a journal, or nullopt when it is torn.
struct JournalEntry {
  std::string temp, target;
  std::uint64_t size = 0;
  std::uint32_t checksum = 0;
};

std::optional<std::vector<JournalEntry>> parse_journal(std::string_view text) {
  if (!text.starts_with(kJournalHead) || !text.ends_with('\n')) return std::nullopt;
  const std::size_t last_start = text.rfind('\n', text.size() - 2) + 1;
  const std::string_view body = text.substr(0, last_start);
  const std::string_view last = text.substr(last_start, text.size() - last_start - 1);
  std::vector<JournalEntry> entries;
  std::size_t pos = kJournalHead.size();
  while (pos < body.size()) {
    const std::size_t end = body.find('\n', pos);
    const std::string_view line = body.substr(pos, end - pos);
    pos = end + 1;
    // "R size checksum temp target"
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at <= line.size();) {
      const std::size_t blank = std::min(line.find(' ', at), line.size());
      fields.push_back(line.substr(at, blank - at));
      at = blank + 1;
    }
    if (fields.size() != 5 || fields[0] != "R") return std::nullopt;
    JournalEntry entry;
    if (std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), entry.size).ec !=
        std::errc{}) {
      return std::nullopt;
    }
    if (std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), entry.checksum, 16)
            .ec != std::errc{}) {
      return std::nullopt;
    }
    auto temp = unescaped(fields[3]);
    auto target = unescaped(fields[4]);
    if (!temp || !target || !is_staged_name(*temp)) return std::nullopt;
    entry.temp = std::move(*temp);
    entry.target = std::move(*target);
    entries.push_back(std::move(entry));
  }
  const std::string expected =
      "E " + std::to_string(entries.size()) + " " + hex32(content_checksum(body));
  if (last != expected) return std::nullopt;
  return entries;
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

// The threads that sync and close the staged files, and the first failure.
// Files go to the threads a batch at a time, once the whole batch is
// written: synced together, files whose inodes and directory blocks share
// a block of the disk get it written once, where a sync at each file's
// close writes it again for every file.
struct MultiFileCommit::Syncs {
  explicit Syncs(HostFs& host) : fs(host) {
    filling.reserve(kSyncBatch);
    for (int i = 0; i < kSyncThreads; ++i) {
      try {
        threads.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        if (threads.empty()) throw;
        break;
      }
    }
  }
  ~Syncs() {
    {
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    work.notify_all();
    for (std::thread& thread : threads) thread.join();
    for (const Waiting& file : filling) fs.close_fd(file.fd);
  }
  // The file staged as number `index`, written and open as `fd`.
  void add(int fd, std::size_t index) {
    filling.push_back({fd, index});
    if (filling.size() >= kSyncBatch) hand_over();
  }
  // Waits for every sync; the first failure's errno (0 for none) and the
  // index of its file.
  int wait(std::size_t& index) {
    hand_over();
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return waiting.empty() && busy == 0; });
    index = failed_index;
    return error;
  }
  // Closes the files still waiting without syncing them: the change is
  // given up.
  void abandon() {
    const std::lock_guard lock(mutex);
    skip = true;
  }

  struct Waiting {
    int fd;
    std::size_t index;
  };

  void hand_over() {
    if (filling.empty()) return;
    std::unique_lock lock(mutex);
    // One batch syncs while the next is written: the descriptors held stay
    // within two batches.
    done.wait(lock, [&] { return waiting.empty(); });
    waiting.insert(waiting.end(), filling.begin(), filling.end());
    filling.clear();
    lock.unlock();
    work.notify_all();
  }
  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return stopping || !waiting.empty(); });
      if (waiting.empty()) return;
      const Waiting file = waiting.front();
      waiting.pop_front();
      ++busy;
      const bool skipping = skip || error != 0;
      lock.unlock();
      int result = skipping ? 0 : fs.sync(file.fd);
      const int closed = fs.close_fd(file.fd);
      if (result == 0 && !skipping) result = closed;
      lock.lock();
      --busy;
      if (result != 0 && error == 0) {
        error = result;
        failed_index = file.index;
      }
      done.notify_all();
    }
  }

  HostFs& fs;
  std::vector<Waiting> filling;  // written, not yet handed over (the staging thread's)
  std::mutex mutex;
  std::condition_variable work, done;
  std::deque<Waiting> waiting;
  int busy = 0;
  bool stopping = false;
  bool skip = false;
  int error = 0;
  std::size_t failed_index = 0;
  std::vector<std::thread> threads;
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
  syncs_ = std::make_unique<Syncs>(fs_);
  started_ = true;
}

void MultiFileCommit::give_up(int error, int location, const std::string& what) {
  discard();
  fail_errno(error, location, what);
}

std::string MultiFileCommit::temp_name(const Staged& file, std::size_t index) const {
  if (file.temp_number == kOddTemp) {
    for (const auto& [at, name] : odd_temps_) {
      if (at == index) return name;
    }
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx",
                static_cast<unsigned long long>(file.temp_number));
  return temp_prefix_ + digits + std::string(kStagedEnd);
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
  int fd = -1;
  std::string temp;
  if (const int error = fs_.create_staged(dir_, fd, temp, kind == Target::Missing)) {
    give_up(error, location, "stage " + target);
  }
  Staged file;
  file.size = bytes.size();
  file.checksum = content_checksum(bytes);
  file.target_at = static_cast<std::uint32_t>(targets_.size());
  targets_.append(name).push_back('\0');
  // The name is kept as its number when it has the commit's form.
  const std::string_view temp_base = std::string_view(temp).substr(temp.rfind('/') + 1);
  if (temp_prefix_.empty() && temp_base.size() > 16 + kStagedEnd.size()) {
    temp_prefix_ = temp_base.substr(0, temp_base.size() - 16 - kStagedEnd.size());
  }
  const bool numbered = temp_base.size() == temp_prefix_.size() + 16 + kStagedEnd.size() &&
                        temp_base.starts_with(temp_prefix_) && temp_base.ends_with(kStagedEnd);
  if (numbered) {
    const char* digits = temp_base.data() + temp_prefix_.size();
    const auto [end, error] = std::from_chars(digits, digits + 16, file.temp_number, 16);
    if (error != std::errc{} || end != digits + 16 || file.temp_number == kOddTemp) {
      file.temp_number = kOddTemp;
    }
  } else {
    file.temp_number = kOddTemp;
  }
  if (file.temp_number == kOddTemp) odd_temps_.emplace_back(staged_.size(), temp_base);
  staged_.push_back(file);
  // The permissions of the file it replaces before any data.
  int error = kind == Target::Missing ? 0 : fs_.keep_mode(target, fd);
  if (error == 0) error = fs_.write_all(fd, std::string(bytes));
  if (error != 0) {
    fs_.close_fd(fd);
    give_up(error, location, "write " + temp + " for " + target);
  }
  syncs_->add(fd, staged_.size() - 1);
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
             escaped(temp_name(file, i)) + " " + escaped(target_name(file)) + "\n";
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
  odd_temps_.clear();
  temp_prefix_.clear();
}

void MultiFileCommit::commit(int location) {
  if (!started_) return;
  std::size_t failed = 0;
  if (const int error = syncs_->wait(failed)) {
    give_up(error, location, "sync " + join_path(dir_, target_name(staged_[failed])));
  }
  syncs_.reset();
  if (const int error = fs_.sync_dir(dir_)) give_up(error, location, "sync " + dir_);

  // The journal is written beside itself and renamed over the marker, so it
  // is whole or the marker; its own checksum guards against the disk.
  const std::string journal = join_path(dir_, kJournalName);
  {
    int fd = -1;
    std::string temp;
    if (const int error = fs_.create_staged(dir_, fd, temp, false)) {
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
      error = fs_.rename_path(join_path(dir_, temp_name(files[i], i)), target);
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
  if (fs_.create_staged(dir_, fd, marker, false) != 0) return false;
  fs_.close_fd(fd);
  if (fs_.rename_path(marker, journal) != 0) {
    fs_.unlink_path(marker);
    return false;
  }
  // From here the journal is a marker, or a whole journal again after a
  // crash: both leave the directory wholly old or wholly new.
  fs_.sync_dir(dir_);
  for (std::size_t i = 0; i < files.size(); ++i) {
    fs_.unlink_path(join_path(dir_, temp_name(files[i], i)));
  }
  fs_.unlink_path(journal);
  fs_.sync_dir(dir_);
  return true;
}

void MultiFileCommit::discard() {
  if (syncs_) {
    syncs_->abandon();
    syncs_.reset();
  }
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    fs_.unlink_path(join_path(dir_, temp_name(staged_[i], i)));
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
  std::string text;
  if (const int error = read_whole(fs, journal, text)) {
    if (error == ENOENT) return recovery;
    fail_errno(error, location, "read " + journal);
  }
  const std::optional<std::vector<JournalEntry>> entries = parse_journal(text);
  if (entries) {
    recovery.outcome = JournalRecovery::Outcome::RolledForward;
    // The last entry of each target: a file staged twice keeps its later
    // content, so an earlier entry's target need not match it.
    std::unordered_map<std::string_view, std::size_t> last_of;
    for (std::size_t i = 0; i < entries->size(); ++i) last_of[(*entries)[i].target] = i;
    const CommitGate renames(dir, CommitGate::Side::Renames);
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const JournalEntry& entry = (*entries)[i];
      const std::string temp = join_path(dir, entry.temp);
      const std::string target = join_path(dir, entry.target);
      bool present = false;
      if (const int error = fs.entry_exists(temp, present)) {
        fail_errno(error, location, "look for " + temp);
      }
      if (present) {
        if (const int error = fs.rename_path(temp, target)) {
          fail_errno(error, location, "rename onto " + target);
        }
        ++recovery.renamed;
        continue;
      }
      // Renamed before the kill, unless the target says otherwise. A file
      // staged twice finds its target holding the later content.
      if (last_of[entry.target] != i) continue;
      std::string content;
      const int error = read_whole(fs, target, content);
      const bool whole =
          error == 0 && content.size() == entry.size && content_checksum(content) == entry.checksum;
      if (!whole) recovery.not_restored.push_back(entry.target);
    }
    if (const int error = fs.sync_dir(dir)) fail_errno(error, location, "sync " + dir);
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
