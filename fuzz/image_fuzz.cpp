// An image to import as a picture: any bytes must become the three plane
// files or be refused with a message, never crash or run away.
#include <cstdint>
#include <string_view>

#include "deck_run.h"
#include "pictures/picture_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kartello;
  const fuzzing::fs::path& dir = fuzzing::deck_dir();
  const fuzzing::fs::path image = dir / "image.png";
  fuzzing::write_file(image, std::string_view(reinterpret_cast<const char*>(data), size));
  PictureImport what;
  what.image = image.string();
  what.name = "FUZZ";
  what.place.dir = dir.string();
  what.force = true;
  what.dither = (size % 2 == 0) ? Dither::ErrorDiffusion : Dither::None;
  try {
    import_picture(what);
  } catch (const PictureToolError&) {
  }
  return 0;
}
