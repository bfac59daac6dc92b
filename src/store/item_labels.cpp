#include "store/item_labels.h"

#include "errors/locations.h"
#include "platform/number_format.h"
#include "platform/text_reader.h"
#include "store/page_format.h"

namespace kartello {

namespace {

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

bool blanks_only(std::string_view caption) {
  return caption.find_first_not_of(" \t") == std::string_view::npos;
}

// The line of a caption: blanks alone stay unquoted, so they read back as
// the empty caption they stand for.
std::string caption_line(std::string_view caption) {
  return blanks_only(caption) ? std::string(caption) : field_value(caption);
}

}  // namespace

bool caption_reads_back(std::string_view caption) {
  return caption.empty() || (!blanks_only(caption) && field_reads_back(caption));
}

std::string item_label_file_name(std::string_view DD) { return std::string(DD) + "KEMO_DAT.DEF"; }

std::optional<ItemLabelFile> read_item_label_file(DosFiles& f, std::string_view DD) {
  const std::string name = item_label_file_name(DD);
  f.open(name, 1, kLabelsCountOpen);
  // Counting stops where the file is known to be long enough, so that what
  // follows the 22 lines (however long) is never read.
  int fields = 0;
  while (fields < kLeastFields && !f.at_end(1, kLabelsCountRead)) {
    f.read_field(1, kLabelsCountRead);
    ++fields;
  }
  f.close_all(kLabelsCountClose);
  if (fields < kLeastFields) return std::nullopt;

  ItemLabelFile file;
  f.open(name, 1, kLabelsReadOpen);
  file.MPAGE = page_counter(f.read_number(1, kLabelsReadField));
  file.PAGE = page_counter(f.read_number(1, kLabelsReadField));
  if (file.MPAGE < file.PAGE) file.MPAGE = file.PAGE;
  while (static_cast<int>(file.captions.size()) < kCaptions && !f.at_end(1, kLabelsReadField)) {
    file.captions.push_back(f.read_field(1, kLabelsReadField));
  }
  f.close_all(kLabelsReadClose);
  return file;
}

PageCounters peek_page_counters(DosFiles& f, std::string_view DD, int location) {
  const std::string name = item_label_file_name(DD);
  if (!f.exists(name, location)) return {};
  // Far more than the 22 lines of a file the load would take.
  const std::optional<ItemLabelFile> file =
      parse_item_label_file(f.read_binary(name, DosFiles::kMaxLineBytes, location));
  if (!file) return {};
  return {file->MPAGE, file->PAGE};
}

std::optional<ItemLabelFile> parse_item_label_file(std::string_view bytes) {
  const std::string_view data = bytes.substr(0, readable_length(bytes));
  const LineEnds ends = line_ends_of(data);
  std::vector<std::string> fields;
  for (std::size_t pos = 0; pos < data.size();) fields.push_back(take_field(data, pos, ends));
  if (static_cast<int>(fields.size()) < kLeastFields) return std::nullopt;
  ItemLabelFile file;
  file.MPAGE = page_counter(leading_number(fields[0]));
  file.PAGE = page_counter(leading_number(fields[1]));
  if (file.MPAGE < file.PAGE) file.MPAGE = file.PAGE;
  for (std::size_t i = 2; i < fields.size() && file.captions.size() < kCaptions; ++i) {
    file.captions.push_back(fields[i]);
  }
  return file;
}

void write_item_label_file(DosFiles& f, std::string_view DD, long MPAGE, long PAGE,
                           const std::vector<std::string>& captions) {
  f.open(item_label_file_name(DD), 1, kLabelsWriteOpen);
  f.write_line(1, display_number(static_cast<double>(MPAGE)), kLabelsWriteLine);
  f.write_line(1, display_number(static_cast<double>(PAGE)), kLabelsWriteLine);
  for (int t = 0; t < kCaptions; ++t) {
    const std::string caption = t < static_cast<int>(captions.size()) ? captions[t] : "";
    f.write_line(1, caption_line(caption), kLabelsWriteLine);
  }
  f.close_all(kLabelsWriteClose);
}

}  // namespace kartello
