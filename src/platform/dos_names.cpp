#include "platform/dos_names.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/failure.h"

namespace kartello {

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

[[noreturn]] void fail_errno(int error, int location, const std::string& what) {
  fail(failure_code_for_errno(error), location, what + ": " + std::strerror(error));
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

namespace {

constexpr char kDefaultDrive = 'A';

bool is_sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

std::string current_directory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE || buffer.size() > (1u << 20)) return ".";
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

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

DosNames::DosNames(DriveMap drives, HostFs& fs) : fs_(fs) {
  for (auto& [letter, dir] : drives) {
    drives_[upper_ascii(letter)] = dir.empty() ? std::string(".") : dir;
  }
  if (drives_.find(kDefaultDrive) == drives_.end()) drives_[kDefaultDrive] = current_directory();
}

char DosNames::drive_of(std::string_view name, int location) const {
  return parse_dos_name(name, location).drive;
}

std::size_t last_component_start(std::string_view name) {
  std::size_t start = (name.size() >= 2 && name[1] == ':') ? 2 : 0;
  for (std::size_t i = start; i < name.size(); ++i) {
    if (is_sjis_lead(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
      ++i;
    } else if (name[i] == '\\' || name[i] == '/') {
      start = i + 1;
    }
  }
  return start;
}

std::string DosNames::resolve(std::string_view name, int location, Last last) {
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
    if (last == Last::AsGiven && i + 1 == parsed.components.size()) {
      path = join_path(path, chosen);
      break;
    }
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

std::optional<std::string> DosNames::probe_spellings(const std::string& dir,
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

std::string DosNames::match_in_dir(const std::string& dir, const std::string& component) {
  // A name with few letters has few spellings: asking for each costs less
  // than listing a directory of many pages, and leaves the listing (and
  // its being stale after a create) out of a search that creates pages.
  if (std::optional<std::string> spelling = probe_spellings(dir, component)) return *spelling;
  // A search over many pages asks for many names that do not exist; the
  // directory is listed again only when its stamp says its entries changed.
  // An unreadable directory may still be searchable: then the name is used
  // as given and the host decides.
  const DirIndex* index = current_index(dir);
  if (index == nullptr) return component;
  const auto match = index->names.find(dos_form(component));
  return match == index->names.end() ? component : match->second;
}

DosNames::DirIndex* DosNames::current_index(const std::string& dir) {
  // The stamp is taken before the listing: an entry changed while it runs
  // changes the stamp, and the next look lists again. A change later in
  // the tick of the stamp may leave it as it is: such a listing answers
  // this look only.
  const StampTick tick = StampTick::now();
  DirStamp stamp;
  if (fs_.dir_stamp(dir, stamp) != 0) return nullptr;
  DirIndex& index = indexes_[{stamp.device, stamp.inode}];
  if (!index.listed || !index.settled || !(index.stamp == stamp)) {
    std::vector<std::string> entries;
    if (fs_.list_dir(dir, entries) != 0) {
      indexes_.erase({stamp.device, stamp.inode});
      return nullptr;
    }
    index.names.clear();
    index.stamp = stamp;
    index.listed = true;
    index.settled = tick.settles(stamp);
    for (std::string& entry : entries) {
      std::string form = dos_form(entry);
      auto [slot, added] = index.names.try_emplace(std::move(form), entry);
      if (!added && entry < slot->second) slot->second = std::move(entry);
    }
  }
  return &index;
}

std::vector<bool> DosNames::holds(const std::string& dir,
                                  const std::vector<std::string>& components) {
  std::vector<bool> held(components.size(), false);
  const DirIndex* index = current_index(dir);
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (index != nullptr) {
      held[i] = index->names.count(dos_form(components[i])) > 0;
    } else {
      bool present = false;
      held[i] = fs_.entry_exists(join_path(dir, match_in_dir(dir, components[i])), present) == 0 &&
                present;
    }
  }
  return held;
}

DosNames::DirIndex* DosNames::fresh_index(const std::string& dir) {
  if (indexes_.empty()) return nullptr;
  DirStamp stamp;
  if (fs_.dir_stamp(dir, stamp) != 0) return nullptr;
  const auto found = indexes_.find({stamp.device, stamp.inode});
  if (found == indexes_.end() || !(found->second.stamp == stamp)) return nullptr;
  return &found->second;
}

void DosNames::note_entry(DirIndex* index, const std::string& path, bool added) {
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
  // The change was this program's own and the index was up to date before
  // it: it is up to date again. Its new stamp is of this tick, which a later
  // change could keep; but a program changing a directory's entries is
  // their one writer (a deck's writer holds its lock), and a search that
  // creates pages behind it must not list the directory for every page.
  if (fs_.dir_stamp(parent_of(path), index->stamp) != 0) {
    index->listed = false;
  } else {
    index->settled = true;
  }
}

std::string DosNames::confined(const std::string& path, Follow follow, int location) {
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

}  // namespace kartello
