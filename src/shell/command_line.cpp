#include "shell/command_line.h"

#include <cctype>
#include <filesystem>

namespace kartello {

const char* const kUsage =
    "usage: kartello [--window | --terminal | --headless] [--drive X=DIR]...\n"
    "                [--printer FILE | --printer-command CMD]\n"
    "                [--keys SCRIPT | --keys-file FILE]\n"
    "                [--dump-text FILE] [--screenshot FILE.png] [--scale N]\n"
    "                [--sound-log FILE]\n"
    "\n"
    "The working directory holds NOVASYS.DEF and KEMO_DIR.DEF; drive A is the\n"
    "working directory unless --drive A=DIR says otherwise.\n";

namespace {

void set_backend(CommandLine& line, BackendChoice choice) {
  if (line.backend != BackendChoice::Automatic && line.backend != choice) {
    throw CommandLineError("choose one of --window, --terminal and --headless");
  }
  line.backend = choice;
}

void add_drive(CommandLine& line, const std::string& mapping) {
  const auto eq = mapping.find('=');
  if (eq != 1 || !std::isalpha(static_cast<unsigned char>(mapping[0])) || mapping.size() < 3) {
    throw CommandLineError("--drive wants a drive letter and a directory, as in --drive B=/data");
  }
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(mapping[0])));
  line.drives[letter] = std::filesystem::absolute(mapping.substr(2)).lexically_normal().string();
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  bool printer_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw CommandLineError(arg + " wants a value");
      return args[++i];
    };
    if (arg == "--window") {
      set_backend(line, BackendChoice::Window);
    } else if (arg == "--terminal") {
      set_backend(line, BackendChoice::Terminal);
    } else if (arg == "--headless") {
      set_backend(line, BackendChoice::Headless);
    } else if (arg == "--drive") {
      add_drive(line, value());
    } else if (arg == "--printer" || arg == "--printer-command") {
      if (printer_given) throw CommandLineError("give one of --printer and --printer-command");
      printer_given = true;
      line.printer.kind = arg == "--printer" ? PrinterSink::Kind::File : PrinterSink::Kind::Command;
      line.printer.target = value();
    } else if (arg == "--keys") {
      if (line.keys_file) throw CommandLineError("give one of --keys and --keys-file");
      line.keys = value();
    } else if (arg == "--keys-file") {
      if (line.keys) throw CommandLineError("give one of --keys and --keys-file");
      line.keys_file = value();
    } else if (arg == "--dump-text") {
      line.dump_text = value();
    } else if (arg == "--screenshot") {
      line.screenshot = value();
    } else if (arg == "--sound-log") {
      line.sound_log = value();
    } else if (arg == "--scale") {
      const std::string& n = value();
      if (n.empty() || n.size() > 2 || !std::isdigit(static_cast<unsigned char>(n[0])) ||
          (n.size() == 2 && !std::isdigit(static_cast<unsigned char>(n[1]))) || std::stoi(n) < 1) {
        throw CommandLineError("--scale wants a whole number from 1 to 99");
      }
      line.scale = std::stoi(n);
    } else if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else {
      throw CommandLineError("unknown option " + arg);
    }
  }
  return line;
}

}  // namespace kartello
