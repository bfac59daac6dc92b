#include "store/item_labels.h"

#include "errors/locations.h"
#include "platform/number_format.h"
#include "platform/text_reader.h"
#include "shell/menus.h"
#include "store/page_format.h"

namespace kartello {

namespace {

constexpr int kCaptions = 20;
// The file needs both counters and at least 19 captions to be taken.
constexpr int kLeastFields = 21;

// A counter read from a damaged file (a negative number, text, a huge or a
// fractional number) would name a file no page has: it is held to a whole
// page number.
long page_counter(double value) {
  if (!(value >= kFirstPage)) return kFirstPage;
  if (value >= kLastPage) return kLastPage;
  return static_cast<long>(value);
}

std::string labels_file(const State& st) { return st.DD + "KEMO_DAT.DEF"; }

}  // namespace

Screen WAKU_READ(App& app) {
  DosFiles& f = app.files;
  State& st = app.st;
  const std::string name = labels_file(st);

  f.open(name, 1, kLabelsCountOpen);
  int fields = 0;
  while (!f.at_end(1, kLabelsCountRead)) {
    f.read_field(1, kLabelsCountRead);
    ++fields;
  }
  f.close_all(kLabelsCountClose);

  if (fields < kLeastFields) {
    for (int t = 1; t <= kCaptions; ++t) st.MEMM[t].clear();
    st.MPAGE = 1;
    st.PAGE = 1;
    return {WAKU_WRITE};
  }

  f.open(name, 1, kLabelsReadOpen);
  st.MPAGE = page_counter(f.read_number(1, kLabelsReadField));
  st.PAGE = page_counter(f.read_number(1, kLabelsReadField));
  if (st.MPAGE < st.PAGE) st.MPAGE = st.PAGE;
  for (int t = 1; t <= kCaptions && !f.at_end(1, kLabelsReadField); ++t) {
    st.MEMM[t] = f.read_field(1, kLabelsReadField);
  }
  f.close_all(kLabelsReadClose);
  return {MENU};
}

void write_item_labels(App& app) {
  DosFiles& f = app.files;
  const State& st = app.st;
  f.open(labels_file(st), 1, kLabelsWriteOpen);
  f.write_line(1, display_number(static_cast<double>(st.MPAGE)), kLabelsWriteLine);
  f.write_line(1, display_number(static_cast<double>(st.PAGE)), kLabelsWriteLine);
  for (int t = 1; t <= kCaptions; ++t) f.write_line(1, field_value(st.MEMM[t]), kLabelsWriteLine);
  f.close_all(kLabelsWriteClose);
}

Screen WAKU_WRITE(App& app) {
  write_item_labels(app);
  return {MENU};
}

}  // namespace kartello
