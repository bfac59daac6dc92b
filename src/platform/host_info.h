#pragma once
// What the program can tell the user about the machine it runs on and where
// it is installed, as plain host texts (UTF-8).

#include <string>

namespace kartello {

// The kernel, its release and the machine ("Linux 6.1.0-18-amd64 x86_64");
// "unknown system" when the host does not say.
std::string operating_system();

// The cores this process may run on: those its affinity allows, fewer when
// its control group's CPU quota grants fewer; at least 1.
int usable_cores();

// The CPU time the calling thread has used so far.
struct ThreadUsage {
  double cpu_s = 0;
};
ThreadUsage thread_usage();

// The 512-byte blocks this process (all its threads, the kernel's workers
// for it among them) has read from the disk so far: what the page cache did
// not hold.
long process_blocks_read();

// The full path of the running program; empty when the host does not say.
std::string program_path();

// The README.md beside the program or one directory above it (the build
// directory of a source tree), else the installed one among the documents;
// empty when there is none.
std::string readme_path();

}  // namespace kartello
