/*
 * Builds the text of a printout's lines and decides where its sheets break. Nothing here keeps
 * state: the line count and the settings come in as arguments. One sheet rule looks at the lines
 * already counted, the other also at the room left for another full card.
 */
#include "printing/print_layout.h"

#include "platform/number_format.h"
#include "platform/sjis.h"

namespace kartello {

namespace {

constexpr int kSeparatorHyphens = 79;
// Lines of a full card: its 20 rows.
constexpr double kFullCardLines = 20;

}  // namespace

std::string separator_line() { return std::string(kSeparatorHyphens, '-'); }

std::string page_number_line(double page) { return "Page =" + display_number(page); }

std::string printed_row(std::string_view caption, std::string_view row) {
  std::string column;
  for (std::size_t pos = 0; pos < caption.size();) {
    const std::size_t length = sjis::char_length(caption, pos);
    if (column.size() + length > kPrintedCaptionBytes) break;
    column.append(caption.substr(pos, length));
    pos += length;
  }
  column.resize(kPrintedCaptionBytes, ' ');
  return column + sjis::lit("：") + std::string(row);
}

std::string full_width_number(double value) {
  std::string shown = display_number(value);
  if (!shown.empty() && shown.back() == ' ') shown.pop_back();
  std::string utf8;
  for (char c : shown) {
    // The printable ASCII characters have full-width forms at U+FF01 to
    // U+FF5E; the blank becomes the ideographic blank U+3000.
    const char32_t code =
        c == ' ' ? U'\u3000'
                 : U'\uFF01' + static_cast<char32_t>(static_cast<unsigned char>(c) - 0x21);
    // Every code here needs three UTF-8 bytes: "5" (0x35) becomes U+FF15, bytes EF BC 95.
    utf8 += static_cast<char>(0xE0 | (code >> 12));
    utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (code & 0x3F));
  }
  return sjis::lit(utf8);
}

bool sheet_is_full(double TA, double AP) { return TA >= 1 && TA > AP; }

bool feed_after_card(double TA, double AP, std::string_view KP) {
  // With AP 56, a card ending at TA 36 lets the next one follow (56 > 56 is false); at 37 it
  // feeds.
  return TA + kFullCardLines > AP || KP == "Page on";
}

}  // namespace kartello
