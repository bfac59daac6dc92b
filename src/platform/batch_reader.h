#pragma once
// Many small files of one host directory read in one go, for a reader thread
// of the search scan. Two engines give the same results: plain calls (open,
// fstat, read, close per file) and the kernel's io_uring, which takes the
// opens, reads and closes of a whole batch in one system call and keeps
// their descriptors out of the process's table. The ring is used where the
// kernel grants it; where it does not (an old kernel, a container that
// forbids it) the calls are.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_directory.h"

namespace kartello {

enum class ReadEngine {
  Automatic,  // the ring where the kernel grants it, else the calls
  Calls,
  Ring,  // asked for: still the calls where the kernel refuses the ring
};

struct FileRead {
  HostDirectory::Found found = HostDirectory::Found::Other;
  std::string bytes;  // the whole file when Read
};

class BatchReader {
 public:
  // Files per batch at most.
  static constexpr std::size_t kMostFiles = 256;

  // A reader of `dir` for one thread, by the engine asked for; `dir` must
  // outlive it.
  static std::unique_ptr<BatchReader> create(const HostDirectory& dir, ReadEngine engine);
  virtual ~BatchReader() = default;

  // The engine this reader uses: Calls or Ring.
  virtual ReadEngine engine() const = 0;
  // Reads the files `names` (each one component, as HostDirectory's
  // read_plain takes it) into `out`, one entry each, with the results
  // read_plain gives: the same spelling rule, the same limit, nothing
  // created. At most kMostFiles names.
  virtual void read(const std::vector<std::string>& names, std::size_t max_bytes,
                    std::vector<FileRead>& out) = 0;
};

// Whether this kernel grants a ring that reads files (tried once).
bool ring_available();

}  // namespace kartello
