#include "settings/registry.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "cards/card_layout.h"
#include "errors/locations.h"
#include "platform/keys.h"
#include "platform/sjis.h"
#include "platform/text_reader.h"
#include "settings/settings_file.h"
#include "shell/deck_hold.h"
#include "shell/dialogs.h"
#include "store/page_format.h"

namespace kartello {

namespace {

using sjis::lit;

constexpr const char* kRegistryFile = "KEMO_DIR.DEF";
// Where the registration of older runs kept the previous entries while it
// wrote the new file.
constexpr const char* kRegistryTemp = "KEMO_DIR.TMP";
constexpr std::string_view kMarker = "@@@";

constexpr ReadSteps kRegistryReadSteps{kRegistryReadOpen, kRegistryReadField, kRegistryReadClose};
constexpr ReadSteps kRegistryTempReadSteps{kRegistryTempReadOpen, kRegistryTempReadField,
                                           kRegistryTempReadClose};
constexpr WriteSteps kRegistryWriteSteps{kRegistryWriteOpen, kRegistryWriteLine,
                                         kRegistryWriteClose};
constexpr int kAllEntries = std::numeric_limits<int>::max();

std::vector<std::string> read_registry(DosFiles& files, int most) {
  return read_fields(files, kRegistryFile, most, kRegistryReadSteps);
}

// The bar of entry `s` on row s + 1, behind its text.
void selection_bar(Console& con, int s, int colour) {
  con.fill_box(1, 16 * s + 17, 638, 16 * s + 31, colour);
}

// The white bar of the registry's messages, red text on row 12 from column
// 17, until any key.
void registry_message(Console& con, int outline, const char* text) {
  message_bar(con, outline, 2, 17, lit(text));
  con.wait_any_key();
}

}  // namespace

RegistryEntry split_entry(std::string_view entry) {
  // Markers are looked for at character boundaries only: a "\\" or an "@"
  // can be the second byte of a full-width character.
  std::size_t split = std::string_view::npos;
  bool after_backslash = false;
  for (std::size_t pos = 0; pos < entry.size(); pos += sjis::char_length(entry, pos)) {
    if (entry.substr(pos, kMarker.size()) == kMarker) {
      if (after_backslash) {
        split = pos;
        break;
      }
      split = pos;
    }
    after_backslash = entry[pos] == '\\';
  }
  if (split == std::string_view::npos) return {std::string(entry), {}};
  return {std::string(entry.substr(0, split)), std::string(entry.substr(split + kMarker.size()))};
}

bool entry_reads_back(std::string_view directory, std::string_view description) {
  const std::string entry =
      std::string(directory) + std::string(kMarker) + std::string(description);
  const RegistryEntry read = split_entry(entry);
  return field_reads_back(entry) && read.directory == directory && read.description == description;
}

void recover_registry(DosFiles& files) {
  if (!files.exists(kRegistryTemp, kRegistryTempLook)) return;
  const std::vector<std::string> kept =
      read_fields(files, kRegistryTemp, kAllEntries, kRegistryTempReadSteps);
  const std::vector<std::string> current = read_registry(files, kAllEntries);
  const auto in_current = [&](const std::string& entry) {
    return std::find(current.begin(), current.end(), entry) != current.end();
  };
  if (!std::all_of(kept.begin(), kept.end(), in_current)) {
    std::vector<std::string> restored = kept;
    for (const std::string& entry : current) {
      if (std::find(kept.begin(), kept.end(), entry) == kept.end()) restored.push_back(entry);
    }
    write_fields(files, kRegistryFile, restored, kRegistryWriteSteps);
  }
  files.remove(kRegistryTemp, kRegistryTempRemove);
}

Screen DIR_C(App& app) {
  Console& con = app.con;
  settings_dialog_frame(con);
  for (int row = 19; row <= 22; ++row) {
    con.locate(1, row);
    con.print_blanks(79);
  }
  print_at(con, 20, 19, lit("ディレクトリの選択・登録・変更を行います。"));
  print_at(con, 30, 21, lit("ディレクトリ選択＝１"));
  print_at(con, 30, 22, lit("ディレクトリ登録＝３"));
  print_at(con, 30, 23, lit("メニューに戻る　＝９"));
  for (;;) {
    const std::string key = con.poll_key();
    if (key == "1") return Screen::CH_DIR;
    if (key == "3") return Screen::IN_DIR;
    if (key == "9" || key == kEsc) return Screen::MENU;
  }
}

Screen CH_DIR(App& app) {
  Console& con = app.con;
  State& st = app.st;
  con.clear_all();
  con.set_text_window(1, Labels::Hidden);
  con.fill_box(0, 48, 639, 368, 1);
  con.box(0, 32, 639, 368, 6);
  print_at(con, 20, 1, lit("ディレクトリをカーソルキーで選択して下さい。"));
  for (int y = 48; y <= 352; y += 16) con.line(1, y, 638, y, st.WC1);

  recover_registry(app.files);
  const std::vector<std::string> entries = read_registry(app.files, kRegistryEntries);
  const int count = static_cast<int>(entries.size());
  std::vector<RegistryEntry> shown;
  for (int t = 1; t <= count; ++t) {
    st.registry.CHD[t] = entries[static_cast<std::size_t>(t - 1)];
    shown.push_back(split_entry(st.registry.CHD[t]));
    // Each on its own row: a long directory is cut where the description
    // begins, and neither wraps onto the next entry.
    con.locate(1, t + 1);
    con.print({cell_text(shown.back().directory, 49)}, LineEnd::Stay);
    con.locate(50, t + 1);
    con.print({cell_text(shown.back().description, 30)}, LineEnd::Stay);
  }

  int s = 1;
  selection_bar(con, s, 2);
  for (;;) {
    const std::string key = con.poll_key();
    if ((key == kUp && s > 1) || (key == kDown && s < count)) {
      selection_bar(con, s, 1);
      s += key == kUp ? -1 : 1;
      selection_bar(con, s, 2);
    } else if (key == kReturn) {
      // An empty registry has nothing to choose.
      if (count == 0) continue;
      st.DI = shown[static_cast<std::size_t>(s - 1)].directory;
      return Screen::DEF_MAKE;
    } else if (key == kEsc) {
      registry_message(con, 2, "ディレクトリセレクトを中止しました。Hit any key");
      return Screen::MENU;
    }
  }
}

Screen IN_DIR(App& app) {
  Console& con = app.con;
  con.fill_box(197, 94, 600, 209, 1);
  con.box(197, 94, 600, 209, 6);
  for (int row = 6; row <= 12; ++row) {
    con.locate(25, row);
    con.print_blanks(54);
  }
  print_at(con, 25, 6, lit("ディレクトリの登録・設定を行います。"));
  print_at(con, 25, 7, lit("ディレクトリを入力して下さい。"));
  // An entry the registry could not give back as typed is asked for again
  // with the repeat message: the directory alone, then with its description.
  con.locate(25, 8);
  const std::string directory =
      con.field_input("Directory=", Repeat::AtStart,
                      [](std::string_view typed) { return entry_reads_back(typed, {}); });
  print_at(con, 25, 9, lit("ディレクトリの内容を入力して下さい（枠内）"));
  con.fill_box(247, 159, 425, 177, 2);
  con.box(247, 159, 425, 177, 6);
  std::string description;
  for (;;) {
    con.locate(25, 10);
    description = con.field_input("INPUT=", Repeat::AtStart, [&](std::string_view typed) {
      return entry_reads_back(directory, typed);
    });
    if (description.size() <= kDescriptionBytes) break;
    con.locate(25, 10);
    con.print_blanks(50);
  }
  if (confirm_at(con, 25, 12) == Answer::No) {
    con.clear_all();
    return Screen::MENU;
  }

  // The new registry replaces the old one whole when it is closed, so a
  // failure leaves either the old entries or the new ones, and a refused
  // registration writes nothing at all.
  const std::unique_ptr<DeckLock> lock = hold_for_write(app, kRegistryFile, kRegistryTempLook);
  if (!lock) return Screen::MENU;
  recover_registry(app.files);
  std::vector<std::string> entries = read_registry(app.files, kAllEntries);
  if (static_cast<int>(entries.size()) >= kRegistryEntries) {
    registry_message(con, 2, "ディレクト登録の最大数を越えました。Hit any key");
    return Screen::MENU;
  }
  entries.push_back(directory + std::string(kMarker) + description);
  write_fields(app.files, kRegistryFile, entries, kRegistryWriteSteps);

  message_bar(con, 1, 0, 18, lit("ファイル設定中！しばらくお待ち下さい！！"));
  con.set_colour(7);
  con.pause(8000);
  return Screen::MENU;
}

}  // namespace kartello
