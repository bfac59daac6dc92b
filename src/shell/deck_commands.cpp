/*
 * Runs the export and import subcommands. Each settles the format and encoding, finds the deck,
 * takes a gate or lock on its directory, and then opens the deck and hands the page work to
 * export_deck or import_deck. Exported bytes leave through an output sink; imported ones come
 * through InputSource behind the piece already read to guess the format. The gate or lock sits in
 * a local variable, so it is held until the run function returns. Progress, notes and skipped
 * pages go to standard error, the dry-run report to standard output.
 */
#include "shell/deck_commands.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "errors/locations.h"
#include "platform/commit_gate.h"
#include "platform/deck_lock.h"
#include "platform/dos_names.h"
#include "platform/failure.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "store/deck_export.h"
#include "store/deck_import.h"
#include "store/deck_text.h"
#include "store/item_labels.h"

namespace kartello {

namespace {

// A progress line on standard error when it is a terminal, once the work has
// taken a second: a short run shows nothing.
class Progress {
 public:
  // Keeps the pointer and not a copy, so `what` must outlive the object; a string literal does.
  explicit Progress(const char* what, bool quiet)
      : what_(what), shown_(!quiet && standard_error_is_terminal()), start_(Clock::now()) {}
  ~Progress() {
    // The progress line is redrawn in place and never ended, so this newline keeps the next
    // message off it. It also runs when an exception unwinds the work.
    if (drawn_) std::cerr << "\n";
  }
  // `detail` is what is said after the count ("of 500 pages", "40% of the
  // file"); called often, it draws at most a few times a second.
  void show(long done, const char* unit, const std::string& detail) {
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    // The one-second wait also keeps the rate's divisor away from zero: 1500 cards after 2.5
    // seconds give 600 a second.
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200)) {
      return;
    }
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The carriage return draws over the previous line, and the trailing blanks cover what a
    // longer one left behind.
    std::cerr << "\r" << what_ << ": " << done << " " << unit << detail << ", "
              << static_cast<long>(done / seconds) << " " << unit << "/s   " << std::flush;
    drawn_ = true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  const char* what_;
  bool shown_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point last_{};
};

std::string lower(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for the negative values that
  // bytes above 0x7F have where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An unknown name gives nullopt just as an empty one does; the callers then go by the file's name
// or its first bytes.
std::optional<DeckFormat> format_named(const std::string& format) {
  if (lower(format) == "json") return DeckFormat::Json;
  if (lower(format) == "csv") return DeckFormat::Csv;
  return std::nullopt;
}

bool shift_jis_named(const std::string& encoding) {
  const std::string name = lower(encoding);
  return name == "shift_jis" || name == "shift-jis" || name == "sjis" || name == "cp932";
}

// The file to import as the import reads it.
class InputSource : public ByteSource {
 public:
  explicit InputSource(InputFile& file) : file_(file) {}
  std::size_t read(char* buffer, std::size_t size) override {
    try {
      return file_.read(buffer, size);
    } catch (const std::runtime_error& error) {
      // Read faults take the importer's own error type, whether they come from the first piece or
      // from the middle of the import.
      throw ImportError(error.what());
    }
  }

 private:
  // Not owned: the InputFile must outlive this source.
  InputFile& file_;
};

std::string cards(long n) { return std::to_string(n) + (n == 1 ? " card" : " cards"); }
std::string pages(long n) { return std::to_string(n) + (n == 1 ? " page" : " pages"); }

// What a dry run found, for standard output.
void print_dry_run(const ImportReport& report, const std::string& file, const std::string& dir,
                   const std::vector<std::string>& captions) {
  std::cout << "dry run: " << file << " holds " << cards(report.cards);
  if (report.cards > 0) {
    std::cout << " for pages " << report.first_page << " to " << report.last_page;
  }
  std::cout << " of " << dir << "\n";
  std::cout << "  " << pages(report.created) << " created, " << report.replaced << " replaced, "
            << report.unchanged << " left unchanged\n";
  std::cout << "  captions " << (report.captions_changed ? "changed" : "unchanged") << "\n";
  if (!report.emptied_rows.empty()) {
    std::cout << "  emptied on each replaced page (the file does not name them):";
    for (int t : report.emptied_rows) {
      // Rows count from 1 and the vector from 0, so row 3 takes captions[2]. A row past the end,
      // or any row when no labels were read, is shown by its number alone.
      const std::string caption =
          t <= static_cast<int>(captions.size()) ? deck_utf8(captions[t - 1]) : "";
      std::cout << " row " << t << (caption.empty() ? "" : " (" + caption + ")");
    }
    std::cout << "\n";
  }
  std::cout << "nothing was written\n";
}

}  // namespace

int run_export(const ExportCommand& command, const CommandLine& line) {
  std::optional<DeckFormat> format = format_named(command.format);
  if (!format) {
    // "deck.JSON" gives JSON through the lowered extension; any other extension, or none as in
    // "-", gives CSV.
    const std::string ext = lower(std::filesystem::path(command.output).extension().string());
    format = ext == ".json" ? DeckFormat::Json : DeckFormat::Csv;
  }
  const bool shift_jis = shift_jis_named(command.encoding);
  // Checked before the deck is looked up, so a wrong pair of options stops the run before any deck
  // file is read.
  if (shift_jis && *format == DeckFormat::Json) {
    throw std::runtime_error("--encoding shift_jis is for CSV; JSON is always UTF-8");
  }
  const auto [drives, DD, settings] = find_deck(line.drives, command.deck);
  DosFiles files(drives);
  // Readers take no deck lock: they wait only while an import puts its files
  // in place, so that they never see half of one.
  const auto gate =
      gate_for_reading(parent_of(files.host_path(DD + "KEMO_DAT.DEF", kDeckName)), kImportCommit);
  const DeckDirectory deck(files, DD, real_host_fs(), DeckDirectory::Finding::ByName);
  const std::optional<std::string> label_bytes = deck.read("KEMO_DAT.DEF");
  // A missing label file and one that yields no labels both end as nullopt, and the export goes on
  // without labels.
  const std::optional<ItemLabelFile> labels =
      label_bytes ? parse_item_label_file(*label_bytes) : std::nullopt;
  // Built after the option check, the deck lookup and the gate, so a failure in those never gets
  // as far as the output.
  OutputSink out(command.output);
  Progress progress("export", command.quiet);
  ExportOptions options{*format, command.all, shift_jis, command.skip_damaged};
  long skipped = 0;
  try {
    export_deck(
        deck, labels, options, [&](std::string_view bytes) { out.write(bytes); },
        [&](long done, long total) {
          progress.show(done, "pages", " of " + std::to_string(total));
        },
        [&](long page, const std::string& why) {
          ++skipped;
          std::cerr << "kartello: skipped page " << page << ": " << for_standard_error(why) << "\n";
        });
  } catch (const DamagedPage& damaged) {
    // Turned into the error type the caller expects, with the page number and the option that gets
    // past it.
    throw std::runtime_error("page " + std::to_string(damaged.page) +
                             " cannot be read as Kartello reads it (" + damaged.what() +
                             "), so the export stops there; --skip-damaged leaves such pages "
                             "out and names each");
  }
  // Reached only when export_deck returns: a stop at a damaged page or a failed write leaves by
  // exception before this call.
  out.finish();
  if (skipped > 0 && !command.quiet) {
    std::cerr << "kartello: skipped " << pages(skipped) << " that Kartello cannot read\n";
  }
  // Skipped pages do not change the exit code; the messages above are the sign of them.
  return 0;
}

int run_import(const ImportCommand& command, const CommandLine& line) {
  const bool shift_jis = shift_jis_named(command.encoding);
  InputFile input(command.file);
  InputSource rest(input);
  // The first piece of the file tells the format when neither the option
  // nor the name does.
  std::string start(64 * 1024, '\0');
  // Trimmed to what arrived: a 300-byte file leaves 300 bytes here, where the zero bytes after
  // them would otherwise be parsed as content.
  start.resize(rest.read(start.data(), start.size()));
  // Puts the bytes already taken in front of the rest, so the importer sees the file from its
  // first byte and the input need not be rewound.
  PrefixedSource source(start, &rest);
  const std::optional<DeckFormat> named = format_named(command.format);
  const DeckFormat format = named ? *named : guess_format(command.file, start);
  if (shift_jis && format == DeckFormat::Json) {
    throw std::runtime_error("--encoding shift_jis is for CSV; JSON is always UTF-8");
  }
  ImportRules rules;
  rules.long_rows = command.long_rows;
  rules.by_position = command.by_position;
  rules.encoding = shift_jis ? CsvEncoding::ShiftJis : CsvEncoding::Utf8;
  const auto [drives, DD, settings] = find_deck(line.drives, command.deck);
  DosFiles files(drives);
  // One writer at a time: the deck is read and written under its lock, after
  // the journal of a killed import is completed. A dry run writes nothing
  // and reads as the export does, beside the running program.
  const std::string dir = parent_of(files.host_path(DD + "KEMO_DAT.DEF", kDeckName));
  // Both are declared outside the branch so that whichever is taken lasts through the import and
  // the report.
  std::unique_ptr<DeckLock> lock;
  std::unique_ptr<CommitGate> gate;
  if (command.dry_run) {
    gate = gate_for_reading(dir, kImportCommit);
  } else {
    lock = lock_for_writing(dir, command.wait ? DeckLock::Wait::Yes : DeckLock::Wait::No,
                            kImportBegin);
  }
  const DeckDirectory deck(files, DD);
  ImportOptions options;
  // Append wins when both flags are set; with neither, OwnNumbers applies.
  options.placement = command.append    ? Placement::Append
                      : command.replace ? Placement::Replace
                                        : Placement::OwnNumbers;
  options.captions = command.captions;
  options.dry_run = command.dry_run;
  // Read before the import runs, so these are the captions from before any change; they serve the
  // dry-run report.
  const std::optional<std::string> label_bytes = deck.read("KEMO_DAT.DEF");
  const std::optional<ItemLabelFile> labels =
      label_bytes ? parse_item_label_file(*label_bytes) : std::nullopt;
  ImportReport report;
  {
    // The inner scope ends the progress line before the notes are printed.
    Progress progress("import", command.quiet);
    // A size of zero leaves the percentage out, which also avoids dividing by it. The division
    // drops the fraction: 500 of 1200 bytes shows 41%.
    const std::uint64_t size = input.size();
    report = import_deck(
        deck, input.name(), source, format, rules, options, [&](long done, std::uint64_t bytes) {
          progress.show(
              done, "cards",
              size > 0 ? " (" + std::to_string(bytes * 100 / size) + "% of the file)" : "");
        });
  }
  // Notes are printed even under quiet, which silences the progress and the closing summary.
  for (const std::string& note : report.notes) {
    std::cerr << "kartello: " << for_standard_error(note) << "\n";
  }
  if (command.dry_run) {
    print_dry_run(report, input.name(), deck.host_dir(),
                  labels ? labels->captions : std::vector<std::string>{});
    return 0;
  }
  if (!command.quiet) {
    std::cerr << "kartello: imported " << cards(report.cards) << " into "
              << for_standard_error(deck.host_dir()) << "\n";
  }
  return 0;
}

}  // namespace kartello
