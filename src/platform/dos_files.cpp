#include "platform/dos_files.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/text_reader.h"

namespace kartello {

namespace {

constexpr char kDefaultDrive = 'A';

bool is_sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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

std::string DosFiles::host_path(std::string_view name, int location) const {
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
    if (!exact) {
      std::vector<std::string> entries;
      // An unreadable directory may still be searchable: then the name is
      // used as given and the host decides.
      if (fs_.list_dir(path, entries) == 0) {
        std::sort(entries.begin(), entries.end());
        const auto match = std::find_if(entries.begin(), entries.end(), [&](const std::string& e) {
          return same_dos_name(e, component);
        });
        if (match != entries.end()) chosen = *match;
      }
    }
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

void DosFiles::open(std::string_view name, int number, int location) {
  if (number != 1 && number != 2) {
    fail(code::kBadFileNumber, location, "bad file number " + std::to_string(number));
  }
  if (files_[number]) {
    fail(code::kFileAlreadyOpen, location, "file " + std::to_string(number) + " is already open");
  }
  OpenFile file;
  file.host_path = host_path(name, location);
  int error = fs_.read_file(file.host_path, file.content);
  if (error == ENOENT) {
    // Opening creates a missing file at once, so it exists even if nothing
    // is ever written to it.
    error = fs_.create_empty(file.host_path);
    file.content.clear();
  }
  if (error != 0) fail_errno(error, location, "open " + file.host_path);
  file.data_end = readable_length(file.content);
  file.line_ends = line_ends_of(std::string_view(file.content).substr(0, file.data_end));
  files_[number] = std::move(file);
}

DosFiles::OpenFile& DosFiles::open_file(int number, int location) {
  if ((number != 1 && number != 2) || !files_[number]) {
    fail(code::kBadFileNumber, location, "file " + std::to_string(number) + " is not open");
  }
  return *files_[number];
}

std::string DosFiles::read_line(int number, int location) {
  OpenFile& file = open_file(number, location);
  if (file.read_pos >= file.data_end) {
    fail(code::kInputPastEnd, location, "read past the end of " + file.host_path);
  }
  return take_line(std::string_view(file.content).substr(0, file.data_end), file.read_pos,
                   file.line_ends);
}

std::string DosFiles::read_field(int number, int location) {
  OpenFile& file = open_file(number, location);
  if (file.read_pos >= file.data_end) {
    fail(code::kInputPastEnd, location, "read past the end of " + file.host_path);
  }
  return take_field(std::string_view(file.content).substr(0, file.data_end), file.read_pos,
                    file.line_ends);
}

double DosFiles::read_number(int number, int location) {
  return leading_number(read_field(number, location));
}

bool DosFiles::at_end(int number, int location) {
  const OpenFile& file = open_file(number, location);
  return file.read_pos >= file.data_end;
}

void DosFiles::write_line(int number, std::string_view text, int location) {
  OpenFile& file = open_file(number, location);
  file.output.append(text);
  file.output.append("\r\n");
  file.written = true;
}

int DosFiles::replace_file(const std::string& path, const std::string& bytes,
                           const std::string* previous) {
  const std::string dir = parent_of(path);
  int fd = -1;
  std::string temp;
  if (const int error = fs_.create_temp(dir, fd, temp)) return error;

  const auto discard = [&](int error, bool still_open) {
    if (still_open) fs_.close_fd(fd);
    fs_.unlink_path(temp);
    return error;
  };
  if (const int error = fs_.write_all(fd, bytes)) return discard(error, true);
  if (const int error = fs_.keep_mode(path, fd)) return discard(error, true);
  if (const int error = fs_.sync(fd)) return discard(error, true);
  if (const int error = fs_.close_fd(fd)) return discard(error, false);
  if (const int error = fs_.rename_path(temp, path)) return discard(error, false);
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
  // Every file is closed and every written file tried, even after one fails,
  // so that no file stays open and no other file's lines are lost.
  std::optional<Failure> first_failure;
  for (auto& slot : files_) {
    if (!slot) continue;
    OpenFile file = std::move(*slot);
    slot.reset();
    if (!file.written) continue;
    const int error = replace_file(file.host_path, file.output, &file.content);
    if (error != 0 && !first_failure) {
      first_failure.emplace(failure_code_for_errno(error), location,
                            "write " + file.host_path + ": " + std::strerror(error) + " (failure " +
                                std::to_string(failure_code_for_errno(error)) + ")");
    }
  }
  if (first_failure) throw *first_failure;
}

void DosFiles::abandon_all() {
  for (auto& slot : files_) slot.reset();
}

bool DosFiles::any_open() const {
  return std::any_of(files_.begin(), files_.end(),
                     [](const auto& slot) { return slot.has_value(); });
}

void DosFiles::remove(std::string_view name, int location) {
  const std::string path = host_path(name, location);
  bool present = false;
  if (const int error = fs_.exists(path, present)) fail_errno(error, location, "delete " + path);
  if (!present) fail(code::kFileNotFound, location, "delete " + path + ": no such file");
  if (const int error = fs_.unlink_path(path)) fail_errno(error, location, "delete " + path);
}

void DosFiles::rename(std::string_view from, std::string_view to, int location) {
  const ParsedName from_name = parse_dos_name(from, location);
  const ParsedName to_name = parse_dos_name(to, location);
  const std::string from_path = host_path(from, location);
  const std::string to_path = host_path(to, location);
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
  if (const int error = fs_.rename_path(from_path, to_path)) {
    fail_errno(error, location, "rename " + from_path + " to " + to_path);
  }
}

std::uint64_t DosFiles::free_bytes(std::string_view drive, int location) {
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
