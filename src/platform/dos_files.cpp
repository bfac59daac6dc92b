#include "platform/dos_files.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/text_reader.h"

namespace kartello {

namespace {

constexpr char kDefaultDrive = 'A';

bool is_sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Compares two names as DOS does: ASCII letters without regard to case, the
// two bytes of a full-width character exactly (its trail byte may look like
// a letter).
bool same_dos_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (is_sjis_lead(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (upper_ascii(a[i]) != upper_ascii(b[i])) {
      return false;
    }
  }
  return true;
}

// The DOS form of a name: ASCII letters in upper case, full-width
// characters as they stand. Two names are the same to DOS when their forms
// are equal.
std::string dos_form(std::string_view name) {
  std::string form(name);
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (is_sjis_lead(static_cast<unsigned char>(form[i])) && i + 1 < form.size()) {
      ++i;
    } else {
      form[i] = upper_ascii(form[i]);
    }
  }
  return form;
}

// Bytes read at open: enough for a whole line of the longest length and its
// line end, which decides how the file's lines end.
constexpr std::size_t kFirstWindow = DosFiles::kMaxLineBytes + 2;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr char kEndOfFileMark = 26;

[[noreturn]] void fail_errno(int error, int location, const std::string& what) {
  fail(failure_code_for_errno(error), location, what + ": " + std::strerror(error));
}

bool is_device_name(std::string_view component) {
  static constexpr std::string_view kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                                  "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
  const std::string_view base = component.substr(0, component.find('.'));
  return std::any_of(std::begin(kDevices), std::end(kDevices),
                     [&](std::string_view device) { return same_dos_name(base, device); });
}

// A name DOS would refuse: a device, a wildcard, a colon past the drive, or
// a NUL byte (which would cut the host path short).
bool is_malformed_component(std::string_view component) {
  for (char c : component) {
    if (c == '*' || c == '?' || c == ':' || c == '\0') return true;
  }
  return is_device_name(component);
}

// A DOS name taken apart: its drive and the components below the drive's
// root, with "." dropped and ".." applied (never above the root).
struct ParsedName {
  char drive = kDefaultDrive;
  std::vector<std::string> components;
  bool names_directory = false;  // ends in "\", ".", ".." or is only a drive
};

ParsedName parse_dos_name(std::string_view name, int location) {
  ParsedName parsed;
  std::string_view rest = name;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (!is_drive_letter(rest[0])) {
      fail(code::kNoSuchDrive, location, "no such drive in " + std::string(name));
    }
    parsed.drive = upper_ascii(rest[0]);
    rest.remove_prefix(2);
  }
  // Split on "\" and "/", stepping over both bytes of a full-width
  // character so that a trail byte 0x5C is not taken for a separator.
  std::vector<std::string> raw;
  std::string current;
  bool last_was_separator = true;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (is_sjis_lead(static_cast<unsigned char>(c)) && i + 1 < rest.size()) {
      current += c;
      current += rest[++i];
      last_was_separator = false;
    } else if (c == '\\' || c == '/') {
      raw.push_back(std::move(current));
      current.clear();
      last_was_separator = true;
    } else {
      current += c;
      last_was_separator = false;
    }
  }
  if (!last_was_separator) raw.push_back(std::move(current));
  parsed.names_directory = last_was_separator;

  for (auto& component : raw) {
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!parsed.components.empty()) parsed.components.pop_back();
      continue;
    }
    if (is_malformed_component(component)) {
      fail(code::kBadFileName, location, "malformed file name " + std::string(name));
    }
    parsed.components.push_back(std::move(component));
  }
  if (!raw.empty() && (raw.back() == "." || raw.back() == "..")) parsed.names_directory = true;
  if (parsed.components.empty()) parsed.names_directory = true;
  return parsed;
}

std::string join_path(const std::string& dir, std::string_view name) {
  if (!dir.empty() && dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string current_directory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE || buffer.size() > (1u << 20)) return ".";
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

DosFiles::DosFiles(DriveMap drives, HostFs& fs) : fs_(fs) {
  for (auto& [letter, dir] : drives) {
    drives_[upper_ascii(letter)] = dir.empty() ? std::string(".") : dir;
  }
  if (drives_.find(kDefaultDrive) == drives_.end()) drives_[kDefaultDrive] = current_directory();
}

struct DosFiles::Behind {
  // The names to create, in order, and their callers' locations.
  std::deque<std::pair<std::string, int>> queue;
  bool busy = false;  // the thread works on a path it took from the queue
  bool stopping = false;
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable work;  // to the thread: a path was queued, or stop
  std::condition_variable done;  // to the caller: a path was created
  std::thread thread;
};

namespace {

// Paths queued at most: a scan far ahead of the creating waits for it, so
// that an ESC or a failure leaves little to finish.
constexpr std::size_t kMostQueued = 1024;

}  // namespace

DosFiles::~DosFiles() {
  if (!behind_) return;
  {
    const std::lock_guard lock(behind_->mutex);
    behind_->stopping = true;
  }
  behind_->work.notify_one();
  behind_->thread.join();
}

void DosFiles::create_behind(std::string_view name, int location) {
  if (!behind_) {
    auto behind = std::make_unique<Behind>();
    try {
      behind->thread = std::thread([this, queued = behind.get()] { create_queued(*queued); });
    } catch (const std::system_error&) {
      // No thread to be had: the file is created here and now.
      create_if_missing(name, location);
      return;
    }
    behind_ = std::move(behind);
  }
  std::unique_lock lock(behind_->mutex);
  // After a failure nothing more is created.
  if (behind_->failure) return;
  behind_->done.wait(lock, [&] { return behind_->queue.size() < kMostQueued || behind_->failure; });
  if (behind_->failure) return;
  behind_->queue.emplace_back(std::string(name), location);
  lock.unlock();
  behind_->work.notify_one();
}

void DosFiles::create_queued(Behind& behind) {
  std::unique_lock lock(behind.mutex);
  for (;;) {
    behind.work.wait(lock, [&] { return behind.stopping || !behind.queue.empty(); });
    if (behind.queue.empty()) return;
    const auto [name, location] = std::move(behind.queue.front());
    behind.queue.pop_front();
    behind.busy = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      create_if_missing(name, location);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    behind.busy = false;
    if (failure) {
      behind.failure = failure;
      behind.failed = true;
      behind.queue.clear();
    }
    behind.done.notify_all();
  }
}

void DosFiles::wait_behind() const {
  if (!behind_) return;
  std::unique_lock lock(behind_->mutex);
  behind_->done.wait(lock, [&] { return behind_->queue.empty() && !behind_->busy; });
}

void DosFiles::settle_behind() {
  wait_behind();
  if (!behind_) return;
  std::exception_ptr failure;
  {
    const std::lock_guard lock(behind_->mutex);
    failure = std::exchange(behind_->failure, nullptr);
    behind_->failed = false;
  }
  if (failure) std::rethrow_exception(failure);
}

bool DosFiles::behind_failed() const {
  return behind_ && behind_->failed.load(std::memory_order_relaxed);
}

void DosFiles::create_if_missing(std::string_view name, int location) {
  // Found and created as open does; a file that came meanwhile stays as it is.
  const std::string path = confined(resolve_name(name, location), Follow::Everything, location);
  std::uint64_t size = 0;
  if (!open_host(path, size, location, true)) create_missing(path, location);
}

void DosFiles::create_missing(const std::string& path, int location) {
  DirIndex* index = fresh_index(parent_of(path));
  if (const int error = fs_.create_empty(path)) fail_errno(error, location, "create " + path);
  note_entry(index, path, true);
}

std::string DosFiles::host_path(std::string_view name, int location) {
  wait_behind();
  return resolve_name(name, location);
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

std::string DosFiles::resolve_name(std::string_view name, int location) {
  const ParsedName parsed = parse_dos_name(name, location);
  const auto drive = drives_.find(parsed.drive);
  if (drive == drives_.end()) {
    fail(code::kNoSuchDrive, location, std::string("drive ") + parsed.drive + ": is not mapped");
  }
  if (parsed.names_directory) {
    fail(code::kBadFileName, location, "no file name in " + std::string(name));
  }

  // A drive whose directory is gone is like a drive without a disk.
  bool root_is_dir = false;
  if (const int error = fs_.is_dir(drive->second, root_is_dir))
    fail_errno(error, location, std::string(name));
  if (!root_is_dir) {
    fail(code::kDriveNotReady, location,
         std::string("drive ") + parsed.drive + ": " + drive->second + " is not a directory");
  }

  // Each component takes the spelling of an existing entry that matches it
  // without regard to case; one that exists as given is taken as it is, which
  // also settles the choice when a directory holds "a" and "A".
  std::string path = drive->second;
  for (std::size_t i = 0; i < parsed.components.size(); ++i) {
    const std::string& component = parsed.components[i];
    std::string chosen = component;
    bool exact = false;
    if (const int error = fs_.exists(join_path(path, component), exact)) {
      fail_errno(error, location, std::string(name));
    }
    if (!exact) chosen = match_in_dir(path, component);
    path = join_path(path, chosen);
    if (i + 1 < parsed.components.size()) {
      bool dir = false;
      if (const int error = fs_.is_dir(path, dir)) fail_errno(error, location, std::string(name));
      if (!dir) {
        fail(code::kFileNotFound, location, "no directory " + path + " for " + std::string(name));
      }
    }
  }
  return path;
}

std::vector<std::string> case_spellings(std::string_view component, std::size_t most_letters) {
  // The positions of the ASCII letters, outside full-width characters.
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < component.size(); ++i) {
    if (is_sjis_lead(static_cast<unsigned char>(component[i])) && i + 1 < component.size()) {
      ++i;
    } else if (upper_ascii(component[i]) != lower_ascii(component[i])) {
      letters.push_back(i);
    }
  }
  if (letters.size() > most_letters) return {};
  // Spelling number m puts a small letter where its bit is set, the first
  // letter's the highest: counting up walks the spellings in byte order.
  const unsigned count = 1u << letters.size();
  std::vector<std::string> spellings;
  spellings.reserve(count);
  std::string spelling(component);
  for (unsigned m = 0; m < count; ++m) {
    for (std::size_t k = 0; k < letters.size(); ++k) {
      const bool small = (m >> (letters.size() - 1 - k)) & 1u;
      const char c = component[letters[k]];
      spelling[letters[k]] = small ? lower_ascii(c) : upper_ascii(c);
    }
    spellings.push_back(spelling);
  }
  return spellings;
}

std::optional<std::string> DosFiles::probe_spellings(const std::string& dir,
                                                     const std::string& component) {
  const std::vector<std::string> spellings = case_spellings(component, kMostProbedLetters);
  if (spellings.empty()) return std::nullopt;
  // The first one found is the one a listing would choose.
  for (const std::string& spelling : spellings) {
    bool present = false;
    if (fs_.entry_exists(join_path(dir, spelling), present) != 0) return std::nullopt;
    if (present) return spelling;
  }
  return component;
}

std::string DosFiles::match_in_dir(const std::string& dir, const std::string& component) {
  // A name with few letters has few spellings: asking for each costs less
  // than listing a directory of many pages, and leaves the listing (and
  // its being stale after a create) out of a search that creates pages.
  if (std::optional<std::string> spelling = probe_spellings(dir, component)) return *spelling;
  // A search over many pages asks for many names that do not exist; the
  // directory is listed again only when its stamp says its entries changed.
  DirStamp stamp;
  if (fs_.dir_stamp(dir, stamp) != 0) return component;
  DirIndex& index = indexes_[{stamp.device, stamp.inode}];
  if (!index.listed || !(index.stamp == stamp)) {
    std::vector<std::string> entries;
    // An unreadable directory may still be searchable: then the name is
    // used as given and the host decides.
    if (fs_.list_dir(dir, entries) != 0) {
      indexes_.erase({stamp.device, stamp.inode});
      return component;
    }
    index.names.clear();
    index.stamp = stamp;
    index.listed = true;
    for (std::string& entry : entries) {
      std::string form = dos_form(entry);
      auto [slot, added] = index.names.try_emplace(std::move(form), entry);
      if (!added && entry < slot->second) slot->second = std::move(entry);
    }
  }
  const auto match = index.names.find(dos_form(component));
  return match == index.names.end() ? component : match->second;
}

DosFiles::DirIndex* DosFiles::fresh_index(const std::string& dir) {
  if (indexes_.empty()) return nullptr;
  DirStamp stamp;
  if (fs_.dir_stamp(dir, stamp) != 0) return nullptr;
  const auto found = indexes_.find({stamp.device, stamp.inode});
  if (found == indexes_.end() || !(found->second.stamp == stamp)) return nullptr;
  return &found->second;
}

void DosFiles::note_entry(DirIndex* index, const std::string& path, bool added) {
  // An index that was out of date before this change is listed again at
  // its next lookup anyway.
  if (index == nullptr) return;
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string form = dos_form(name);
  if (added) {
    auto [slot, fresh] = index->names.try_emplace(form, name);
    if (!fresh && name < slot->second) slot->second = name;
  } else if (const auto entry = index->names.find(form);
             entry != index->names.end() && entry->second == name) {
    // Another spelling of the same name may remain; the next lookup lists
    // the directory again to find it.
    index->listed = false;
    return;
  }
  // The change was this program's own and the listing was up to date
  // before it: it is up to date again.
  if (fs_.dir_stamp(parent_of(path), index->stamp) != 0) index->listed = false;
}

std::string DosFiles::confined(const std::string& path, Follow follow, int location) {
  std::string real;
  const std::string target = follow == Follow::Everything ? path : parent_of(path);
  if (const int error = fs_.resolve(target, real)) fail_errno(error, location, path);
  const auto inside = [&](const std::string& root) {
    std::string real_root;
    if (fs_.resolve(root, real_root) != 0) return false;
    if (real_root == "/") return true;
    return real == real_root || (real.size() > real_root.size() && real.starts_with(real_root) &&
                                 real[real_root.size()] == '/');
  };
  if (!std::any_of(drives_.begin(), drives_.end(),
                   [&](const auto& drive) { return inside(drive.second); })) {
    fail(code::kWriteProtected, location, path + " leads out of the drives, to " + real);
  }
  if (follow == Follow::Everything) return real;
  return join_path(real, path.substr(path.rfind('/') + 1));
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
  file.host_path = confined(resolve_name(name, location), Follow::Everything, location);
  std::uint64_t size = 0;
  file.fd = open_host(file.host_path, size, location, true);
  if (!file.fd) {
    // Opening creates a missing file at once, so it exists even if nothing
    // is ever written to it.
    create_missing(file.host_path, location);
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
  const std::string path = confined(resolve_name(name, location), Follow::Everything, location);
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

void DosFiles::write_line(int number, std::string_view text, int location) {
  wait_behind();
  OpenFile& file = open_file(number, location);
  file.output.append(text);
  file.output.append("\r\n");
  file.written = true;
}

void DosFiles::sweep_stale_temps(const std::string& dir) {
  try {
    sweeps_.emplace_back([&fs = fs_, dir] {
      try {
        fs.remove_stale_temps(dir);
      } catch (...) {
        // Out of memory for the listing: the leftovers wait for a later run.
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the sweep is done here and now.
    fs_.remove_stale_temps(dir);
  }
}

int DosFiles::replace_file(const std::string& path, const std::string& bytes,
                           const std::string* previous) {
  const std::string dir = parent_of(path);
  // Temporary files that a killed run left here go, once per directory. A
  // directory of a million pages takes a good part of a second to list, so
  // the sweep runs beside this save and whatever follows it (a search of
  // every page): it removes only files of runs no longer alive, never this
  // run's own. A failure to sweep is no failure of the save.
  if (swept_dirs_.insert(dir).second) sweep_stale_temps(dir);
  DirIndex* index = fresh_index(dir);
  int fd = -1;
  std::string temp;
  if (const int error = fs_.create_temp(dir, fd, temp)) return error;

  const auto discard = [&](int error, bool still_open) {
    if (still_open) fs_.close_fd(fd);
    fs_.unlink_path(temp);
    return error;
  };
  // The final permissions come before any data, so the content is never
  // readable by more users than the file it replaces allows.
  if (const int error = fs_.keep_mode(path, fd)) return discard(error, true);
  if (const int error = fs_.write_all(fd, bytes)) return discard(error, true);
  if (const int error = fs_.sync(fd)) return discard(error, true);
  if (const int error = fs_.close_fd(fd)) return discard(error, false);
  if (const int error = fs_.rename_path(temp, path)) return discard(error, false);
  note_entry(index, path, true);
  if (const int error = fs_.sync_dir(dir)) {
    // The new content is in place but its entry may not be durable. The
    // caller is told the save failed, so the old content goes back: what the
    // disk holds then matches what the user was told.
    if (previous != nullptr) {
      replace_file(path, *previous, nullptr);
    }
    return error;
  }
  return 0;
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
    const int error =
        replace_file(file.host_path, file.output, file.previous ? &*file.previous : nullptr);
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
  wait_behind();
  if (behind_) {
    const std::lock_guard lock(behind_->mutex);
    behind_->failure = nullptr;
    behind_->failed = false;
  }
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
  const std::string path = confined(resolve_name(name, location), Follow::AllButLast, location);
  bool present = false;
  if (const int error = fs_.exists(path, present)) fail_errno(error, location, "delete " + path);
  if (!present) fail(code::kFileNotFound, location, "delete " + path + ": no such file");
  DirIndex* index = fresh_index(parent_of(path));
  if (const int error = fs_.unlink_path(path)) fail_errno(error, location, "delete " + path);
  note_entry(index, path, false);
}

void DosFiles::rename(std::string_view from, std::string_view to, int location) {
  wait_behind();
  const ParsedName from_name = parse_dos_name(from, location);
  const ParsedName to_name = parse_dos_name(to, location);
  const std::string from_path =
      confined(resolve_name(from, location), Follow::AllButLast, location);
  const std::string to_path = confined(resolve_name(to, location), Follow::AllButLast, location);
  // DOS renames within one drive only; two drives may well be two devices.
  if (from_name.drive != to_name.drive) {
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
  DirIndex* from_index = fresh_index(parent_of(from_path));
  DirIndex* to_index = fresh_index(parent_of(to_path));
  if (const int error = fs_.rename_path(from_path, to_path)) {
    fail_errno(error, location, "rename " + from_path + " to " + to_path);
  }
  note_entry(from_index, from_path, false);
  note_entry(to_index, to_path, true);
}

std::uint64_t DosFiles::free_bytes(std::string_view drive, int location) {
  wait_behind();
  if (drive.size() != 2 || drive[1] != ':' || !is_drive_letter(drive[0])) {
    fail(code::kNoSuchDrive, location, "no such drive " + std::string(drive));
  }
  const auto mapped = drives_.find(upper_ascii(drive[0]));
  if (mapped == drives_.end())
    fail(code::kNoSuchDrive, location, "drive " + std::string(drive) + " is not mapped");
  std::uint64_t bytes = 0;
  if (const int error = fs_.free_bytes(mapped->second, bytes)) {
    if (error == ENOENT || error == ENOTDIR) {
      fail(code::kDriveNotReady, location,
           "drive " + std::string(drive) + " " + mapped->second + " is missing");
    }
    fail_errno(error, location, "free space of " + mapped->second);
  }
  return bytes;
}

}  // namespace kartello
