#include "platform/host_info.h"

#include <sys/utsname.h>

#include <filesystem>
#include <system_error>

namespace kartello {

std::string operating_system() {
  utsname name{};
  if (::uname(&name) != 0) return "unknown system";
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

std::string program_path() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::string readme_path() {
  const std::string program = program_path();
  if (program.empty()) return {};
  std::filesystem::path dir = std::filesystem::path(program).parent_path();
  for (int up = 0; up < 2 && !dir.empty(); ++up, dir = dir.parent_path()) {
    std::error_code error;
    const std::filesystem::path readme = dir / "README.md";
    if (std::filesystem::is_regular_file(readme, error)) return readme.string();
  }
  return {};
}

}  // namespace kartello
