#include "store/page_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/failure.h"
#include "platform/sjis.h"
#include "platform/text_reader.h"
#include "support/program.h"

namespace kartello {
namespace {

using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;
namespace fs = std::filesystem;

TEST(PageName, IsTheNumberInEightDigitsAndOnlyForPages) {
  const struct {
    double page;
    const char* name;  // nullptr: no page has this number
  } cases[] = {{1, "00000001"},     {25, "00000025"}, {999999, "00999999"}, {0, nullptr},
               {-5, nullptr},       {1.5, nullptr},   {1000000, nullptr},   {100000001, nullptr},
               {HUGE_VAL, nullptr}, {-0.0, nullptr}};
  for (const auto& c : cases) {
    if (c.name != nullptr) {
      EXPECT_EQ(base_name(c.page, 1), c.name) << c.page;
      EXPECT_EQ(page_file_name("B:\\CARDS\\", c.page, ".MEM", 1),
                std::string("B:\\CARDS\\") + c.name + ".MEM");
    } else {
      EXPECT_EQ(testing::failure_code([&] { base_name(c.page, 7); }, 7), code::kIllegalFunction)
          << c.page;
    }
  }
}

// A reader that opens the deck's files in their folder itself finds the very
// file the file services open under page_file_name(DD, ...), whatever DD
// ends in: a directory, a name prefix, a drive alone, a two-byte character
// whose trail byte is a "\\".
TEST(DeckFolder, NamesTheFilesTheFileServicesOpen) {
  TempDir root;
  fs::create_directories(root / "D" / "SUB");
  const std::string table_dir = sjis::lit("表");  // 0x95 0x5C
  fs::create_directory(root / table_dir);
  DosFiles files({{'A', root.str()}});
  const struct {
    std::string DD;
    const char* prefix;
    fs::path dir;
  } cases[] = {
      {"A:\\", "", root.path()},
      {"", "", root.path()},
      {"A:", "", root.path()},
      {"A:X", "X", root.path()},
      {"A:\\X", "X", root.path()},
      {"x", "x", root.path()},
      {"A:\\D\\", "", root / "D"},
      {"A:\\d\\sub\\K_", "K_", root / "D" / "SUB"},
      {"A:/D/SUB/Y", "Y", root / "D" / "SUB"},
      {"A:\\" + table_dir + "\\", "", root / table_dir},
      {"A:\\" + table_dir, table_dir.c_str(), root.path()},
  };
  long page = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.DD);
    const DeckFolder folder = deck_folder(files, c.DD, 1);
    EXPECT_EQ(folder.name_prefix, c.prefix);
    EXPECT_EQ(fs::path(folder.host_dir), c.dir);
    ++page;
    files.open(page_file_name(c.DD, static_cast<double>(page), ".B98", 1), 1, 1);
    files.write_line(1, c.DD, 1);
    files.close_all(1);
    EXPECT_EQ(read_bytes(fs::path(folder.host_dir) /
                         page_file_name(folder.name_prefix, static_cast<double>(page), ".B98", 1)),
              c.DD + "\r\n");
  }
  EXPECT_EQ(testing::failure_code([&] { deck_folder(files, "A:\\NONE\\X", 9); }, 9),
            code::kFileNotFound);
  EXPECT_EQ(testing::failure_code([&] { deck_folder(files, "Q:\\X", 9); }, 9), code::kNoSuchDrive);
}

std::string rows_of(const PageRows& rows, int first, int last) {
  std::string joined;
  for (int t = first; t <= last; ++t) joined += rows[t] + "|";
  return joined;
}

std::string crlf_lines(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += "\r\n";
  return bytes;
}

// The rows a page file's bytes give: only CR LF ends the lines of a DOS
// file, LF those of a file without any CR LF, and byte 26 at the end is no
// data.
TEST(ParsePage, TakesUpTo22RowsByTheLineRule) {
  const struct {
    std::string bytes;
    std::string rows_1_to_3;
    std::string row_22;
  } cases[] = {
      {"", "|||", ""},
      {"a\r\nb\r\nc\r\n", "a|b|c|", ""},
      {"first\nhalf\r\nb\r\n", "first\nhalf|b||", ""},
      {"lone\rcr\r\nb", "lone\rcr|b||", ""},
      {"a\nb\nc\n", "a|b|c|", ""},
      {"a\r\nb\r\n\x1A", "a|b||", ""},
      {crlf_lines(21) + "LINK 3\r\nextra\r\n", "|||", "LINK 3"},
  };
  for (const auto& c : cases) {
    const PageRows rows = parse_page(c.bytes);
    EXPECT_EQ(rows_of(rows, 1, 3), c.rows_1_to_3) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(rows[kLinkRow], c.row_22) << ::testing::PrintToString(c.bytes);
  }
  PageRows rows{};
  rows[1] = "x\ny";
  rows[22] = "LINK 2";
  EXPECT_EQ(parse_page(page_bytes(rows)), rows);
  EXPECT_EQ(page_bytes(PageRows{}), crlf_lines(22));
}

// A value written by the field rule reads back as it was, or is one the
// inputs refuse.
TEST(FieldValue, RoundTripsThroughTheFieldReader) {
  const struct {
    std::string value;
    std::string written;
    std::string read_back;
    bool reads_back;
  } cases[] = {
      {"plain", "plain", "plain", true},
      {"a,b", "\"a,b\"", "a,b", true},
      {"  lead", "\"  lead\"", "  lead", true},
      {"trail  ", "\"trail  \"", "trail  ", true},
      {" ", "\" \"", " ", true},
      {"a\"b", "a\"b", "a\"b", true},
      {"\"a,b\"", "\"a,b\"", "a,b", false},
      {"\"abc\"", "\"abc\"", "abc", false},
      {"\"x", "\"x", "x", false},
      {"a,b\"c", "a,b\"c", "a", false},
      {" a\"b", " a\"b", "a\"b", false},
      {"", "", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(field_value(c.value), c.written) << c.value;
    const std::string line = field_value(c.value) + "\r\n";
    std::size_t pos = 0;
    EXPECT_EQ(take_field(line, pos, LineEnds::CrLf), c.read_back) << c.value;
    EXPECT_EQ(field_reads_back(c.value), c.reads_back) << c.value;
  }
}

TEST(ReadFields, ReadsAtMostTheFieldsAsked) {
  TempDir dir;
  DosFiles files({{'A', dir.str()}});
  write_bytes(dir / "00000001.MEM", "one\r\n\"two, too\"\r\nthree\r\nfour\r\n");
  const ReadSteps at{1, 2, 3};
  EXPECT_EQ(read_fields(files, "00000001.MEM", 3, at),
            (std::vector<std::string>{"one", "two, too", "three"}));
  EXPECT_EQ(read_fields(files, "00000002.MEM", 16, at), std::vector<std::string>{});
  EXPECT_EQ(read_bytes(dir / "00000002.MEM"), "");  // a missing file is created empty
  write_fields(files, "00000003.GLD", {"CAT", "A,B"}, {4, 5, 6});
  EXPECT_EQ(read_bytes(dir / "00000003.GLD"), "CAT\r\n\"A,B\"\r\n");
}

}  // namespace
}  // namespace kartello
