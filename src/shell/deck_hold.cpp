#include "shell/deck_hold.h"

#include <optional>

#include "errors/locations.h"
#include "platform/dos_names.h"
#include "platform/sjis.h"
#include "shell/dialogs.h"

namespace kartello {

namespace {

// The holder as the message line shows it: its command line may hold
// characters Shift-JIS lacks, shown as "?", and the description is cut after
// the last whole character that fits.
std::string holder_line(const LockHolder& holder) {
  const std::string text = holder.description();
  std::optional<std::string> shown = sjis::from_utf8(text);
  if (!shown) {
    shown.emplace();
    for (const char byte : text)
      shown->push_back(static_cast<unsigned char>(byte) < 0x80 ? byte : '?');
  }
  return sjis::clip_to_cols(*shown, kMessageLineCols);
}

// The notice stands in a box of its own over rows 12 to 14: whatever menu it
// is drawn over is blanked under it, so no row of that menu is left half
// overwritten by the key prompt.
void show_holder(App& app, const DeckBusy& busy) {
  constexpr int kFirstRow = 12, kLastRow = 14, kFirstCol = 12, kCols = 56;
  Console& con = app.con;
  for (int row = kFirstRow; row <= kLastRow; ++row) {
    con.locate(kFirstCol, row);
    con.print_blanks(kCols);
  }
  con.fill_box(100, 190, 539, 242, 7);
  con.box(100, 190, 539, 242, 2);
  con.set_colour(2);
  print_at(con, 17, kFirstRow, sjis::lit("他のプログラムがデータを使用中です！"));
  print_at(con, 17, kLastRow, sjis::lit("何かキーを押して下さい。"));
  con.set_colour(7);
  clear_message_line(con);
  con.locate(0, 1);
  con.print({holder_line(busy.holder)}, LineEnd::Stay);
  con.wait_key();
}

std::string directory_of(App& app, const std::string& dos_name, int location) {
  return parent_of(app.files.host_path(dos_name, location));
}

}  // namespace

bool hold_data_directory(App& app) {
  const std::string dir = directory_of(app, app.st.DD + "KEMO_DAT.DEF", kDeckLockTake);
  if (app.deck_lock && app.deck_lock->held() && app.deck_lock->dir() == dir) return true;
  try {
    app.deck_lock = lock_for_writing(dir, DeckLock::Wait::No, kDeckLockTake);
    return true;
  } catch (const DeckBusy& busy) {
    show_holder(app, busy);
    return false;
  }
}

std::unique_ptr<DeckLock> hold_for_write(App& app, const std::string& dos_name, int location) {
  try {
    return lock_for_writing(directory_of(app, dos_name, location), DeckLock::Wait::No, location);
  } catch (const DeckBusy& busy) {
    show_holder(app, busy);
    return nullptr;
  }
}

}  // namespace kartello
