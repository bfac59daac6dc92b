#include "platform/deck_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/multi_file_commit.h"

namespace kartello {

namespace {

using Key = std::pair<dev_t, ino_t>;

std::string read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

LockHolder describe_process(long pid) {
  LockHolder holder;
  holder.pid = pid;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string command = read_small_file(proc + "/cmdline");
  while (!command.empty() && command.back() == '\0') command.pop_back();
  for (char& c : command) {
    if (c == '\0') c = ' ';
  }
  holder.command = command;
  // "pid (comm) S ...": the state follows the last ")".
  const std::string stat = read_small_file(proc + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close != std::string::npos && close + 2 < stat.size()) {
    const char state = stat[close + 2];
    holder.stopped = state == 'T' || state == 't';
  }
  if (holder.command.empty() && close != std::string::npos) {
    const std::size_t open = stat.find('(');
    if (open < close) holder.command = stat.substr(open + 1, close - open - 1);
  }
  for (const char* fd : {"/fd/0", "/fd/1", "/fd/2"}) {
    char target[256];
    const ssize_t length = ::readlink((proc + fd).c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string path(target, static_cast<std::size_t>(length));
    if (path.starts_with("/dev/pts/") || path.starts_with("/dev/tty")) {
      holder.terminal = path;
      break;
    }
  }
  return holder;
}

// The descriptors of the directories this process has locked.
struct Registry {
  std::mutex mutex;
  std::map<Key, std::weak_ptr<DeckLock::Entry>> entries;
};

Registry& registry() {
  static Registry* instance = new Registry;  // outlives every hold
  return *instance;
}

}  // namespace

struct DeckLock::Entry {
  Key key;
  int fd = -1;
  ~Entry() {
    // Closing the last descriptor of the open file gives the lock back.
    ::close(fd);
  }
};

std::string LockHolder::description() const {
  std::string text = pid > 0 ? "process " + std::to_string(pid) : "another process";
  // The command line last: it is the long part, the one a short line cuts.
  if (stopped) text += ", stopped";
  if (!terminal.empty()) text += (stopped ? ", on " : " on ") + terminal;
  if (!command.empty()) text += " (" + command + ")";
  return text;
}

std::optional<LockHolder> deck_lock_holder(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::istringstream locks(read_small_file("/proc/locks"));
  const long self = static_cast<long>(::getpid());
  for (std::string line; std::getline(locks, line);) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line
    // has "->" after the number.
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    fields >> number >> kind;
    if (kind == "->") continue;
    fields >> mode >> access >> pid >> where;
    if (kind != "FLOCK" || where != device) continue;
    long holder = 0;
    try {
      holder = std::stol(pid);
    } catch (const std::exception&) {
      holder = 0;
    }
    if (holder == self) continue;
    return holder > 0 ? describe_process(holder) : LockHolder{};
  }
  return std::nullopt;
}

DeckLock::DeckLock(const std::string& dir, Wait wait) : dir_(dir) {
  int fd = -1;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error_ = errno;
    ::close(fd);
    return;
  }
  const Key key{st.st_dev, st.st_ino};
  Registry& known = registry();
  {
    const std::lock_guard lock(known.mutex);
    if (const auto found = known.entries.find(key); found != known.entries.end()) {
      if (std::shared_ptr<Entry> entry = found->second.lock()) {
        ::close(fd);
        entry_ = std::move(entry);
        return;
      }
    }
  }
  // A holder that is gone by the time it is looked for has just let go:
  // the lock is tried again, a few times.
  for (int tries = 0;;) {
    if (::flock(fd, LOCK_EX | (wait == Wait::No ? LOCK_NB : 0)) == 0) break;
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK) {
      holder_ = deck_lock_holder(dir);
      if (!holder_ && ++tries < 3) continue;
      if (!holder_) holder_ = LockHolder{};
    }
    error_ = error;
    ::close(fd);
    return;
  }
  auto entry = std::make_shared<Entry>();
  entry->key = key;
  entry->fd = fd;
  const std::lock_guard lock(known.mutex);
  known.entries[key] = entry;
  entry_ = std::move(entry);
}

DeckLock::~DeckLock() {
  if (!entry_) return;
  Registry& known = registry();
  const std::lock_guard lock(known.mutex);
  const Key key = entry_->key;
  entry_.reset();
  if (const auto found = known.entries.find(key);
      found != known.entries.end() && found->second.expired()) {
    known.entries.erase(found);
  }
}

DeckBusy::DeckBusy(const std::string& dir, LockHolder who, Advice advice)
    : std::runtime_error(advice == Advice::GiveWait
                             ? "the deck " + dir + " is in use by " + who.description() +
                                   "; try again when it is free, or give --wait to wait for it"
                             : "the deck " + dir + " is in the middle of a change by " +
                                   who.description() + "; try again when it is free"),
      holder(std::move(who)) {}

std::unique_ptr<DeckLock> lock_for_writing(const std::string& dir, DeckLock::Wait wait,
                                           int location) {
  auto lock = std::make_unique<DeckLock>(dir, wait);
  if (!lock->held()) {
    if (lock->holder()) throw DeckBusy(dir, *lock->holder());
    return lock;
  }
  recover_journal(dir, location);
  return lock;
}

namespace {

// Whether `dir` holds a journal with renames in it: more than the empty
// marker of a commit that is staging, which changes nothing a reader sees.
bool journal_has_renames(const std::string& dir) {
  struct stat info {};
  const std::string journal = dir + "/" + MultiFileCommit::kJournalName;
  return ::stat(journal.c_str(), &info) == 0 && info.st_size > 0;
}

}  // namespace

std::unique_ptr<CommitGate> gate_for_reading(const std::string& dir, int location,
                                             std::chrono::milliseconds patience) {
  using Clock = std::chrono::steady_clock;
  const auto give_up_at = Clock::now() + patience;
  constexpr Clock::time_point kRunning = Clock::time_point::max();
  Clock::time_point stopped_since = kRunning;
  for (;;) {
    auto gate = std::make_unique<CommitGate>(dir, CommitGate::Side::Reader, CommitGate::Wait::No);
    if (gate->busy()) {
      // A writer renames. One that runs is waited for, however long its
      // renames take; one stopped (^Z) would keep the read waiting for as
      // long as it stays stopped, and is named once it has been for the
      // whole patience.
      const std::optional<LockHolder> writer = deck_lock_holder(dir);
      if (!writer || !writer->stopped) {
        stopped_since = kRunning;
      } else if (stopped_since == kRunning) {
        stopped_since = Clock::now();
      } else if (Clock::now() - stopped_since >= patience) {
        throw DeckBusy(dir, *writer, DeckBusy::Advice::TryAgain);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (!journal_has_renames(dir)) return gate;
    // The gate is let go first: completing the journal takes its rename
    // side, which this process's own reader hold would keep out.
    gate.reset();
    const DeckLock lock(dir, DeckLock::Wait::No);
    if (lock.held()) {
      recover_journal(dir, location);
      continue;
    }
    if (!lock.holder()) {
      // No lock to be had on the directory: read what is there, as a
      // reader that could take no gate does.
      return std::make_unique<CommitGate>(dir, CommitGate::Side::Reader);
    }
    if (Clock::now() >= give_up_at) throw DeckBusy(dir, *lock.holder(), DeckBusy::Advice::TryAgain);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace kartello
