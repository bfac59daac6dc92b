#include "shell/item_label_screens.h"

#include "shell/menus.h"
#include "store/item_labels.h"

namespace kartello {

Screen WAKU_READ(App& app) {
  State& st = app.st;
  const std::optional<ItemLabelFile> file = read_item_label_file(app.files, st.DD);
  if (!file) {
    for (int t = 1; t <= kCaptions; ++t) st.MEMM[t].clear();
    st.MPAGE = 1;
    st.PAGE = 1;
    return {WAKU_WRITE};
  }
  st.MPAGE = file->MPAGE;
  st.PAGE = file->PAGE;
  // Captions the file does not reach keep their values.
  for (std::size_t t = 0; t < file->captions.size(); ++t) {
    st.MEMM[static_cast<int>(t) + 1] = file->captions[t];
  }
  return {MENU};
}

void write_item_labels(App& app) {
  const State& st = app.st;
  std::vector<std::string> captions;
  for (int t = 1; t <= kCaptions; ++t) captions.push_back(st.MEMM[t]);
  write_item_label_file(app.files, st.DD, st.MPAGE, st.PAGE, captions);
}

Screen WAKU_WRITE(App& app) {
  write_item_labels(app);
  return {MENU};
}

}  // namespace kartello
