#pragma once
// kartello picture import / export: ordinary images (PNG, JPEG) turned into
// the three plane files of a picture and plane files back into a PNG, so
// that cards can show pictures made with today's tools.

#include <stdexcept>
#include <string>

#include "pictures/plane_image.h"
#include "platform/dos_files.h"
#include "platform/host_fs.h"

namespace kartello {

// A mistake in what the user asked for or a file that cannot be used; the
// message is for the user.
struct PictureToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Images above these sizes are refused before they are decoded.
inline constexpr long long kMostImagePixels = 40'000'000;
inline constexpr int kMostImageSide = 16384;
inline constexpr long long kMostImageFileBytes = 256LL * 1024 * 1024;

// Where the plane files of a picture are: the host directory `dir` when it
// is given; otherwise the picture prefix of the settings (a DOS prefix such
// as \ or B:\PICS\, put in front of NAME as the cards' pictures are found),
// resolved through `drives`.
struct PlanePlace {
  std::string dir;
  std::string prefix = "\\";
  DriveMap drives;
};

struct PictureImport {
  std::string image;  // the PNG or JPEG file
  std::string name;   // the picture name: NAME.B1, NAME.R1, NAME.G1
  PlanePlace place;
  Dither dither = Dither::ErrorDiffusion;
  bool force = false;  // replace plane files that exist
  bool wait = false;   // wait while another program writes the directory
};

struct PictureExport {
  std::string name;
  std::string png;
  PlanePlace place;
};

// A picture name is a DOS file name without extension: 1 to 8 letters,
// digits or _ - $ ~ ! # % & @ ^ { }. Throws PictureToolError otherwise.
void check_picture_name(const std::string& name);
// The name of plane files to read, which other programs may have named as
// they liked: any name without a directory. Throws PictureToolError.
void check_plane_name(const std::string& name);

// Writes the three plane files of `what.image`; each file is written whole
// into place or not at all, and none is written when any of them cannot be.
// Throws PictureToolError. `host` is the host-file layer the files are
// written through.
void import_picture(const PictureImport& what, HostFs& host = real_host_fs());

// Writes the picture `what.name` as a 640x400 PNG in the eight colours. A
// plane file shorter than its plane leaves the rest black. Throws
// PictureToolError.
void export_picture(const PictureExport& what);

}  // namespace kartello
