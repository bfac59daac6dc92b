/*
 * Turns an image file into three plane files, and plane files back into a PNG. Both directions
 * check the name first and let plane_files find the directory and host paths, in a given directory
 * or through the settings' drives. An import then takes the directory's write lock, decodes the
 * image, reduces it to eight colours and commits the three files together. An export reads the
 * files inside read_one_picture, so that it does not mix the planes of two imports, and merges
 * their bits into colours. Bad input is reported by refuse, and a Failure from naming, staging,
 * committing or reading a file is rewrapped as the same error type.
 */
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

// Blue, red, green: the arrays of paths, plane bytes and failure locations below are indexed in
// this same order, so a change here must be made in all of them.
constexpr const char* kExtensions[] = {".B1", ".R1", ".G1"};
constexpr std::size_t kMostNameChars = 8;

[[noreturn]] void refuse(const std::string& message) { throw PictureToolError(message); }

std::string read_image_file(const std::string& path) {
  std::error_code error;
  if (!fs::exists(path, error)) refuse("there is no image file " + path);
  if (fs::is_directory(path, error)) refuse(path + " is a directory, not an image");
  const auto size = fs::file_size(path, error);
  if (error) refuse("cannot read " + path + ": " + error.message());
  // Besides bounding memory, this limit keeps the length within the int that the stb_image calls
  // take.
  if (static_cast<long long>(size) > kMostImageFileBytes) {
    refuse(path + " is too large for an image (more than 256 MiB)");
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // An empty file passes here, since inserting nothing marks only the output stream as failed;
  // decode_image then refuses it as neither PNG nor JPEG.
  if (!in || in.bad()) refuse("cannot read " + path + ": " + std::strerror(errno));
  return bytes.str();
}

// The kind of image the bytes start with, by its signature.
enum class ImageKind { Png, Jpeg, Gif, Bmp, Other };

ImageKind kind_of(const std::string& bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return ImageKind::Png;
  if (bytes.starts_with("\xFF\xD8\xFF")) return ImageKind::Jpeg;
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return ImageKind::Gif;
  if (bytes.starts_with("BM")) return ImageKind::Bmp;
  return ImageKind::Other;
}

// The size a PNG's header gives, read before any decoding: the decoder
// refuses a huge one with a reason of its own.
bool png_size(const std::string& bytes, long long& width, long long& height) {
  // The 8-byte signature and a 4-byte chunk length come before the name IHDR at 12; the width
  // follows at 16 and the height at 20, so 24 bytes are enough.
  if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) return false;
  // Reads four bytes with the highest first: 00 00 02 80 gives 640. The cast to unsigned keeps
  // bytes from 0x80 up from spreading their sign over the result.
  const auto word = [&](std::size_t at) {
    long long value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  width = word(16);
  height = word(20);
  return true;
}

[[noreturn]] void refuse_size(const std::string& path, long long width, long long height) {
  refuse(path + " is too large: " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels (at most " + std::to_string(kMostImageSide) + " a side and " +
         std::to_string(kMostImagePixels / 1'000'000) + " million in all)");
}

void check_size(const std::string& path, long long width, long long height) {
  // The sides are tested first, so the product is formed only from sides of at most 16384 and
  // cannot overflow. 8000 x 5000 is exactly 40 million and passes; 8001 x 5000 is refused.
  if (width > kMostImageSide || height > kMostImageSide || width * height > kMostImagePixels) {
    refuse_size(path, width, height);
  }
}

// What the decoder said, or what the damage is when it said nothing.
std::string decoder_reason() {
  const char* reason = stbi_failure_reason();
  return reason != nullptr && *reason != '\0' ? reason : "the image data is damaged";
}

// The image decoded as RGB over black (a transparent pixel shows black, as
// the screen behind the picture is).
RgbImage decode_image(const std::string& path, const std::string& bytes) {
  const ImageKind kind = kind_of(bytes);
  if (kind == ImageKind::Gif || kind == ImageKind::Bmp) {
    refuse(path + " is a " + (kind == ImageKind::Gif ? "GIF" : "BMP") +
           " image; make a PNG of it first (for instance: convert " + path + " picture.png)");
  }
  if (kind == ImageKind::Other) {
    refuse(path + " is no PNG or JPEG image (it does not start as one)");
  }
  long long png_width = 0;
  long long png_height = 0;
  if (kind == ImageKind::Png) {
    if (!png_size(bytes, png_width, png_height)) refuse(path + " is a damaged PNG: no header");
    check_size(path, png_width, png_height);
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  // This reads the image's properties without decoding its pixels, so a JPEG's size too is checked
  // before memory is taken for them.
  if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
    refuse(path + " is a damaged " + (kind == ImageKind::Png ? "PNG" : "JPEG") + " image (" +
           decoder_reason() + ")");
  }
  check_size(path, width, height);
  // Four channels are asked for whatever the file holds, so the loop below can rely on an alpha
  // byte in each pixel; `channels` receives the file's own count. The buffer belongs to stb_image
  // and must go back through stbi_image_free.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(data, length, &width, &height, &channels, 4), stbi_image_free);
  if (!pixels) refuse("cannot decode " + path + ": " + decoder_reason());
  RgbImage image{width, height,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  // Each colour is scaled by its alpha: 200 at alpha 128 becomes 200 * 128 / 255 = 100, while
  // alpha 255 leaves it unchanged and alpha 0 gives black.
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

// The directory and host paths of the three plane files of `name` at
// `place`: in the directory given, or after the settings' picture prefix.
std::pair<std::string, std::array<std::string, 3>> plane_files(const PlanePlace& place,
                                                               const std::string& name,
                                                               HostFs& host) {
  if (!place.dir.empty()) {
    const std::string dir = plane_dir(place.dir);
    // The given directory stands in as drive A of a temporary DosFiles, so the same name matching
    // applies here as with the settings' drives.
    DosFiles files(DriveMap{{'A', dir}}, host);
    return {dir, plane_paths(files, name)};
  }
  DosFiles files(place.drives, host);
  const std::array<std::string, 3> paths = plane_paths(files, place.prefix + name);
  // The prefix may hold a drive and directories, so the host directory is taken from the resolved
  // path of the first plane. A file directly under the root leaves an empty string, which becomes
  // "/".
  std::string dir = paths[0].substr(0, paths[0].rfind('/'));
  if (dir.empty()) dir = "/";
  std::error_code error;
  if (!fs::is_directory(dir, error)) {
    refuse("there is no directory " + dir + " for the picture prefix " + place.prefix +
           " of the settings; give the directory with --dir");
  }
  return {dir, paths};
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
  // The commit is given the resolved directory, so each file is staged by its bare name. A failure
  // while staging leaves this function before commit is reached, so no new plane takes its place
  // beside old ones.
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
  // The ranges are spelled out in ASCII, so the result does not depend on the locale and bytes of
  // two-byte characters are refused. CARD_01 fits; PICTURE01 has nine characters and does not.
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
  const auto [dir, paths] = plane_files(what.place, what.name, host);
  // The picture directory has one writer at a time, like a deck.
  const std::unique_ptr<DeckLock> lock =
      lock_for_writing(dir, what.wait ? DeckLock::Wait::Yes : DeckLock::Wait::No, kImportPlanes);
  if (!what.force) {
    // One existing plane is enough to refuse, even if the other two are absent, because the import
    // would replace it.
    for (const std::string& path : paths) {
      std::error_code error;
      if (fs::exists(path, error)) {
        refuse("the plane file " + path + " exists already; give --force to replace it");
      }
    }
  }
  // Decoding and reduction finish before the first write, so an unusable image leaves existing
  // planes untouched even with `force`.
  const RgbImage image = decode_image(what.image, read_image_file(what.image));
  const PictureBitPlanes planes = planes_of(picture_from_rgb(image, what.dither));
  write_planes(host, dir, paths, planes);
}

void check_plane_name(const std::string& name) {
  // A colon is refused along with the separators, because a drive letter would lead away from the
  // chosen directory. Length and characters are otherwise left to the lookup in plane_paths.
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos) {
    refuse("the picture name \"" + name + "\" must be a name alone; give the directory with --dir");
  }
}

void export_picture(const PictureExport& what) {
  check_plane_name(what.name);
  // Named, not bound: the reading below captures them.
  const auto found = plane_files(what.place, what.name, real_host_fs());
  const std::string& dir = found.first;
  const std::array<std::string, 3>& paths = found.second;
  const int locations[] = {kExportBluePlane, kExportRedPlane, kExportGreenPlane};
  std::array<std::string, 3> planes;
  // All three reads belong inside this callback; a plane read outside it could come from a
  // different import than the others.
  read_one_picture(dir, kExportBluePlane, [&] {
    for (int p = 0; p < 3; ++p) {
      // The files as found by their host paths, through the same reader.
      DosFiles files(DriveMap{{'A', dir}});
      const std::string file = paths[p].substr(paths[p].rfind('/') + 1);
      try {
        // The read limit is one byte above the plane's size, and a shorter file is accepted:
        // colours_of ignores the surplus and treats absent bytes as zero.
        planes[p] = files.read_binary(file, kPlaneFileReadBytes, locations[p]);
      } catch (const Failure& failure) {
        // A file that is absent gets a message of its own; other failures keep the reader's
        // reason.
        refuse(failure.code() == code::kFileNotFound
                   ? "there is no plane file " + file + " in " + dir
                   : "cannot read the plane file " + file + ": " + failure.what());
      }
    }
  });
  const PictureColours colours = colours_of(planes[0], planes[1], planes[2]);
  try {
    // A runtime_error from writing the PNG is turned into PictureToolError, so the caller gets the
    // same type as for the refusals above.
    write_png(ComposedImage(colours.begin(), colours.end()), what.png);
  } catch (const std::runtime_error& error) {
    refuse(error.what());
  }
}

}  // namespace kartello
