// kartello: the card database, in a window, a terminal or headless.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "platform/commit_gate.h"
#include "platform/compose.h"
#include "platform/console.h"
#include "platform/deck_lock.h"
#include "platform/dos_files.h"
#include "platform/failure.h"
#include "platform/font.h"
#include "platform/headless/headless_backend.h"
#include "platform/key_script.h"
#include "platform/output_file.h"
#include "platform/pdf_sheets.h"
#include "platform/printer.h"
#include "platform/window_module.h"
#include "shell/command_line.h"
#include "shell/program.h"
#include "shell/title.h"
#ifdef KARTELLO_HAVE_TERMINAL
#include "platform/terminal/terminal_backend.h"
#endif

namespace kartello {
namespace {

using Script = std::optional<std::vector<InputEvent>>;

// The whole of a key script file, or of standard input for "-". A directory
// or an unreadable file is refused as a missing one is, never taken as an
// empty script.
std::string read_script_file(const std::string& path) {
  if (path == "-") {
    std::ostringstream text;
    text << std::cin.rdbuf();
    if (std::cin.bad()) throw std::runtime_error("cannot read the key script from standard input");
    return text.str();
  }
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    throw std::runtime_error("cannot read the key script " + path + ": it is a directory");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the key script " + path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read the key script " + path);
  return text.str();
}

Script load_script(const CommandLine& line) {
  if (line.keys) return parse_key_script(*line.keys);
  if (line.keys_file) return parse_key_script(read_script_file(*line.keys_file));
  return std::nullopt;
}

// No screen to run on: the user must choose another way (exit status 2).
struct CannotStart : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Makes the backend `choice` names; an automatic choice is resolved in place.
std::unique_ptr<Backend> make_backend(BackendChoice& choice, Script script,
                                      [[maybe_unused]] const CommandLine& line) {
  if (choice == BackendChoice::Automatic) {
#ifdef KARTELLO_HAVE_WINDOW
    // A display that is set but does not answer (an old SSH forward, one
    // inherited through tmux) leaves the terminal.
    if (window_display_available()) {
      try {
        std::unique_ptr<Backend> window =
            open_window_backend(WindowOptions{line.scale, script, line.sound_log});
        choice = BackendChoice::Window;
        return window;
      } catch (const DisplayUnavailable&) {
      }
    }
#endif
#ifdef KARTELLO_HAVE_TERMINAL
    if (isatty(STDIN_FILENO)) choice = BackendChoice::Terminal;
#endif
    if (choice == BackendChoice::Automatic) {
      throw CannotStart(
          "no display and no terminal to show Kartello on; use --headless with a key script "
          "(--keys or --keys-file) to run it without a screen");
    }
  }
  switch (choice) {
    case BackendChoice::Window:
#ifdef KARTELLO_HAVE_WINDOW
      try {
        return open_window_backend(WindowOptions{line.scale, std::move(script), line.sound_log});
      } catch (const DisplayUnavailable& e) {
        throw CannotStart(std::string("cannot open the window: ") + e.what() +
                          "; use --terminal or --headless");
      }
#else
      throw std::runtime_error("this build of Kartello has no window; use --terminal");
#endif
    case BackendChoice::Terminal:
#ifdef KARTELLO_HAVE_TERMINAL
      return make_terminal_backend(
          TerminalOptions{std::move(script), line.sound_log, line.ambiguous_wide});
#else
      throw std::runtime_error("this build of Kartello has no terminal backend");
#endif
    default:
      return std::make_unique<HeadlessBackend>(script.value_or(std::vector<InputEvent>{}),
                                               line.sound_log);
  }
}

void write_dumps(const CommandLine& line, const Console& con) {
  if (line.dump_text) {
    std::string text;
    for (const std::string& row : con.text_rows_utf8()) text += row + "\n";
    if (*line.dump_text == "-") {
      write_standard_output(text);
    } else {
      write_output_file(*line.dump_text, text);
    }
  }
  if (line.screenshot) write_png(compose(con), *line.screenshot);
}

int run(const std::vector<std::string>& args) {
  const CommandLine line = parse_command_line(args);
  if (line.help) {
    write_standard_output(*line.help);
    return 0;
  }
  if (line.version) {
    write_standard_output(std::string("Kartello ") + kVersion + "\n");
    return 0;
  }
  if (line.subcommand) {
    // A command's write that waits for a reader says so, where the screens
    // (which own the terminal) wait without a word.
    CommitGate::set_wait_notice([](const std::string& message) {
      std::cerr << for_standard_error("kartello: " + message) << "\n";
    });
    return line.subcommand(line);
  }
  Font font;  // a missing font is reported before any screen opens
  if (line.printer.kind == PrinterSink::Kind::Pdf) require_pdf_font();
  BackendChoice choice = line.backend;
  Printer printer(line.printer);
  RunEnd end = RunEnd::ProgramEnd;
  InputEvent::Screen screen = InputEvent::Screen::Kept;
  StartFailure start_failure;
  {
    std::unique_ptr<Backend> backend = make_backend(choice, load_script(line), line);
    Console con(*backend, font);
    con.set_backend_name(choice == BackendChoice::Window     ? "window"
                         : choice == BackendChoice::Terminal ? "terminal"
                                                             : "headless");
    DosFiles files(line.drives);
    end = run_program(con, files, printer, std::nullopt, line.scan_engine, &start_failure);
    write_dumps(line, con);
    screen = con.screen_state();
  }
  // Said once the terminal is given back, where the user can read it.
  if (start_failure.code != 0) {
    std::cerr << for_standard_error("kartello: at start-up, " + start_failure.what +
                                    (start_failure.code == code::kNoSuchDrive
                                         ? "; map the drive with --drive X=DIR"
                                         : ""))
              << "\n";
  }
  if (const long added = printer.command_log_lines_added(); added > 0) {
    std::cerr << "kartello: the printer command wrote " << added
              << (added == 1 ? " line" : " lines") << " to "
              << kartello::for_standard_error(printer.command_log()) << "\n";
  }
  if (end == RunEnd::ScreenLost) {
    std::cerr << "kartello: the screen went away and the card being edited could not be saved\n";
    return 1;
  }
  if (screen == InputEvent::Screen::DisplayLost) {
    std::cerr << "kartello: the connection to the display was lost\n";
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace kartello

int main(int argc, char** argv) {
  try {
    return kartello::run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const kartello::CannotStart& e) {
    std::cerr << kartello::for_standard_error(std::string("kartello: ") + e.what()) << "\n";
    return 2;
  } catch (const kartello::DeckBusy& e) {
    // A temporary failure (EX_TEMPFAIL): the same command works later.
    std::cerr << kartello::for_standard_error(std::string("kartello: ") + e.what()) << "\n";
    return 75;
  } catch (const kartello::CommandLineError& e) {
    std::cerr << kartello::for_standard_error(std::string("kartello: ") + e.what()) << "\n\n"
              << e.usage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << kartello::for_standard_error(std::string("kartello: ") + e.what()) << "\n";
    return 1;
  }
}
