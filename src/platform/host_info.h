#pragma once
// What the program can tell the user about the machine it runs on and where
// it is installed, as plain host texts (UTF-8).

#include <string>

namespace kartello {

// The kernel, its release and the machine ("Linux 6.1.0-18-amd64 x86_64");
// "unknown system" when the host does not say.
std::string operating_system();

// The full path of the running program; empty when the host does not say.
std::string program_path();

// The README.md beside the program or one directory above it (the build
// directory of a source tree); empty when there is none.
std::string readme_path();

}  // namespace kartello
