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

// What the calling thread has used so far: CPU time, and the times it gave
// up the CPU to wait (for the disk, a lock, a device).
struct ThreadUsage {
  double cpu_s = 0;
  long waits = 0;
};
ThreadUsage thread_usage();

// The full path of the running program; empty when the host does not say.
std::string program_path();

// The README.md beside the program or one directory above it (the build
// directory of a source tree); empty when there is none.
std::string readme_path();

}  // namespace kartello
