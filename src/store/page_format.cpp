/*
 * Turns page numbers into file names and carries page rows and field lists between files and
 * memory. Page names are built on base_name, so its range check guards them. Rows come either from
 * bytes a caller has already fetched or line by line through file 1; both ways fill the array from
 * index 1 and stop at 22. Work on file 1 runs in the order open, transfer, close_all, with
 * location numbers that tell a failure's step.
 */
#include "store/page_format.h"

#include <cmath>

#include "platform/dos_names.h"
#include "platform/failure.h"
#include "platform/text_reader.h"

namespace kartello {

bool is_page_number(double number) {
  // 2.5 lies in the range but fails because its floor is 2; a NaN or an infinity is stopped by the
  // first test.
  return std::isfinite(number) && number >= kFirstPage && number <= kLastPage &&
         number == std::floor(number);
}

std::string base_name(double page, int location) {
  if (!is_page_number(page)) {
    fail(code::kIllegalFunction, location, "no page has the number " + std::to_string(page));
  }
  const std::string digits = std::to_string(static_cast<long>(page));
  // The check above limits the number to six digits, so the count of zeros cannot go negative: 25
  // gives six zeros and then "25".
  return std::string(8 - digits.size(), '0') + digits;
}

std::string page_file_name(std::string_view DD, double page, std::string_view extension,
                           int location) {
  return std::string(DD) + base_name(page, location) + std::string(extension);
}

std::string_view data_name_prefix(std::string_view DD) {
  return DD.substr(last_component_start(DD));
}

DeckFolder deck_folder(DosFiles& files, std::string_view DD, int location) {
  // Any file name of the deck finds its directory; the first page's does.
  const std::string some_file = page_file_name(DD, kFirstPage, ".B98", location);
  return {files.host_directory_of(some_file, location), std::string(data_name_prefix(DD))};
}

PageRows parse_page(std::string_view file_bytes) {
  int rows_held = 0;
  return parse_page(file_bytes, rows_held);
}

PageRows parse_page(std::string_view file_bytes, int& rows_held) {
  PageRows rows{};
  const std::string_view data = file_bytes.substr(0, readable_length(file_bytes));
  // The line-end rule is settled from the whole text before a row is cut, so a lone LF inside a CR
  // LF file can stay part of its row.
  const LineEnds ends = line_ends_of(data);
  std::size_t pos = 0;
  rows_held = 0;
  while (rows_held < kPageRows && pos < data.size()) rows[++rows_held] = take_line(data, pos, ends);
  return rows;
}

std::string page_bytes(const PageRows& rows) {
  std::string bytes;
  for (int t = 1; t <= kPageRows; ++t) bytes += rows[t] + "\r\n";
  return bytes;
}

PageRows read_page(DosFiles& files, std::string_view name, const ReadSteps& at) {
  int rows_held = 0;
  return read_page(files, name, at, rows_held);
}

PageRows read_page(DosFiles& files, std::string_view name, const ReadSteps& at, int& rows_held) {
  PageRows rows{};
  rows_held = 0;
  files.open(name, 1, at.open);
  // The count is tested first, so the file is not asked for more once row 22 is filled.
  while (rows_held < kPageRows && !files.at_end(1, at.read)) {
    rows[++rows_held] = files.read_line(1, at.read);
  }
  files.close_all(at.close);
  return rows;
}

void write_page(DosFiles& files, std::string_view name, const PageRows& rows,
                const WriteSteps& at) {
  files.open(name, 1, at.open);
  for (int t = 1; t <= kPageRows; ++t) files.write_line(1, rows[t], at.write);
  files.close_all(at.close);
}

std::vector<std::string> read_fields(DosFiles& files, std::string_view name, int most,
                                     const ReadSteps& at) {
  std::vector<std::string> fields;
  files.open(name, 1, at.open);
  while (static_cast<int>(fields.size()) < most && !files.at_end(1, at.read)) {
    fields.push_back(files.read_field(1, at.read));
  }
  files.close_all(at.close);
  return fields;
}

void write_fields(DosFiles& files, std::string_view name, const std::vector<std::string>& values,
                  const WriteSteps& at) {
  files.open(name, 1, at.open);
  // No value at all empties the file, through the same replace.
  files.write_nothing(1, at.write);
  for (const std::string& value : values) files.write_line(1, field_value(value), at.write);
  files.close_all(at.close);
}

}  // namespace kartello
