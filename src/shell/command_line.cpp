/*
 * Turns the program's arguments into one CommandLine: settings for the interactive program, or a
 * subcommand ready to be run. parse_command_line builds a CLI11 parser whose options write by
 * reference into its local CommandLine or into an options struct for the subcommand. A given
 * subcommand does no work while parsing; it stores an action in CommandLine::subcommand, which the
 * caller runs later with the finished line and its complete drive map. Checks that span several
 * options, such as a drive mapped twice or a headless run without keys, follow the parse. A
 * request for help comes back as text in the result, a mistake as a CommandLineError with a short
 * usage.
 */
#include "shell/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "pictures/picture_tool.h"
#include "shell/card_commands.h"
#include "shell/deck_commands.h"
#include "shell/deck_location.h"

namespace kartello {

namespace {

const char* const kDescription =
    "Kartello: a card database in the manner of the PC-9801, in a window, a terminal or headless.";

const char* const kFilesNote =
    "\nWithout --window, --terminal or --headless, Kartello opens a window when a\n"
    "display is available, otherwise uses this terminal.\n"
    "The working directory holds NOVASYS.DEF (the settings); the data directory\n"
    "it names holds KEMO_DAT.DEF (captions and page counters) and the page files.\n"
    "Drive A is the working directory unless --drive A=DIR says otherwise.\n"
    "Run 'kartello COMMAND --help' for the options of a command.\n";

// This is the one file that knows CLI11 (it is slow to compile). A family of
// subcommands declares a plain struct of its options and a run function in a
// header of its own; here each gets an add_..._command that fills the struct
// and, through `chosen_run`, runs it once the whole line was checked. Throw
// CLI::ValidationError from an option check for a bad value: it exits 2 with
// the subcommand's help.

// Option values in the help as their type names alone: which options exclude
// each other and the allowed ranges are said in the descriptions.
// Every line of the help fits 80 columns: descriptions are wrapped at
// blanks into the room beside the names.
constexpr std::size_t kHelpColumns = 80;

// Fills each line greedily with whole words. At width 5, "ab cd ef" becomes "ab cd" and "ef":
// after "ab" the sum 2 + 1 + 2 still fits, after "cd" the sum 5 + 1 + 2 does not. A word longer
// than the width gets a line to itself and is never split. Width is counted in bytes, so a
// character such as ○ counts as three and its line may break early.
std::string wrapped(const std::string& text, std::size_t width) {
  std::string out;
  std::size_t line = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of(" \n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(pos, end - pos);
    if (line > 0 && line + 1 + word.size() > width) {
      out += '\n';
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    out += word;
    line += word.size();
    // A newline already in the text is kept, and the count starts again so that the next word gets
    // no blank before it.
    if (end < text.size() && text[end] == '\n') {
      out += '\n';
      line = 0;
    }
    // Steps over the separator; after the last word, where end is the text's size, this passes the
    // end and stops the loop.
    pos = end + 1;
  }
  return out;
}

// Replaces only the parts of CLI11's stock help that would run past 80 columns or repeat what the
// descriptions say. Subcommands take the formatter over from the app when they are created, so
// their help looks the same.
class HelpFormatter : public CLI::Formatter {
 public:
  // Leaves out the notes the stock formatter adds here, such as REQUIRED, defaults and exclusions.
  // An option declared with type_name("") shows nothing after its name.
  std::string make_option_opts(const CLI::Option* option) const override {
    // CLI11 appends the descriptions of an option's checks to this type name. That is why the
    // checks below are given an empty description; without it their ranges and word lists would
    // appear beside the names.
    const std::string& type = option->get_type_name();
    return type.empty() ? std::string() : " " + type;
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    // The room is what the name column leaves: 50 bytes with CLI11's usual column of 30. The
    // subtraction is unsigned, so the column width must stay below 80.
    return wrapped(CLI::Formatter::make_option_desc(option), kHelpColumns - get_column_width());
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    // The wrapped text goes through the same CLI11 helper as the stock version, which indents the
    // further lines under the description column.
    CLI::detail::format_help(out, sub->get_display_name(),
                             wrapped(sub->get_description(), kHelpColumns - get_column_width()),
                             get_column_width());
    return out.str();
  }
  std::string make_description(const CLI::App* app) const override {
    // The description starts at the left edge, so it may use all 80 columns.
    return wrapped(CLI::Formatter::make_description(app), kHelpColumns) + "\n";
  }
};

// Worded to follow the option's name, which CLI11 puts before the message of a failed check.
const char* const kDriveMistake = "wants a drive letter and a directory, as in --drive B=/data";

// "B=/data" to drive B at the absolute, normalised /data; nullopt for a value
// that is no mapping.
std::optional<std::pair<char, std::string>> drive_mapping(const std::string& mapping) {
  const auto eq = mapping.find('=');
  // The '=' must be the second character, which also guarantees that mapping[0] exists. So
  // "=/data", "AB=/data" and an empty value fail on the position, "1=/data" on the letter, and
  // "B=" on the length. The cast is needed because isalpha is undefined for negative char values.
  if (eq != 1 || !std::isalpha(static_cast<unsigned char>(mapping[0])) || mapping.size() < 3) {
    return std::nullopt;
  }
  // Upper case makes "b=/data" and "B=/data" the same drive, so the check for double mappings can
  // compare them.
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(mapping[0])));
  // A relative directory is resolved against the working directory of this moment. Normalising
  // works on the text alone: "/x/../data" becomes "/data" without a look at the disk, so a
  // directory that does not exist passes too.
  return std::pair{letter,
                   std::filesystem::absolute(mapping.substr(2)).lexically_normal().string()};
}

// The usage line of the (sub)command in `help` and where to read more.
std::string short_usage(const std::string& help) {
  // Help without a "Usage:" line yields only the closing hint. If the usage line is the last and
  // has no newline, the oversized count makes substr take the rest of the text.
  const auto start = help.find("Usage:");
  const auto end = help.find('\n', start);
  std::string usage = start == std::string::npos ? "" : help.substr(start, end - start) + "\n";
  return usage + "Run 'kartello --help' or 'kartello COMMAND --help' for the options.\n";
}

// The global options: the screen, the drives, the printer and the scripted run.
void add_program_options(CLI::App& app, CommandLine& line, std::vector<std::string>& drives) {
  // The callbacks keep a reference to `line`, which must therefore outlive the parse. An absent
  // flag leaves the backend at Automatic.
  auto backend_flag = [&](const char* name, BackendChoice choice, const char* what) {
    return app.add_flag_callback(
        name, [&line, choice] { line.backend = choice; }, what);
  };
  CLI::Option* window =
      backend_flag("--window", BackendChoice::Window, "show Kartello in a window");
  CLI::Option* terminal =
      backend_flag("--terminal", BackendChoice::Terminal, "show Kartello in this terminal");
  CLI::Option* headless = backend_flag("--headless", BackendChoice::Headless,
                                       "run without a screen, from a key script");
  // An exclusion in CLI11 works in both directions, so naming each pair once is enough; the
  // printer and key options rely on this as well.
  window->excludes(terminal)->excludes(headless);
  terminal->excludes(headless);

  // Collects the raw texts; parse_command_line turns them into the drive map afterwards.
  // allow_extra_args(false) gives each --drive one value, since an option bound to a vector would
  // otherwise also take the plain words after it, such as a search word.
  app.add_option("--drive", drives, "map a DOS drive letter to a directory (repeatable)")
      ->type_name("X=DIR")
      ->allow_extra_args(false)
      ->check([](const std::string& value) {
        // Uses the same conversion as the later step and throws the result away, so whatever
        // passes here can be converted there. An empty string tells CLI11 that the value is
        // accepted.
        return drive_mapping(value) ? std::string() : std::string(kDriveMistake);
      });

  CLI::Option* printer_file = app.add_option_function<std::string>(
                                     "--printer",
                                     [&line](const std::string& file) {
                                       line.printer.kind = PrinterSink::Kind::File;
                                       line.printer.target = file;
                                     },
                                     "append printed pages to FILE (default PRINTER.PRN)")
                                  ->type_name("FILE");
  CLI::Option* printer_command =
      app.add_option_function<std::string>(
             "--printer-command",
             [&line](const std::string& command) {
               line.printer.kind = PrinterSink::Kind::Command;
               line.printer.target = command;
             },
             "send printed pages to a command, split on blanks, without a shell")
          ->type_name("CMD");
  CLI::Option* printer_pdf =
      app.add_option_function<std::string>(
             "--printer-pdf",
             [&line](const std::string& file) {
               line.printer.kind = PrinterSink::Kind::Pdf;
               line.printer.target = file;
             },
             "make each print run a PDF of its A4 sheets in FILE (replaced by every run that "
             "prints; one that prints nothing keeps it)")
          ->type_name("FILE.pdf");
  // All three options write the same kind and target, so two of them together would leave only one
  // in effect; the exclusions turn that into an error instead.
  printer_file->excludes(printer_command)->excludes(printer_pdf);
  printer_command->excludes(printer_pdf);

  CLI::Option* keys = app.add_option("--keys", line.keys, "type this key script (or --keys-file)")
                          ->type_name("SCRIPT");
  CLI::Option* keys_file = app.add_option("--keys-file", line.keys_file,
                                          "type the key script in FILE ('-' for standard input)")
                               ->type_name("FILE");
  keys->excludes(keys_file);
  app.add_option("--dump-text", line.dump_text,
                 "at the end, write the 25 text rows as UTF-8 to FILE ('-' for standard output)")
      ->type_name("FILE");
  app.add_option("--screenshot", line.screenshot, "at the end, write the screen as a PNG")
      ->type_name("FILE.png");
  app.add_option("--sound-log", line.sound_log, "record every beep and buzzer switch in FILE")
      ->type_name("FILE");
  // The check applies only to a value that was given. Thus --scale 0 is refused, while the initial
  // 0 in `line` remains as the mark for "not given, take the largest that fits".
  app.add_option("--scale", line.scale,
                 "draw each dot as N x N pixels in the window, N from " +
                     std::to_string(kMinScale) + " to " + std::to_string(kMaxScale) +
                     " (default: the largest that fits the screen)")
      ->check(CLI::Range(kMinScale, kMaxScale).description(""))
      ->type_name("N");
  // With the flag absent, CLI11 takes the value from the environment variable, so a terminal's
  // setting need not be typed each time.
  app.add_flag("--ambiguous-wide", line.ambiguous_wide,
               "the terminal draws ambiguous-width characters (box lines, ○) in two cells")
      ->envname("KARTELLO_AMBIGUOUS_WIDE");
  app.add_flag("--version", line.version, "print the version and end");
  // The transformer replaces each name with its enumerator before the value is stored, and the
  // empty group keeps the option out of the help.
  app.add_option("--scan-reader", line.scan_engine, "how the search reads the page files")
      ->transform(
          CLI::CheckedTransformer(std::map<std::string, ReadEngine>{{"auto", ReadEngine::Automatic},
                                                                    {"calls", ReadEngine::Calls},
                                                                    {"ring", ReadEngine::Ring}}))
      ->group("");
}

// When `command` was given, `chosen` becomes `run` on the options it filled.
// The callback runs only for the subcommand given; the action runs after the
// whole command line was checked.
template <class Options>
void chosen_run(CLI::App& command, SubcommandAction& chosen, std::shared_ptr<Options> options,
                int (*run)(const Options&, const CommandLine&)) {
  // `chosen` is captured by reference because it is only written during the parse. The options are
  // captured as a shared pointer: the parser and its callbacks are gone once parse_command_line
  // returns, and the stored action must keep the struct alive.
  command.callback([&chosen, options, run] {
    // The line comes in as a parameter rather than a capture, so the run function sees the
    // finished copy its caller holds and not the local one still being filled.
    chosen = [options, run](const CommandLine& line) { return run(*options, line); };
  });
}

// Shared by the subcommands that work on a deck; the picture commands have a --dir of their own
// instead.
void add_deck_option(CLI::App& command, DeckChoice& choice) {
  command
      .add_option("--data", choice.data,
                  "the deck's directory (default: the data directory that NOVASYS.DEF here names)")
      ->type_name("DIR");
}

// A required page-number operand, 1 to 999999.
template <typename Target>
CLI::Option* add_page_operand(CLI::App& command, const std::string& name, Target& target,
                              const std::string& description) {
  // The type of the target decides how many numbers are taken: a long holds one, a vector one or
  // more. The range is checked for each number by itself.
  return command.add_option(name, target, description)
      ->required()
      ->type_name("")
      ->check(CLI::Range(kFirstPage, kLastPage).description(""));
}

// The encodings a CSV may be in; JSON is always UTF-8.
CLI::Option* add_encoding_option(CLI::App& command, std::string& encoding) {
  // The transform ignores case and stores the list's own spelling, so "SJIS" arrives as "sjis". It
  // does not merge synonyms: "utf8" and "utf-8" stay different strings, and the code that reads
  // the field has to know all six.
  return command
      .add_option("--encoding", encoding, "CSV in utf-8 (the default) or shift_jis (CP932)")
      ->type_name("ENC")
      ->transform(CLI::IsMember({"utf-8", "utf8", "shift_jis", "shift-jis", "sjis", "cp932"},
                                CLI::ignore_case)
                      .description(""));
}

// As with the encoding, "JSON" is stored as "json". Without the option the field keeps its initial
// value; the defaults named in the help texts are not worked out here.
CLI::Option* add_format_option(CLI::App& command, std::string& format, const char* what) {
  return command.add_option("--format", format, what)
      ->type_name("FORMAT")
      ->transform(CLI::IsMember({"csv", "json"}, CLI::ignore_case).description(""));
}

// kartello export (shell/deck_commands.h).
void add_export_command(CLI::App& app, SubcommandAction& chosen) {
  auto exporting = std::make_shared<ExportCommand>();
  CLI::App* out = app.add_subcommand(
      "export", "write the deck as CSV (one card a line) or JSON (the whole deck)");
  add_deck_option(*out, exporting->deck);
  add_format_option(*out, exporting->format, "csv or json (default: json for *.json, else csv)");
  out->add_option("-o,--output", exporting->output, "write to FILE (default: standard output)")
      ->type_name("FILE");
  add_encoding_option(*out, exporting->encoding);
  out->add_flag("--all", exporting->all, "also the pages up to the highest that hold nothing");
  out->add_flag("--skip-damaged", exporting->skip_damaged,
                "leave out pages Kartello cannot read, naming each");
  out->add_flag("-q,--quiet", exporting->quiet, "no progress and no summary");
  chosen_run(*out, chosen, exporting, run_export);
}

// kartello import (shell/deck_commands.h).
void add_import_command(CLI::App& app, SubcommandAction& chosen) {
  auto importing = std::make_shared<ImportCommand>();
  CLI::App* in =
      app.add_subcommand("import", "bring cards from CSV or JSON into the deck; all or nothing");
  add_deck_option(*in, importing->deck);
  in->add_option("FILE", importing->file, "the CSV or JSON file, - for standard input")
      ->required()
      ->type_name("");
  add_format_option(*in, importing->format, "csv or json (default: by the name or content)");
  add_encoding_option(*in, importing->encoding);
  CLI::Option* append =
      in->add_flag("--append", importing->append, "number the cards after the highest page in use");
  CLI::Option* replace = in->add_flag("--replace", importing->replace,
                                      "write the cards at their own pages, overwriting them");
  // Both together are refused, but neither is required here, so run_import can also be called with
  // both false.
  append->excludes(replace);
  in->add_flag("--captions", importing->captions,
               "take the captions (and JSON's current page) from the file");
  in->add_flag("--by-position", importing->by_position,
               "CSV columns are rows 1, 2, ... in order, whatever the header");
  in->add_flag("--long-rows", importing->long_rows,
               "take rows over the 64 bytes of a card row (up to 1 MiB)");
  in->add_flag("-n,--dry-run", importing->dry_run, "say what the import would do; write nothing");
  in->add_flag("-q,--quiet", importing->quiet, "no progress and no summary");
  in->add_flag("--wait", importing->wait,
               "wait while another program writes the deck (otherwise exit 75 at once)");
  in->footer(
      "\nThe file is checked whole before the deck changes: a fault anywhere leaves\n"
      "the deck as it was. A CSV header names the rows by the deck's captions or\n"
      "as \"row N\" (as the export writes them); a header that names none of them\n"
      "is read by position.");
  chosen_run(*in, chosen, importing, run_import);
}

// A CLI11 check from one of the picture tool's name checks: its message, or
// none for a name it takes.
template <void (*Check)(const std::string&)>
std::string picture_name_fault(const std::string& name) {
  // Only a PictureToolError becomes a message for the user; any other exception passes through.
  // The check is a template argument so that each instance is a plain function CLI11 can take as a
  // validator.
  try {
    Check(name);
    return {};
  } catch (const PictureToolError& fault) {
    return fault.what();
  }
}

// The flag can only set a bool, whereas PictureImport holds a Dither value; run_picture_import
// translates one into the other.
struct PictureImportCommand {
  PictureImport what;
  bool no_dither = false;
};

// Without --dir, the plane files are where the cards look for them.
void find_plane_place(PlanePlace& place, const CommandLine& line) {
  // A directory given with --dir wins and leaves prefix and drives untouched. The other way needs
  // the drive map, which is filled only after the parse, so this is called from the run functions
  // and not from an option callback.
  if (!place.dir.empty()) return;
  place.prefix = picture_prefix(line.drives);
  place.drives = line.drives;
}

int run_picture_import(const PictureImportCommand& command, const CommandLine& line) {
  // Works on a copy, since the options arrive const and the place still has to be filled in.
  PictureImport what = command.what;
  if (command.no_dither) what.dither = Dither::None;
  find_plane_place(what.place, line);
  import_picture(what);
  // Reached only when import_picture returns; what it throws goes on to the caller of the action.
  // The export below works the same way.
  return 0;
}

int run_picture_export(const PictureExport& command, const CommandLine& line) {
  PictureExport what = command;
  find_plane_place(what.place, line);
  export_picture(what);
  return 0;
}

// kartello picture import / export (pictures/picture_tool.h).
void add_picture_command(CLI::App& app, SubcommandAction& chosen) {
  CLI::App* picture =
      app.add_subcommand("picture", "make the three plane files of a picture, or a PNG of them");
  // Exactly one of import and export must follow. The word picture alone is an error, and it has
  // no action of its own.
  picture->require_subcommand(1);

  auto importing = std::make_shared<PictureImportCommand>();
  CLI::App* import = picture->add_subcommand(
      "import", "turn a PNG or JPEG into the plane files NAME.B1, NAME.R1 and NAME.G1");
  import->add_option("IMAGE", importing->what.image, "the PNG or JPEG file")
      ->required()
      ->type_name("");
  import->add_option("NAME", importing->what.name, "the picture name, 1 to 8 letters or digits")
      ->required()
      ->type_name("")
      ->check(CLI::Validator(picture_name_fault<check_picture_name>, ""));
  import
      ->add_option("--dir", importing->what.place.dir,
                   "where the plane files go (default: after the picture prefix of "
                   "NOVASYS.DEF, as the cards find them)")
      ->type_name("DIR");
  import->add_flag("--no-dither", importing->no_dither,
                   "round each pixel to the nearest of the eight colours, without dithering");
  import->add_flag("--force", importing->what.force, "replace plane files that exist");
  import->add_flag("--wait", importing->what.wait,
                   "wait while another program writes the directory (otherwise exit 75 at once)");
  chosen_run(*import, chosen, importing, run_picture_import);

  auto exporting = std::make_shared<PictureExport>();
  CLI::App* export_ =
      picture->add_subcommand("export", "turn the plane files of a picture into a PNG");
  // The name goes through check_plane_name here, while the import uses check_picture_name, so a
  // change to one rule does not carry over to the other.
  export_->add_option("NAME", exporting->name, "the picture name")
      ->required()
      ->type_name("")
      ->check(CLI::Validator(picture_name_fault<check_plane_name>, ""));
  export_->add_option("OUT.png", exporting->png, "the PNG file to write")
      ->required()
      ->type_name("");
  export_
      ->add_option("--dir", exporting->place.dir,
                   "where the plane files are (default: after the picture prefix of "
                   "NOVASYS.DEF)")
      ->type_name("DIR");
  chosen_run(*export_, chosen, exporting, run_picture_export);
}

// A --rows LIST option, checked as it is parsed.
CLI::Option* add_rows_option(CLI::App& command, std::optional<std::string>& rows,
                             const char* what) {
  return command.add_option("--rows", rows, what)
      ->type_name("LIST")
      ->check([](const std::string& list) {
        std::string fault;
        // Only the verdict is used: the marks are dropped and `rows` keeps the text as typed.
        // "1,3,5-7" passes; "21" is refused, as rows end at 20, with the fault as the message. A
        // refusal must come with a non-empty fault, because an empty string means accepted.
        return parse_row_list(list, fault) ? std::string() : fault;
      });
}

// kartello search (shell/card_commands.h).
void add_search_command(CLI::App& app, SubcommandAction& chosen) {
  auto searching = std::make_shared<SearchCommand>();
  CLI::App* search = app.add_subcommand(
      "search", "print the rows of every card in which each word is found (exit 1: none)");
  add_deck_option(*search, searching->deck);
  // The parser makes sure only that a word is there. It does not count the words, neither against
  // six nor against the single word that --rows wants, so run_search receives them as given.
  search
      ->add_option("WORD", searching->words,
                   "1 to 6 words, each found in some row; case counts, and a word starts "
                   "on a whole character")
      ->required()
      ->type_name("");
  add_rows_option(*search, searching->rows,
                  "search only these rows (as 1,3,5-7) for exactly one word, which may be empty");
  CLI::Option* json = search->add_flag("--json", searching->json,
                                       "one JSON object a row: page, row, caption, text");
  search
      ->add_flag("-l,--pages", searching->pages_only,
                 "print only the number of each page, without --json")
      ->excludes(json);
  chosen_run(*search, chosen, searching, run_search);
}

// kartello show (shell/card_commands.h).
void add_show_command(CLI::App& app, SubcommandAction& chosen) {
  auto showing = std::make_shared<ShowCommand>();
  CLI::App* show = app.add_subcommand(
      "show", "print cards: captions and rows, the picture command, the link and the memo");
  add_deck_option(*show, showing->deck);
  // The vector keeps the order typed and any repeats: "show 7 3 7" gives 7, 3, 7.
  add_page_operand(*show, "PAGE", showing->pages, "the page numbers, 1 to 999999");
  show->add_flag("--json", showing->json, "one JSON object a card");
  chosen_run(*show, chosen, showing, run_show);
}

// kartello list (shell/card_commands.h).
void add_list_command(CLI::App& app, SubcommandAction& chosen) {
  auto listing = std::make_shared<ListCommand>();
  CLI::App* list =
      app.add_subcommand("list", "print every page that holds anything, with its first row");
  add_deck_option(*list, listing->deck);
  list->add_flag("--json", listing->json, "one JSON object a page: page, row, caption, text");
  chosen_run(*list, chosen, listing, run_list);
}

// kartello print (shell/card_commands.h); the printer options are the
// program's own.
void add_print_command(CLI::App& app, SubcommandAction& chosen) {
  auto printing = std::make_shared<PrintCommand>();
  CLI::App* print = app.add_subcommand(
      "print", "print pages FROM to TO as the print menu does, with the settings' sheet options");
  add_deck_option(*print, printing->deck);
  // Operands are filled in the order they are declared, so FROM must stay before TO: "print 2 9"
  // sets from to 2 and to to 9.
  add_page_operand(*print, "FROM", printing->from, "the first page");
  add_page_operand(*print, "TO", printing->to, "the last page, at most the deck's highest");
  add_rows_option(*print, printing->rows, "print only these rows (as 1,3,5-7)");
  print->footer(
      "The printer is --printer FILE, --printer-pdf FILE.pdf or --printer-command CMD\n"
      "(default: PRINTER.PRN here). Exit 1 when the printer or a file fails.\n");
  chosen_run(*print, chosen, printing, run_print);
}

// Every subcommand, in the order of the help; the one given sets `chosen`.
void add_subcommands(CLI::App& app, SubcommandAction& chosen) {
  add_export_command(app, chosen);
  add_import_command(app, chosen);
  add_picture_command(app, chosen);
  add_search_command(app, chosen);
  add_show_command(app, chosen);
  add_list_command(app, chosen);
  add_print_command(app, chosen);
}

}  // namespace

// Works in three steps: declare the options, parse, then check what depends on the whole line.
// Expects the arguments without the program's own name, as CLI11 does for a list of strings.
CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<std::string> drives;
  CLI::App app(kDescription, "kartello");
  // The formatter, the fallthrough and the limit on subcommands are inherited when a subcommand is
  // created, so they have to be set before add_subcommands.
  app.formatter(std::make_shared<HelpFormatter>());
  app.fallthrough();  // the global options may follow a subcommand too
  // None starts the interactive program; more than one is an error.
  app.require_subcommand(0, 1);
  add_program_options(app, line, drives);
  add_subcommands(app, line.subcommand);
  app.footer(kFilesNote);  // after the subcommands, which would inherit it

  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 parses from the back
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // Help is an exception derived from ParseError in CLI11, so it has to be caught before the
    // general handler. app.help() passes on to the subcommand given, so "search --help" yields the
    // text for search. The early return skips the checks below and leaves the drive map empty.
    line.help = app.help();
    return line;
  } catch (const CLI::CallForAllHelp&) {
    line.help = app.help("", CLI::AppFormatMode::All);
    return line;
  } catch (const CLI::ParseError& e) {
    // For a mistake inside a subcommand, the usage line is that subcommand's, by the same passing
    // on.
    throw CommandLineError(e.what(), short_usage(app.help()));
  }
  for (const std::string& mapping : drives) {
    // The optional holds a value here, because the check on --drive has already refused texts that
    // are no mapping.
    auto [letter, dir] = *drive_mapping(mapping);
    // Which of two mappings would win is no choice to leave to the order.
    const auto [given, fresh] = line.drives.emplace(letter, dir);
    // Repeating the same mapping is allowed: "B=/data" with "b=/x/../data" passes, since both come
    // out as drive B at "/data". "B=/data" with "B=/tmp" is refused.
    if (!fresh && given->second != dir) {
      throw CommandLineError(std::string("--drive: drive ") + letter + ": is mapped twice",
                             short_usage(app.help()));
    }
  }
  // The count tells the default apart from a file the user named, since the kind is File in both
  // cases.
  if (line.printer.kind == PrinterSink::Kind::File && app.get_option("--printer")->count() == 0) {
    // The default PRINTER.PRN is one of the drive's files, kept in the
    // drives as those are; a file the user names is opened as named.
    for (const auto& [letter, dir] : line.drives) line.printer.confined_to.push_back(dir);
    // Without a mapping for A, the working directory is drive A and is added here by hand, because
    // the map has no entry for it yet. With only "B=/data" given, the list is "/data" and the
    // working directory.
    if (!line.drives.contains('A')) {
      line.printer.confined_to.push_back(std::filesystem::current_path().string());
    }
  }
  // Without a screen, the key script is the only input the interactive program gets. A subcommand
  // or --version does not start that program, so --headless beside them needs no keys.
  if (!line.subcommand && !line.version && line.backend == BackendChoice::Headless && !line.keys &&
      !line.keys_file) {
    throw CommandLineError("--headless needs a key script: give --keys SCRIPT or --keys-file FILE",
                           short_usage(app.help()));
  }
  return line;
}

}  // namespace kartello
