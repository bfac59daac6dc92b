// The install as a user gets it: `cmake --install` into a DESTDIR, and the
// Debian package cpack makes. The installed program starts from any folder
// and finds its fonts, its manual page reads and names every option and
// subcommand the program knows, the completions complete, and the desktop
// entry starts the window in the user's own deck folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

#include "support/child_process.h"
#include "support/program.h"
#include "support/shell_command.h"

namespace kartello::testing {
namespace {

// Runs `command` with sh in `dir`, with `env` added to the environment;
// what it wrote to standard output and standard error, and its exit code.
CommandRun shell(const std::string& command, const fs::path& dir,
                 const std::vector<std::string>& env = {}) {
  std::string line = "cd " + shell_quoted(dir.string()) + " && env";
  for (const std::string& variable : env) line += " " + shell_quoted(variable);
  return run_command(line + " sh -c " + shell_quoted(command) + " 2>&1 </dev/null");
}

std::string quoted(const fs::path& path) { return shell_quoted(path.string()); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The program installed under a DESTDIR once for the whole suite, as a
// package build does it.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempDir;
    const CommandRun install =
        shell("cmake --install " + quoted(KARTELLO_BUILD_DIR) + " --prefix /usr", root_->path(),
              {"DESTDIR=" + root_->str()});
    ASSERT_EQ(install.exit_code, 0) << install.output;
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  static fs::path usr() { return root_->path() / "usr"; }
  static fs::path program() { return usr() / "bin" / "kartello"; }
  static std::string help_of(const std::string& words) {
    return shell(quoted(program()) + " " + words + " --help", root_->path()).output;
  }

 private:
  static TempDir* root_;
};
TempDir* Installed::root_ = nullptr;

TEST_F(Installed, TheProgramStartsFromAnyFolderAndDrawsWithItsFonts) {
  const TempDir deck;
  const CommandRun run = shell(
      quoted(program()) + " --headless --keys 1 --dump-text - --screenshot menu.png", deck.path());
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(lines_of(run.output).at(0), "□□□Kartello□□□    Version 4.00  Kartello for Linux");
  // The screenshot draws the title line's glyphs: without its fonts the
  // program ends with a message naming their package instead.
  EXPECT_TRUE(read_bytes(deck / "menu.png").starts_with("\x89PNG"));
  EXPECT_TRUE(fs::exists(deck / "NOVASYS.DEF"));
}

// The information screen names the README the install put in the
// documents, as a build's program names the one beside it.
TEST_F(Installed, TheInformationScreenFindsTheInstalledReadme) {
  const TempDir deck;
  const CommandRun run =
      shell(quoted(program()) + " --headless --keys 12 --dump-text -", deck.path());
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("share/doc/kartello/README.md"), std::string::npos) << run.output;
}

TEST_F(Installed, TheWindowModuleLoadsFromTheInstall) {
  // Without a display the window cannot open, but only after the module
  // that would draw it has loaded: the message is SDL's, not a missing
  // module's.
  const TempDir deck;
  const CommandRun run =
      shell("env -u DISPLAY -u WAYLAND_DISPLAY " + quoted(program()) + " --window", deck.path());
  EXPECT_EQ(run.exit_code, 2) << run.output;
  EXPECT_NE(run.output.find("cannot open the window"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("window module"), std::string::npos) << run.output;
}

// Every option and subcommand that `kartello [SUBCOMMAND...] --help` lists,
// walking down the subcommands.
std::set<std::string> options_and_subcommands(
    const std::function<std::string(const std::string&)>& help, const std::string& words = "") {
  std::set<std::string> names;
  bool in_subcommands = false;
  const std::regex option_name("(^|[ ,])(--?[a-z][a-z0-9-]*)");
  for (const std::string& line : lines_of(help(words))) {
    if (!line.empty() && line[0] != ' ') in_subcommands = line == "Subcommands:";
    if (!line.starts_with("  ") || line.size() < 3 || line[2] == ' ') continue;
    const std::string head = line.substr(2, line.find("  ", 2) - 2);
    if (in_subcommands) {
      const std::string path = words.empty() ? head : words + " " + head;
      names.insert(path);
      for (const std::string& name : options_and_subcommands(help, path)) names.insert(name);
    } else if (head.starts_with("-")) {
      for (std::sregex_iterator it(head.begin(), head.end(), option_name), end; it != end; ++it) {
        names.insert((*it)[2].str());
      }
    }
  }
  return names;
}

TEST_F(Installed, TheManualPageReadsAndNamesEveryOptionAndSubcommand) {
  if (!have_program("man")) GTEST_SKIP() << "man (man-db) is missing";
  const fs::path page = usr() / "share/man/man1/kartello.1.gz";
  ASSERT_TRUE(fs::exists(page));
  const CommandRun man =
      shell("man --warnings -l " + quoted(page), usr(),
            {"MANWIDTH=80", "LANG=C.UTF-8", "MAN_KEEP_FORMATTING=", "PAGER=cat"});
  ASSERT_EQ(man.exit_code, 0) << man.output;
  EXPECT_EQ(man.output.find("warning"), std::string::npos) << man.output;
  // Drop the overstrikes of bold and underlined text.
  const std::string text = std::regex_replace(man.output, std::regex(".\b"), "");
  EXPECT_TRUE(text.starts_with("KARTELLO(1)")) << text.substr(0, 200);
  const std::set<std::string> names = options_and_subcommands(help_of);
  ASSERT_GT(names.size(), 20u);
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    const std::string shown = name.starts_with("-") ? name : "kartello " + name;
    if (text.find(shown) == std::string::npos) missing.push_back(shown);
  }
  EXPECT_TRUE(missing.empty()) << "docs/kartello.1 does not describe "
                               << ::testing::PrintToString(missing)
                               << ", which the program's --help lists: add them to the page";
}

TEST_F(Installed, BashCompletesSubcommandsOptionsAndTheirValues) {
  const fs::path script = usr() / "share/bash-completion/completions/kartello";
  ASSERT_TRUE(fs::exists(script));
  struct Case {
    const char* line;  // the words typed, the last one being completed
    const char* offered;
  };
  const Case cases[] = {
      {"kartello ex", "export"},
      {"kartello pic", "picture"},
      {"kartello picture i", "import"},
      {"kartello --win", "--window"},
      {"kartello export --fo", "--format"},
      {"kartello import --format j", "json"},
      {"kartello picture export --d", "--dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const CommandRun completed = shell(
        "bash -c '. " + script.string() +
            "; read -ra COMP_WORDS <<< \"$LINE\"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1));"
            " _kartello; printf \"%s\\n\" \"${COMPREPLY[@]}\"'",
        usr(),
        {"LINE=" + std::string(c.line), "PATH=" + (usr() / "bin").string() + ":/usr/bin:/bin"});
    ASSERT_EQ(completed.exit_code, 0) << completed.output;
    EXPECT_EQ(completed.output, std::string(c.offered) + "\n");
  }
}

TEST_F(Installed, TheZshCompletionIsValidZsh) {
  if (!have_program("zsh")) GTEST_SKIP() << "zsh is missing";
  const fs::path script = usr() / "share/zsh/vendor-completions/_kartello";
  const CommandRun checked = shell("zsh -n " + quoted(script), usr());
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  EXPECT_TRUE(read_bytes(script).starts_with("#compdef kartello\n"));
}

// The arguments of a desktop entry's Exec value, unquoted as a launcher
// does: first the escapes of a string value, then the double quotes of Exec
// with their \" \` \$ \\.
std::vector<std::string> exec_arguments(const std::string& value) {
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else {
      unescaped += value[i];
    }
  }
  std::vector<std::string> args;
  std::string arg;
  bool quoted_arg = false, in_quotes = false;
  for (std::size_t i = 0; i < unescaped.size(); ++i) {
    const char c = unescaped[i];
    if (in_quotes) {
      if (c == '"') {
        in_quotes = false;
      } else if (c == '\\' && i + 1 < unescaped.size()) {
        arg += unescaped[++i];
      } else {
        arg += c;
      }
    } else if (c == '"') {
      in_quotes = quoted_arg = true;
    } else if (c == ' ') {
      if (!arg.empty() || quoted_arg) args.push_back(arg);
      arg.clear();
      quoted_arg = false;
    } else {
      arg += c;
    }
  }
  if (!arg.empty() || quoted_arg) args.push_back(arg);
  return args;
}

TEST_F(Installed, TheDesktopEntryStartsTheWindowInTheUsersDeckFolder) {
  const fs::path entry = usr() / "share/applications/kartello.desktop";
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_TRUE(fs::exists(usr() / "share/icons/hicolor/scalable/apps/kartello.svg"));
  if (have_program("desktop-file-validate")) {
    const CommandRun valid = shell("desktop-file-validate " + quoted(entry), usr());
    EXPECT_EQ(valid.exit_code, 0) << valid.output;
  }
  std::string exec;
  for (const std::string& line : lines_of(read_bytes(entry))) {
    if (line.starts_with("Exec=")) exec = line.substr(5);
  }
  ASSERT_FALSE(exec.empty());
  // A stand-in kartello on PATH tells where it was started and with what,
  // so that no display is needed.
  const TempDir home, bin;
  write_bytes(bin / "kartello", "#!/bin/sh\necho \"$PWD $*\" > \"$HOME/started\"\n");
  fs::permissions(bin / "kartello", fs::perms::owner_all);
  const std::vector<std::string> args = exec_arguments(exec);
  ASSERT_GE(args.size(), 1u);
  const int status =
      run_to_end(args, {"HOME=" + home.str(), "PATH=" + bin.str() + ":/usr/bin:/bin"}, "/");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(read_bytes(home / "started"), (home / "Kartello").string() + " --window\n");
  // A second start finds the folder there.
  ASSERT_EQ(run_to_end(args, {"HOME=" + home.str(), "PATH=" + bin.str() + ":/usr/bin:/bin"}, "/"),
            0);
}

// The shared libraries a run of the program loads, as the dynamic loader
// reports them.
std::string libraries_loaded(const std::string& arguments, const fs::path& dir) {
  return shell("{ env -u DISPLAY -u WAYLAND_DISPLAY LD_DEBUG=libs " + quoted(KARTELLO_BINARY) +
                   " " + arguments + " 2>&1 >/dev/null; }",
               dir)
      .output;
}

TEST(StartUp, OnlyTheWindowLoadsTheWindowLibraries) {
  const TempDir deck;
  for (const char* arguments :
       {"--version", "--help", "export --help", "--headless --keys 1", "export --format csv"}) {
    SCOPED_TRACE(arguments);
    const std::string loaded = libraries_loaded(arguments, deck.path());
    ASSERT_NE(loaded.find("libc.so"), std::string::npos) << "no report of the loader:\n" << loaded;
    // (Xlib itself comes with cairo, which draws the PDF printer's sheets.)
    EXPECT_EQ(loaded.find("libSDL2"), std::string::npos);
  }
  // The window loads them, and says why it cannot open without a display.
  EXPECT_NE(libraries_loaded("--window", deck.path()).find("libSDL2"), std::string::npos);
}

TEST(DebianPackage, HoldsTheProgramItsDocumentsAndNamesTheRuntimePackages) {
  if (!have_program("dpkg-deb") || !have_program("cpack")) {
    GTEST_SKIP() << "cpack or dpkg-deb is missing";
  }
  const TempDir out;
  const CommandRun made = shell("cpack -G DEB -B " + quoted(out.path()) + " --config " +
                                    quoted(fs::path(KARTELLO_BUILD_DIR) / "CPackConfig.cmake"),
                                out.path());
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const fs::path deb = out / "kartello_4.00_amd64.deb";
  ASSERT_TRUE(fs::exists(deb)) << made.output;

  std::set<std::string> files;
  for (const std::string& line : lines_of(shell("dpkg-deb -c " + quoted(deb), out.path()).output)) {
    const std::string name = line.substr(line.rfind(' ') + 1);
    if (!name.ends_with("/")) files.insert(name);
  }
  const std::set<std::string> expected = {
      "./usr/bin/kartello",
      "./usr/lib/kartello/kartello-window.so",
      "./usr/share/applications/kartello.desktop",
      "./usr/share/bash-completion/completions/kartello",
      "./usr/share/doc/kartello/README.md",
      "./usr/share/doc/kartello/docs/guide.md",
      "./usr/share/doc/kartello/docs/picture-sunset.png",
      "./usr/share/doc/kartello/docs/screenshot.png",
      "./usr/share/icons/hicolor/scalable/apps/kartello.svg",
      "./usr/share/man/man1/kartello.1.gz",
      "./usr/share/zsh/vendor-completions/_kartello",
  };
  std::vector<std::string> missing;
  std::set_difference(expected.begin(), expected.end(), files.begin(), files.end(),
                      std::back_inserter(missing));
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);

  const std::string depends = shell("dpkg-deb -f " + quoted(deb) + " Depends", out.path()).output;
  for (const char* package :
       {"libsdl2-2.0-0", "libncursesw6", "libfreetype6", "libcairo2", "libpng16-16",
        "xfonts-shinonome", "unifont", "fonts-ipafont-gothic"}) {
    EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
  }
}

}  // namespace
}  // namespace kartello::testing
