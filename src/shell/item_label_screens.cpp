#include "shell/item_label_screens.h"

#include "store/item_labels.h"

namespace kartello {

namespace {

// Reads the captions and counters of DD. False when the file is missing or
// too short: the captions are then emptied and both counters are 1, for the
// save to write afresh.
bool read_item_labels(App& app) {
  State& st = app.st;
  // The way back never leads from one deck into another, nor across a
  // reload of the same deck's counters.
  st.BPAGE = 0;
  const std::optional<ItemLabelFile> file = read_item_label_file(app.files, st.DD);
  if (!file) {
    for (int t = 1; t <= kCaptions; ++t) st.MEMM[t].clear();
    st.MPAGE = 1;
    st.PAGE = 1;
    return false;
  }
  st.MPAGE = file->MPAGE;
  st.PAGE = file->PAGE;
  // Captions the file does not reach keep their values, but only those of
  // this deck: another deck's would show here and be saved into this one.
  if (st.labels_DD != st.DD) {
    for (int t = 1; t <= kCaptions; ++t) st.MEMM[t].clear();
  }
  for (std::size_t t = 0; t < file->captions.size(); ++t) {
    st.MEMM[static_cast<int>(t) + 1] = file->captions[t];
  }
  st.labels_DD = st.DD;
  return true;
}

}  // namespace

void load_item_labels(App& app) {
  if (!read_item_labels(app)) write_item_labels(app);
}

void load_item_labels_of_data_path(App& app) {
  if (app.st.labels_DD != app.st.DD) load_item_labels(app);
}

Screen WAKU_READ(App& app) {
  if (!read_item_labels(app)) return Screen::WAKU_WRITE;
  return Screen::MENU;
}

void write_item_labels(App& app) {
  State& st = app.st;
  std::vector<std::string> captions;
  for (int t = 1; t <= kCaptions; ++t) captions.push_back(st.MEMM[t]);
  write_item_label_file(app.files, st.DD, st.MPAGE, st.PAGE, captions);
  // The file of DD now holds what memory holds.
  st.labels_DD = st.DD;
}

Screen WAKU_WRITE(App& app) {
  write_item_labels(app);
  return Screen::MENU;
}

}  // namespace kartello
