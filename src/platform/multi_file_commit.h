#pragma once
// A change of several files of one directory, all or nothing.
//
// The contract:
// - The caller holds the directory's deck lock (deck_lock.h) from before the
//   first stage until commit or discard returns: nobody else stages, renames
//   or recovers in the directory meanwhile.
// - stage() writes the new content of one file to a temporary file beside
//   it at once (so memory holds one file at a time) and hands it to threads
//   that sync it; a file staged twice keeps its last content. Nothing the
//   directory's readers see changes.
// - commit() waits for every sync and checks every result, syncs the
//   directory, writes the journal (each rename with the new file's size and
//   checksum, and a checksum of the journal itself), syncs it and the
//   directory, and only then renames, under the rename lock that readers
//   wait on (commit_gate.h); it syncs the directory and removes the journal.
// - A failure before the journal is durable (a full disk while staging, a
//   failed sync) removes every temporary file: the directory is wholly old,
//   and the failure is thrown. A failure or a kill after it leaves a whole
//   journal, which the next recover_journal() completes: wholly new. A
//   failure of the very first rename (an immutable target) takes the change
//   back: wholly old.
// - recover_journal() runs at every take of the deck lock. A whole journal
//   rolls forward: a temporary file that is gone counts as renamed already
//   when its target holds the recorded size and checksum. A torn journal
//   (or the marker of a commit killed while staging) is discarded with
//   every temporary file of a commit in the directory.
// - Renames replace directory entries: a target that is a symbolic link is
//   replaced by the new file, not written through.
//
// Failures are Failure with the code of the host errno (68 for a full disk)
// and the caller's location.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_fs.h"

namespace kartello {

class MultiFileCommit {
 public:
  // The files of the change are in the host directory `dir`.
  MultiFileCommit(std::string dir, HostFs& fs = real_host_fs());
  // An uncommitted change is discarded.
  ~MultiFileCommit();
  MultiFileCommit(const MultiFileCommit&) = delete;
  MultiFileCommit& operator=(const MultiFileCommit&) = delete;

  const std::string& dir() const { return dir_; }
  // What the caller knows of the file a stage replaces.
  enum class Target {
    // It may exist: the new file gets its permissions (and owner, as root).
    MayExist,
    // The caller, holding the deck lock, knows that no file has the name:
    // the new file gets the bits a new file gets, at its creation.
    Missing,
  };
  // Stages `bytes` as the new content of the file `name` of the directory
  // (a name alone, as the host spells it), with the permissions of the file
  // it replaces. On failure the whole change is discarded.
  void stage(const std::string& name, std::string_view bytes, int location,
             Target target = Target::MayExist);
  // Makes every staged file the directory's, as the contract says. With
  // nothing staged, nothing is done.
  void commit(int location);
  // Removes every staged file; the directory stays as it was.
  void discard();
  std::size_t staged() const;

  // The journal's name in the directory.
  static constexpr const char* kJournalName = ".kartello-journal";

 private:
  struct Workers;
  // A staged file, kept small: an import stages a file for each of up to a
  // million cards. The temporary file's name is made from its index
  // (temp_name); the target's name is in targets_.
  struct Staged {
    std::uint64_t size = 0;
    std::uint32_t checksum = 0;
    std::uint32_t target_at = 0;  // where the name starts in targets_
  };
  void start(int location);
  [[noreturn]] void give_up(int error, int location, const std::string& what);
  // Gives the change up for the first failure of the threads.
  [[noreturn]] void fail_staging(int location);
  // The name of the temporary file of the file staged as number `index`.
  std::string temp_name(std::size_t index) const;
  std::string_view target_name(const Staged& file) const;
  // Takes back a change whose journal is durable but none of whose files is
  // renamed yet.
  // false when the journal could not be turned into a marker.
  bool take_back(const std::vector<Staged>& files);
  // Completes the journal of this commit after a failure of `what` in its
  // renames; throws that failure when it cannot.
  void complete_or_fail(int error, int location, const std::string& what);
  // Writes the journal to `fd` a piece at a time.
  int write_journal(int fd) const;
  // Forgets the staged files (after they are renamed or removed).
  void forget_staged();

  std::string dir_;
  HostFs& fs_;
  bool started_ = false;  // the journal's staging marker is in place
  std::vector<Staged> staged_;
  std::string targets_;  // the targets' names, each ended by a NUL
  // The staged files' names: a name of this process's form, whose number
  // is first_temp_ plus the file's index.
  std::string temp_pattern_;
  std::uint64_t first_temp_ = 0;
  std::unique_ptr<Workers> workers_;
};

// What recover_journal found and did.
struct JournalRecovery {
  enum class Outcome { NoJournal, RolledForward, Discarded } outcome = Outcome::NoJournal;
  std::size_t renamed = 0;  // files renamed into place now
  // Targets of a whole journal whose temporary file is gone and whose
  // content is not the one recorded: left as they are.
  std::vector<std::string> not_restored;
};

// Completes or discards the journal of a commit in the host directory
// `dir`, as the contract above says; call it holding the deck lock. A
// directory without a journal costs one look. Throws Failure when the
// journal cannot be read or completed (a read-only disk): it stays for a
// later run.
JournalRecovery recover_journal(const std::string& dir, int location, HostFs& fs = real_host_fs());

// The checksum recorded for a file's content (CRC-32).
std::uint32_t content_checksum(std::string_view bytes);

}  // namespace kartello
