#include "shell/deck_hold.h"

#include "errors/locations.h"
#include "platform/dos_names.h"
#include "platform/sjis.h"
#include "shell/dialogs.h"

namespace kartello {

namespace {

void show_holder(App& app, const DeckBusy& busy) {
  Console& con = app.con;
  message_bar(con, 2, 2, 17, sjis::lit("他のプログラムがデータを使用中です！"));
  con.set_colour(7);
  con.locate(0, 1);
  con.print_blanks(79);
  con.locate(0, 1);
  con.print({busy.holder.description().substr(0, 79)});
  con.locate(17, 14);
  con.print({sjis::lit("何かキーを押して下さい。")});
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
