/*
 * Runs the DOS file services against a real temporary directory: finding host names from DOS
 * names, the refusal codes, reading by field, line and number, and saving, renaming and deleting.
 * A test puts raw bytes on the host, works on them through DOS names and a file number, then
 * compares the bytes or the directory entries. Written lines reach the disk only at close_all, and
 * abandon_all drops them. A file number stays taken until one of those two calls, so a loop that
 * opens files must free the number before its next turn.
 */
#include "platform/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/text_reader.h"
#include "support/program.h"

namespace kartello {
namespace {

namespace fs = std::filesystem;
using testing::entries_of;
using testing::failure_code;
using testing::kWhere;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

class DosFilesTest : public ::testing::Test {
 protected:
  // The second drive letter is given in lower case, yet the tests reach it as B: and as b:. Its
  // directory does not exist until the body below makes it, so building DosFiles must not require
  // the directories to be there.
  DosFilesTest() : files_({{'A', dir_.str()}, {'b', (dir_ / "second").string()}}) {
    fs::create_directories(dir_ / "Data" / "Sub");
    fs::create_directories(dir_ / "second");
    write_bytes(dir_ / "Data" / "Kemo_Dat.def", "x\r\n");
  }
  std::string host(std::string_view rel) const { return (dir_ / rel).string(); }

  // Must stay above files_: members are built in declaration order, and the drive table is made
  // from this directory's path. Destruction runs the other way, so files_ goes while the directory
  // object is still alive.
  TempDir dir_;
  DosFiles files_;
};

TEST_F(DosFilesTest, ResolvesNamesOnTheDrives) {
  struct Case {
    std::string_view dos;
    std::string_view host;
  };
  // In the fourth case SUB is matched, ".." drops it again and Data remains, so the missing
  // NEW.B98 lands in Data. In "A:..\\DATA" no separator follows the colon, and the path still
  // starts at the root of the drive.
  const Case cases[] = {
      {"A:\\DATA\\KEMO_DAT.DEF", "Data/Kemo_Dat.def"},  // existing spelling wins
      {"a:/data/kemo_dat.def", "Data/Kemo_Dat.def"},    // slashes, lower-case drive
      {"DATA\\KEMO_DAT.DEF", "Data/Kemo_Dat.def"},      // relative to the root of A
      {"\\DATA\\SUB\\..\\NEW.B98", "Data/NEW.B98"},     // missing name in the case given
      {"A:\\..\\..\\NOVASYS.DEF", "NOVASYS.DEF"},       // ".." stops at the root
      {"A:..\\DATA\\.\\.\\KEMO_DAT.DEF", "Data/Kemo_Dat.def"},
      {"B:\\00000001.B98", "second/00000001.B98"},  // a drive's own directory
      {"A:\\DATA\\\\x.txt", "Data/x.txt"},          // doubled separator
      {"A:\\CONFIG.SYS", "CONFIG.SYS"},             // a device name only as a prefix
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files_.host_path(c.dos, kWhere), host(c.host)) << c.dos;
  }
}

// Names with few letters are matched by asking for each spelling, longer
// ones in a listing: both choose the same spelling.
TEST_F(DosFilesTest, OtherSpellingsOfShortAndLongNamesAreFound) {
  write_bytes(dir_ / "00000003.b98", "");
  write_bytes(dir_ / "x.Ab", "");
  write_bytes(dir_ / "X.aB", "");
  write_bytes(dir_ / "memo.GLD", "");
  write_bytes(dir_ / "Memo.gld", "");
  write_bytes(dir_ / "\x82\x41.b", "");
  fs::create_symlink("nowhere", dir_ / "L.b98");  // a link is an entry, even dangling
  struct Case {
    std::string_view dos;
    std::string_view host;
  };
  // Byte order puts capitals first: X is 0x58 and x is 0x78, so "X.aB" wins over "x.Ab", and
  // "Memo.gld" over "memo.GLD" in the same way. In the last case, folding the trail byte 0x61 to
  // 0x41 would wrongly find the existing "\x82\x41.b"; the name must come back as given.
  const Case cases[] = {
      {"00000003.B98", "00000003.b98"},  // one letter
      {"x.ab", "X.aB"},                  // two spellings: the first in byte order
      {"MEMO.GLD", "Memo.gld"},          // the same from a listing
      {"l.B98", "L.b98"},
      {"00000004.b98", "00000004.b98"},  // missing: as given
      {"\x82\x41.B", "\x82\x41.b"},      // a full-width character stays as it is
      {"\x82\x61.B", "\x82\x61.B"},      // its trail byte is no letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files_.host_path(c.dos, kWhere), host(c.host)) << c.dos;
  }
}

TEST_F(DosFilesTest, FullWidthNameWithTrailByte5CIsOneComponent) {
  // "表" is 0x95 0x5C in Shift-JIS: its trail byte is a backslash.
  const std::string hyou = "\x95\x5C";
  fs::create_directories(dir_ / hyou);
  // A split that looked at single bytes would cut the directory name after 0x95 and find no such
  // directory.
  EXPECT_EQ(files_.host_path("A:\\" + hyou + "\\X.TXT", kWhere), host(hyou + "/X.TXT"));
  EXPECT_EQ(files_.host_path(hyou + ".TXT", kWhere), host(hyou + ".TXT"));
}

TEST_F(DosFilesTest, TrailByteThatLooksLikeALetterIsNotFoldedToMatch) {
  // 0x82 0x61 and 0x82 0x41 are different characters; only single-byte
  // letters match without regard to case.
  write_bytes(dir_ / "\x82\x61.TXT", "");
  // The first name matches nothing and comes back as given, with its small .txt. The second
  // matches by its full-width character, and only the extension is folded, giving the .TXT on
  // disk.
  EXPECT_EQ(files_.host_path("\x82\x41.txt", kWhere), host("\x82\x41.txt"));
  EXPECT_EQ(files_.host_path("\x82\x61.txt", kWhere), host("\x82\x61.TXT"));
}

TEST_F(DosFilesTest, RefusesBadNamesWithTheirCodes) {
  struct Case {
    std::string_view dos;
    int code;
  };
  // A name that ends in a separator, or whose ".." leads back to a directory, names no file and
  // gets the bad-name code. A missing directory is an error although a missing file is not: open
  // creates files, never the directories above them.
  const Case cases[] = {
      {"A:\\CON", code::kBadFileName},
      {"prn.txt", code::kBadFileName},
      {"A:\\DATA\\lpt1", code::kBadFileName},
      {"A:\\Com3\\X.TXT", code::kBadFileName},
      {"A:\\*.B98", code::kBadFileName},
      {"A:\\DATA\\0000000?.B98", code::kBadFileName},
      {"A:\\DATA\\", code::kBadFileName},
      {"A:", code::kBadFileName},
      {"A:\\DATA\\..", code::kBadFileName},
      {"C:\\NOVASYS.DEF", code::kNoSuchDrive},
      {"1:\\NOVASYS.DEF", code::kNoSuchDrive},
      {"A:\\MISSING\\00000001.B98", code::kFileNotFound},
      {"A:\\DATA\\KEMO_DAT.DEF\\X", code::kFileNotFound},  // a file is no directory
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_code([&] { files_.open(c.dos, 1, kWhere); }), c.code) << c.dos;
    // Should an open succeed by mistake, this frees number 1, so that the following cases do not
    // fail with kFileAlreadyOpen as well.
    files_.abandon_all();
  }
  EXPECT_EQ(entries_of(dir_.path()), (std::set<std::string>{"Data", "second"}));
}

TEST_F(DosFilesTest, DriveWhoseDirectoryIsGoneIsNotReady) {
  // The missing directory is no error here, only when the drive is used. A letter with no entry in
  // the table gives kNoSuchDrive instead.
  DosFiles files({{'A', dir_.str()}, {'D', (dir_ / "gone").string()}});
  EXPECT_EQ(failure_code([&] { files.open("D:\\X.TXT", 1, kWhere); }), code::kDriveNotReady);
  EXPECT_EQ(failure_code([&] { files.free_bytes("D:", kWhere); }), code::kDriveNotReady);
}

TEST_F(DosFilesTest, DriveADefaultsToTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  DosFiles files({});
  // The working directory belongs to the whole process, so it is put back at once. Doing so before
  // the lookup also shows that drive A was fixed when DosFiles was built.
  fs::current_path(before);
  EXPECT_EQ(files.host_path("NOVASYS.DEF", kWhere),
            (fs::canonical(dir_.path()) / "NOVASYS.DEF").string());
}

// Writes `bytes` to a file and reads it back field by field.
std::vector<std::string> fields_of(DosFiles& files, const TempDir& dir, std::string_view bytes) {
  write_bytes(dir / "F.TXT", bytes);
  files.open("F.TXT", 1, kWhere);
  // The end must be asked for before each read, because a read at the end throws kInputPastEnd.
  std::vector<std::string> fields;
  while (!files.at_end(1, kWhere)) fields.push_back(files.read_field(1, kWhere));
  files.close_all(kWhere);
  return fields;
}

TEST_F(DosFilesTest, ReadsFields) {
  using F = std::vector<std::string>;
  struct Case {
    std::string_view bytes;
    F fields;
  };
  // In "a,\r\nb\r\n" the comma ends "a", the line end then closes an empty field, and "b" follows.
  // After a closing quote the rest up to the comma is dropped, while a quote left open ends with
  // its line. In "a\nb\rc\r\n" the one CR LF makes the lone LF and CR plain data.
  const Case cases[] = {
      {" 12 \r\n 7 \r\n", {"12", "7"}},
      {"a,b\r\nc\r\n", {"a", "b", "c"}},
      {"  \tlead and trail  \t\r\n", {"lead and trail"}},
      {"\"x, y\"\r\n", {"x, y"}},
      {"\"quoted\" dropped,next\r\n", {"quoted", "next"}},
      {"\"  kept  \"\r\n", {"  kept  "}},
      {"\"open quote\r\nnext\r\n", {"open quote", "next"}},
      {"\r\n\r\n\r\n", {"", "", ""}},                  // an empty line is one field
      {"a,\r\nb\r\n", {"a", "", "b"}},                 // a comma ends a line: one more, empty field
      {"a,b", {"a", "b"}},                             // no line end at the end of the file
      {"a\nb\rc\r\n", {"a\nb\rc"}},                    // only CR LF ends a line of a DOS file
      {"a\nb,c\n", {"a", "b", "c"}},                   // a file without CR LF ends lines at LF
      {"last\r\n\x1A", {"last"}},                      // the end-of-file mark is no data
      {"\x81\x40\x81\x40\r\n", {"\x81\x40\x81\x40"}},  // full-width blanks are no blanks
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fields_of(files_, dir_, c.bytes), c.fields)
        << ::testing::PrintToString(std::string(c.bytes));
  }
}

TEST_F(DosFilesTest, TwentyTwoLineLabelFileGivesTwentyTwoFields) {
  std::string bytes = " 3 \r\n 2 \r\n";
  for (int i = 0; i < 20; ++i) bytes += "\r\n";
  // Two numbers and twenty empty lines: trailing empty lines count, and the last CR LF does not
  // start a 23rd field.
  EXPECT_EQ(fields_of(files_, dir_, bytes).size(), 22u);
}

TEST_F(DosFilesTest, ReadsNumbers) {
  write_bytes(dir_ / "N.TXT", " 56 \r\n-3 \r\nPage on\r\n 1.5E2 \r\n12abc\r\n");
  files_.open("N.TXT", 2, kWhere);
  EXPECT_EQ(files_.read_number(2, kWhere), 56);
  EXPECT_EQ(files_.read_number(2, kWhere), -3);
  // Text without a number gives 0 and uses up its field, so the next read gets 1.5E2.
  EXPECT_EQ(files_.read_number(2, kWhere), 0);  // no number in the field
  EXPECT_EQ(files_.read_number(2, kWhere), 150);
  EXPECT_EQ(files_.read_number(2, kWhere), 12);
  EXPECT_TRUE(files_.at_end(2, kWhere));
  files_.close_all(kWhere);
}

TEST(LeadingNumberTest, ReadsTheNumberAtTheStart) {
  struct Case {
    std::string_view text;
    double value;
  };
  // D marks an exponent just as E does, so "1D3" is 1000. An exponent without digits is ignored, a
  // blank inside ends the number, and a value too large for a double gives 0 rather than infinity.
  const Case cases[] = {{"", 0},     {"-", 0},   {".5", 0.5},  {"+7", 7},  {"1D3", 1000},
                        {"12E", 12}, {"3 4", 3}, {"1e999", 0}, {"abc", 0}, {" -0.25x", -0.25}};
  for (const Case& c : cases) EXPECT_EQ(leading_number(c.text), c.value) << c.text;
}

TEST_F(DosFilesTest, ReadsLinesWhole) {
  write_bytes(dir_ / "P.B98", "a, \"b\" \r\n\r\n  c  \r\n\x95\x5C\r\nlast");
  files_.open("P.B98", 1, kWhere);
  std::vector<std::string> lines;
  while (!files_.at_end(1, kWhere)) lines.push_back(files_.read_line(1, kWhere));
  // Unlike read_field, read_line keeps commas, quotes and outer blanks. The last line needs no
  // line end.
  EXPECT_EQ(lines, (std::vector<std::string>{"a, \"b\" ", "", "  c  ", "\x95\x5C", "last"}));
  EXPECT_EQ(failure_code([&] { files_.read_line(1, kWhere); }), code::kInputPastEnd);
  // Still kInputPastEnd and not kBadFileNumber: the failed read before it left the file open.
  EXPECT_EQ(failure_code([&] { files_.read_field(1, kWhere); }), code::kInputPastEnd);
  files_.close_all(kWhere);
}

TEST_F(DosFilesTest, AtEndRules) {
  struct Case {
    std::string_view bytes;
    bool at_end;
    std::string_view first_line;
  };
  const Case cases[] = {
      {std::string_view("", 0), true, ""},
      {"x", true, ""},              // under 2 bytes counts as empty
      {"\x1A", true, ""},           // only the end-of-file mark
      {"ab\x1A", false, "ab"},      // data, then the mark
      {"\x1A\x1A", false, "\x1A"},  // only the last byte is the mark
      {"\r\n", false, ""},
  };
  for (const Case& c : cases) {
    write_bytes(dir_ / "E.TXT", c.bytes);
    files_.open("E.TXT", 1, kWhere);
    EXPECT_EQ(files_.at_end(1, kWhere), c.at_end) << ::testing::PrintToString(std::string(c.bytes));
    if (!c.at_end) {
      EXPECT_EQ(files_.read_line(1, kWhere), c.first_line);
      // Every case that is not empty holds exactly one line, so a mark after the data must not
      // show up as a second one.
      EXPECT_TRUE(files_.at_end(1, kWhere));
    }
    files_.close_all(kWhere);
    EXPECT_EQ(read_bytes(dir_ / "E.TXT"), c.bytes);  // read only: left as it was
  }
}

TEST_F(DosFilesTest, OpeningAMissingFileCreatesItEmptyAtOnce) {
  files_.open("A:\\DATA\\00000009.B98", 1, kWhere);
  // Checked before close_all, so it is the open that creates the file.
  EXPECT_TRUE(fs::exists(dir_ / "Data" / "00000009.B98"));
  EXPECT_TRUE(files_.at_end(1, kWhere));
  files_.close_all(kWhere);
  EXPECT_EQ(read_bytes(dir_ / "Data" / "00000009.B98"), "");
  EXPECT_FALSE(files_.any_open());
}

TEST_F(DosFilesTest, WritingTwoLinesOverFiveLeavesExactlyTwo) {
  write_bytes(dir_ / "Data" / "00000001.B98", "1\r\n2\r\n3\r\n4\r\n5\r\n");
  files_.open("data\\00000001.b98", 1, kWhere);
  // The first write starts the new content from nothing; the five old lines are not kept or
  // appended to. Quotes go out as they are, and an empty line becomes a bare CR LF.
  files_.write_line(1, "first, \"quoted\"", kWhere);
  files_.write_line(1, "", kWhere);
  EXPECT_EQ(read_bytes(dir_ / "Data" / "00000001.B98"), "1\r\n2\r\n3\r\n4\r\n5\r\n");  // not yet
  files_.close_all(kWhere);
  EXPECT_EQ(read_bytes(dir_ / "Data" / "00000001.B98"), "first, \"quoted\"\r\n\r\n");
  // The save keeps the spelling on disk, though the file was opened as .b98, and leaves no
  // temporary file.
  EXPECT_EQ(entries_of(dir_ / "Data"),
            (std::set<std::string>{"00000001.B98", "Kemo_Dat.def", "Sub"}));
}

TEST_F(DosFilesTest, ReplacingKeepsThePermissionBits) {
  const fs::path file = dir_ / "NOVASYS.DEF";
  write_bytes(file, "old\r\n");
  ::chmod(file.c_str(), 0640);
  files_.open("NOVASYS.DEF", 1, kWhere);
  files_.write_line(1, "new", kWhere);
  files_.close_all(kWhere);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_bytes(file), "new\r\n");
}

TEST_F(DosFilesTest, FileNumbers) {
  // Only 1 and 2 are valid. A number out of range and a valid one with no file open give the same
  // code.
  EXPECT_EQ(failure_code([&] { files_.open("X.TXT", 3, kWhere); }), code::kBadFileNumber);
  EXPECT_EQ(failure_code([&] { files_.open("X.TXT", 0, kWhere); }), code::kBadFileNumber);
  EXPECT_EQ(failure_code([&] { files_.read_line(1, kWhere); }), code::kBadFileNumber);
  EXPECT_EQ(failure_code([&] { files_.write_line(2, "x", kWhere); }), code::kBadFileNumber);
  EXPECT_EQ(failure_code([&] { files_.at_end(7, kWhere); }), code::kBadFileNumber);
  files_.open("X.TXT", 1, kWhere);
  files_.open("Y.TXT", 2, kWhere);
  EXPECT_EQ(failure_code([&] { files_.open("Z.TXT", 1, kWhere); }), code::kFileAlreadyOpen);
  // The number is checked before the file is created, so a refused open leaves nothing on the
  // disk.
  EXPECT_FALSE(fs::exists(dir_ / "Z.TXT"));
  files_.write_line(1, "one", kWhere);
  files_.write_line(2, "two", kWhere);
  files_.close_all(kWhere);
  EXPECT_EQ(read_bytes(dir_ / "X.TXT"), "one\r\n");
  EXPECT_EQ(read_bytes(dir_ / "Y.TXT"), "two\r\n");
  files_.open("Z.TXT", 1, kWhere);  // the number is free again
  files_.abandon_all();
  EXPECT_FALSE(files_.any_open());
}

TEST_F(DosFilesTest, AbandonWritesNothing) {
  write_bytes(dir_ / "KEEP.TXT", "kept\r\n");
  files_.open("KEEP.TXT", 1, kWhere);
  files_.write_line(1, "lost", kWhere);
  files_.abandon_all();
  EXPECT_EQ(read_bytes(dir_ / "KEEP.TXT"), "kept\r\n");
}

TEST_F(DosFilesTest, RemoveAndRename) {
  write_bytes(dir_ / "KEMO_DIR.TMP", "new\r\n");
  EXPECT_EQ(failure_code([&] { files_.remove("KEMO_DIR.DEF", kWhere); }), code::kFileNotFound);
  EXPECT_EQ(failure_code([&] { files_.rename("NOPE.TXT", "X.TXT", kWhere); }), code::kFileNotFound);
  // The target is looked up without regard to case too, so it finds Data/Kemo_Dat.def and is
  // refused, not overwritten.
  EXPECT_EQ(failure_code([&] { files_.rename("KEMO_DIR.TMP", "data\\kemo_dat.def", kWhere); }),
            code::kRenameExists);
  // Both drives lie in one temporary directory, where the host could do this rename; it is refused
  // because the drives differ.
  EXPECT_EQ(failure_code([&] { files_.rename("KEMO_DIR.TMP", "B:\\KEMO_DIR.DEF", kWhere); }),
            code::kDiskIo);
  // Works only because the refused renames above left the source in place.
  files_.rename("kemo_dir.tmp", "KEMO_DIR.DEF", kWhere);
  EXPECT_EQ(read_bytes(dir_ / "KEMO_DIR.DEF"), "new\r\n");
  EXPECT_FALSE(fs::exists(dir_ / "KEMO_DIR.TMP"));
  files_.remove("kemo_dir.def", kWhere);
  EXPECT_FALSE(fs::exists(dir_ / "KEMO_DIR.DEF"));
}

TEST_F(DosFilesTest, FreeBytes) {
  EXPECT_GT(files_.free_bytes("A:", kWhere), 0u);
  EXPECT_GT(files_.free_bytes("b:", kWhere), 0u);
  // Only a letter and a colon will do: a bare letter or a path after the colon is refused with the
  // same code as an unknown drive.
  for (std::string_view bad : {"C:", "A", "A:\\", "", "1:", "AB"}) {
    EXPECT_EQ(failure_code([&] { files_.free_bytes(bad, kWhere); }), code::kNoSuchDrive) << bad;
  }
}

}  // namespace
}  // namespace kartello
