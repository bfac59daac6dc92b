#include "pictures/picture_tool.h"

#include <stb_image.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "errors/locations.h"
#include "pictures/picture_loading.h"
#include "platform/compose.h"
#include "platform/deck_lock.h"
#include "platform/dos_files.h"
#include "platform/failure.h"
#include "platform/host_fs.h"
#include "platform/multi_file_commit.h"

namespace kartello {

namespace {

namespace fs = std::filesystem;

constexpr const char* kExtensions[] = {".B1", ".R1", ".G1"};
constexpr std::size_t kMostNameChars = 8;

[[noreturn]] void refuse(const std::string& message) { throw PictureToolError(message); }

std::string read_image_file(const std::string& path) {
  std::error_code error;
  if (!fs::exists(path, error)) refuse("there is no image file " + path);
  if (fs::is_directory(path, error)) refuse(path + " is a directory, not an image");
  const auto size = fs::file_size(path, error);
  if (error) refuse("cannot read " + path + ": " + error.message());
  if (static_cast<long long>(size) > kMostImageFileBytes) {
    refuse(path + " is too large for an image (more than 256 MiB)");
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in || in.bad()) refuse("cannot read " + path + ": " + std::strerror(errno));
  return bytes.str();
}

// The image decoded as RGB over black (a transparent pixel shows black, as
// the screen behind the picture is).
RgbImage decode_image(const std::string& path, const std::string& bytes) {
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
    refuse(path + " is no PNG or JPEG image (" + stbi_failure_reason() + ")");
  }
  if (width > kMostImageSide || height > kMostImageSide ||
      static_cast<long long>(width) * height > kMostImagePixels) {
    refuse(path + " is too large: " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels (at most " + std::to_string(kMostImageSide) + " a side and " +
           std::to_string(kMostImagePixels / 1'000'000) + " million in all)");
  }
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(data, length, &width, &height, &channels, 4), stbi_image_free);
  if (!pixels) refuse("cannot decode " + path + ": " + stbi_failure_reason());
  RgbImage image{width, height,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (std::size_t i = 0; i < image.rgb.size() / 3; ++i) {
    const stbi_uc* px = pixels.get() + i * 4;
    for (int c = 0; c < 3; ++c)
      image.rgb[i * 3 + c] = static_cast<std::uint8_t>(px[c] * px[3] / 255);
  }
  return image;
}

// The directory the plane files live in, checked.
std::string plane_dir(const std::string& dir) {
  std::error_code error;
  if (!fs::is_directory(dir, error)) refuse("there is no directory " + dir);
  return fs::absolute(dir).lexically_normal().string();
}

// The host paths of the three plane files, matched as the program matches
// them (letters in either case), so that an import replaces the very files a
// card would show.
std::array<std::string, 3> plane_paths(DosFiles& files, const std::string& name) {
  std::array<std::string, 3> paths;
  try {
    for (int p = 0; p < 3; ++p) paths[p] = files.host_path(name + kExtensions[p], kImportPlanes);
  } catch (const Failure& failure) {
    refuse("the picture name " + name + " cannot name a file: " + failure.what());
  }
  return paths;
}

// Writes the three files as one change: all three new planes or the three
// old ones, whenever the import is killed or the disk fills.
void write_planes(HostFs& host, const std::string& dir, const std::array<std::string, 3>& paths,
                  const PictureBitPlanes& planes) {
  const std::string* bytes[] = {&planes.blue, &planes.red, &planes.green};
  std::string real_dir;
  if (const int error = host.resolve(dir, real_dir)) {
    refuse("cannot write in " + dir + ": " + std::strerror(error));
  }
  MultiFileCommit commit(real_dir, host);
  for (int p = 0; p < 3; ++p) {
    try {
      commit.stage(paths[p].substr(paths[p].rfind('/') + 1), *bytes[p], kImportPlanes);
    } catch (const Failure& failure) {
      refuse("cannot write " + paths[p] + ": " + failure.what());
    }
  }
  try {
    commit.commit(kImportPlanes);
  } catch (const Failure& failure) {
    refuse("cannot write the plane files of " + dir + ": " + failure.what());
  }
}

}  // namespace

void check_picture_name(const std::string& name) {
  static constexpr std::string_view kMarks = "_-$~!#%&@^{}";
  const bool fits = !name.empty() && name.size() <= kMostNameChars &&
                    std::all_of(name.begin(), name.end(), [](char c) {
                      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || kMarks.find(c) != std::string_view::npos;
                    });
  if (fits) return;
  if (name.find_first_of("/\\") != std::string::npos) {
    refuse("the picture name " + name +
           " holds a path separator; give the directory with --dir and the name alone");
  }
  refuse("the picture name \"" + name +
         "\" is no DOS file name: use 1 to 8 letters, digits or _ - $ ~ ! # % & @ ^ { }");
}

void import_picture(const PictureImport& what, HostFs& host) {
  check_picture_name(what.name);
  const std::string dir = plane_dir(what.dir);
  // The picture directory has one writer at a time, like a deck.
  const std::unique_ptr<DeckLock> lock =
      lock_for_writing(dir, what.wait ? DeckLock::Wait::Yes : DeckLock::Wait::No, kImportPlanes);
  DosFiles files(DriveMap{{'A', dir}}, host);
  const std::array<std::string, 3> paths = plane_paths(files, what.name);
  if (!what.force) {
    for (const std::string& path : paths) {
      std::error_code error;
      if (fs::exists(path, error)) {
        refuse("the plane file " + path + " exists already; give --force to replace it");
      }
    }
  }
  const RgbImage image = decode_image(what.image, read_image_file(what.image));
  const PictureBitPlanes planes = planes_of(picture_from_rgb(image, what.dither));
  write_planes(host, dir, paths, planes);
}

void export_picture(const PictureExport& what) {
  if (what.name.empty() || what.name.find_first_of("/\\:") != std::string::npos) {
    refuse("the picture name \"" + what.name +
           "\" must be a name alone; give the directory with --dir");
  }
  const std::string dir = plane_dir(what.dir);
  DosFiles files(DriveMap{{'A', dir}});
  const int locations[] = {kExportBluePlane, kExportRedPlane, kExportGreenPlane};
  std::array<std::string, 3> planes;
  for (int p = 0; p < 3; ++p) {
    const std::string file = what.name + kExtensions[p];
    try {
      planes[p] = files.read_binary(file, kPlaneFileReadBytes, locations[p]);
    } catch (const Failure& failure) {
      refuse(failure.code() == code::kFileNotFound
                 ? "there is no plane file " + file + " in " + dir
                 : "cannot read the plane file " + file + ": " + failure.what());
    }
  }
  const PictureColours colours = colours_of(planes[0], planes[1], planes[2]);
  try {
    write_png(ComposedImage(colours.begin(), colours.end()), what.png);
  } catch (const std::runtime_error& error) {
    refuse(error.what());
  }
}

}  // namespace kartello
