// A save that fails shows its code and keeps the previous file whole.

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/failing_host_fs.h"
#include "platform/key_script.h"
#include "support/host_conditions.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

struct Outcome {
  std::string screen;
  std::string page_file;
  RunEnd end;
};

// Starts on a card whose file holds "old", types a new first row and leaves
// with ESC, while the file layer fails the first rename with `error`.
Outcome leave_card_while_rename_fails(int error, std::string_view more_keys = "") {
  TempDir dir;
  prepare_workdir(dir.path());
  std::string old_bytes = "old\r\n";
  for (int i = 0; i < 21; ++i) old_bytes += "\r\n";
  write_bytes(dir / "00000001.B98", old_bytes);

  FailingHostFs host;
  host.fail(HostOp::RenamePath, 1, error);
  HeadlessBackend backend(parse_key_script("11{RET}new{RET}{ESC}" + std::string(more_keys)));
  Console con(backend, test_font());
  DosFiles files({{'A', dir.path().string()}}, host);
  Printer printer({PrinterSink::Kind::File, (dir / "PRINTER.PRN").string()});
  const RunEnd end = kartello::run_program(con, files, printer);
  std::string screen;
  for (const auto& row : con.text_rows_utf8()) screen += row + "\n";
  Outcome outcome{screen, read_bytes(dir / "00000001.B98"), end};
  EXPECT_EQ(outcome.page_file, old_bytes) << "the page file must keep its previous content";
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "NOVASYS.DEF" || name == "KEMO_DAT.DEF" || name == "00000001.B98")
        << "left behind: " << name;
  }
  return outcome;
}

TEST(SaveFailure, WriteProtectedShowsItsBarAndKeepsThePage) {
  const Outcome o = leave_card_while_rename_fails(EROFS);
  EXPECT_NE(o.screen.find("ディスクが書き込み禁止です。書き込み可にして！"), std::string::npos)
      << o.screen;
}

TEST(SaveFailure, FullDiskShowsTheBoxWithItsCode) {
  const Outcome o = leave_card_while_rename_fails(ENOSPC);
  EXPECT_NE(o.screen.find("   ERR = 68   ERL="), std::string::npos) << o.screen;
}

TEST(SaveFailure, AfterTheErrorTheCardReopensFromItsUnchangedFile) {
  // "1" resumes at the main menu; the card opens again from its unchanged file.
  const Outcome o = leave_card_while_rename_fails(ENOSPC, "111");
  EXPECT_NE(o.screen.find("old"), std::string::npos) << o.screen;
  EXPECT_EQ(o.screen.find("new"), std::string::npos) << o.screen;
}

// The same on a real read-only disk: the data directory is drive B, bound
// read-only, so that start-up (which writes nothing there) reaches the card.
TEST(SaveFailure, OnAReadOnlyMountTheCardStaysAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  TempDir dir;
  const fs::path work = dir / "work";
  const fs::path data = dir / "data";
  const fs::path disk = dir / "disk";
  for (const fs::path& p : {work, data, disk}) fs::create_directory(p);
  std::string settings = reset_settings_bytes();
  settings.replace(0, 3, "B:\\");
  write_bytes(work / "NOVASYS.DEF", settings);
  prepare_workdir(data);
  fs::remove(data / "NOVASYS.DEF");
  std::string old_bytes = "old\r\n";
  for (int i = 0; i < 21; ++i) old_bytes += "\r\n";
  write_bytes(data / "00000001.B98", old_bytes);
  Mount mount(disk);
  if (!mount.read_only_bind(data)) GTEST_SKIP() << "read-only bind mount refused";

  auto run = run_program(work, "11{RET}new{RET}{ESC}", {{'B', disk.string()}});
  EXPECT_NE(run->screen().find("ディスクが書き込み禁止です。書き込み可にして！"), std::string::npos)
      << run->screen();
  EXPECT_EQ(read_bytes(data / "00000001.B98"), old_bytes);
}

}  // namespace
}  // namespace kartello::testing
