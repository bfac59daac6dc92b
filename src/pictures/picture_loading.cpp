#include "pictures/picture_loading.h"

#include <filesystem>

#include "cards/commands.h"
#include "cards/page_load.h"
#include "errors/locations.h"
#include "pictures/picture_command.h"
#include "pictures/picture_name.h"
#include "platform/deck_lock.h"
#include "platform/failure.h"
#include "platform/keys.h"
#include "store/page_format.h"

namespace kartello {

namespace {

struct PlaneFile {
  Plane plane;
  const char* extension;
  int location;
};
constexpr PlaneFile kPlaneFiles[] = {
    {Plane::Blue, ".B1", kBluePlaneLoad},
    {Plane::Red, ".R1", kRedPlaneLoad},
    {Plane::Green, ".G1", kGreenPlaneLoad},
};

// The whole screen for the picture: row 0 keeps its title over it.
void clear_for_picture(Console& con) {
  con.clear_all();
  con.set_text_window(1, Labels::Hidden);
}

}  // namespace

void read_one_picture(const std::string& dir, int location, const std::function<void()>& read) {
  // A directory without the commit gate's lock file has never seen a
  // commit rename in it, and a reader leaves it as it found it: the planes
  // are read without the gate, and read again under it only if a commit
  // made its lock file meanwhile (it does before its first rename).
  const std::string lock_file = dir + "/" + CommitGate::kLockName;
  std::error_code error;
  if (!std::filesystem::exists(lock_file, error)) {
    read();
    if (!std::filesystem::exists(lock_file, error)) return;
  }
  const std::unique_ptr<CommitGate> gate = gate_for_reading(dir, location);
  read();
}

void load_picture_planes(App& app, const std::string& name) {
  const PlaneFile& first = kPlaneFiles[0];
  const std::string dir =
      app.files.host_directory_of(app.st.GLD + name + first.extension, first.location);
  const auto load = [&] {
    for (const PlaneFile& file : kPlaneFiles) {
      app.con.port_write(255);
      // A file longer than its plane is never copied past it; a byte 26 that
      // ends a file of at most 32001 bytes is its end mark, not picture.
      std::string bytes = app.files.read_binary(app.st.GLD + name + file.extension,
                                                kPlaneFileReadBytes, file.location);
      if (bytes.size() > static_cast<std::size_t>(Console::kPlaneBytes)) {
        bytes.resize(Console::kPlaneBytes);
      }
      app.con.load_plane(file.plane, bytes);
    }
  };
  try {
    read_one_picture(dir, first.location, load);
  } catch (const DeckBusy&) {
    // A picture import stopped between its renames (^Z) leaves the picture
    // half made for as long as it stays stopped.
    throw Failure(code::kDriveNotReady, first.location);
  }
}

Screen G_LOAD(App& app) {
  Console& con = app.con;
  // An empty name would name no picture at all: the card comes back.
  const std::optional<std::string> name = single_picture_name(app.st.MEMO[kPictureRow]);
  if (!name) {
    con.beep();
    return Screen::PAGE_NEXT;
  }
  clear_for_picture(con);
  con.beep();
  con.reset_palette();
  load_picture_planes(app, *name);
  con.wait_any_key();
  con.clear_all();
  return Screen::PAGE_NEXT;
}

void F_LOAD(App& app) {
  Console& con = app.con;
  PictureState& pictures = app.st.picture;
  con.reset_palette();
  con.beep();
  load_picture_planes(app, pictures.GFILE[pictures.PF]);
  for (int value = 238; value >= 224; --value) con.port_write(static_cast<std::uint8_t>(value));
  con.port_write(255);
}

Screen G_FILE(App& app) {
  Console& con = app.con;
  PictureState& pictures = app.st.picture;
  clear_for_picture(con);
  con.set_help_trap(TrapState::Off);
  const std::vector<std::string> names =
      read_fields(app.files, picture_list_file(app.st, kShownListName), kMostListPictures,
                  ReadSteps{kShownListOpen, kShownListRead, kShownListClose});
  // An empty list has no picture to show; a name left from another card's
  // list is not this card's.
  if (names.empty()) {
    con.beep();
    return Screen::PAGE_NEXT;
  }
  for (std::size_t i = 0; i < names.size(); ++i) pictures.GFILE[static_cast<int>(i) + 1] = names[i];
  pictures.MPF = static_cast<int>(names.size());
  pictures.PF = 1;
  F_LOAD(app);
  for (;;) {
    const std::string key = con.poll_key();
    con.port_write(255);
    if (key == kLeft && pictures.PF > 1) {
      --pictures.PF;
      F_LOAD(app);
    } else if (key == kRight && pictures.PF < pictures.MPF) {
      ++pictures.PF;
      F_LOAD(app);
    } else if (key == kEsc) {
      con.clear_all();
      con.set_help_trap(TrapState::On);
      return Screen::PAGE_NEXT;
    }
  }
}

}  // namespace kartello
