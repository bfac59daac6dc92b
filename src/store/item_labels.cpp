#include "store/item_labels.h"

#include "platform/number_format.h"
#include "settings/value_format.h"
#include "shell/menus.h"

namespace kartello {

namespace {

constexpr int kCaptions = 20;
// The file needs both counters and at least 19 captions to be taken.
constexpr int kLeastFields = 21;

constexpr int kErlCountOpen = 2201;
constexpr int kErlCountRead = 2202;
constexpr int kErlCountClose = 2203;
constexpr int kErlReadOpen = 2204;
constexpr int kErlReadField = 2205;
constexpr int kErlReadClose = 2206;
constexpr int kErlWriteOpen = 2211;
constexpr int kErlWriteLine = 2212;
constexpr int kErlWriteClose = 2213;

std::string labels_file(const State& st) { return st.DD + "KEMO_DAT.DEF"; }

}  // namespace

Screen WAKU_READ(App& app) {
  DosFiles& f = app.files;
  State& st = app.st;
  const std::string name = labels_file(st);

  f.open(name, 1, kErlCountOpen);
  int fields = 0;
  while (!f.at_end(1, kErlCountRead)) {
    f.read_field(1, kErlCountRead);
    ++fields;
  }
  f.close_all(kErlCountClose);

  if (fields < kLeastFields) {
    for (int t = 1; t <= kCaptions; ++t) st.MEMM[t].clear();
    st.MPAGE = 1;
    st.PAGE = 1;
    return {WAKU_WRITE};
  }

  f.open(name, 1, kErlReadOpen);
  st.MPAGE = saturate_long(f.read_number(1, kErlReadField));
  st.PAGE = saturate_long(f.read_number(1, kErlReadField));
  for (int t = 1; t <= kCaptions && !f.at_end(1, kErlReadField); ++t) {
    st.MEMM[t] = f.read_field(1, kErlReadField);
  }
  f.close_all(kErlReadClose);
  return {MENU};
}

void write_item_labels(App& app) {
  DosFiles& f = app.files;
  const State& st = app.st;
  f.open(labels_file(st), 1, kErlWriteOpen);
  f.write_line(1, display_number(static_cast<double>(st.MPAGE)), kErlWriteLine);
  f.write_line(1, display_number(static_cast<double>(st.PAGE)), kErlWriteLine);
  for (int t = 1; t <= kCaptions; ++t) f.write_line(1, text_value(st.MEMM[t]), kErlWriteLine);
  f.close_all(kErlWriteClose);
}

Screen WAKU_WRITE(App& app) {
  write_item_labels(app);
  return {MENU};
}

}  // namespace kartello
