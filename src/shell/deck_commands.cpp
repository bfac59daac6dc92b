#include "shell/deck_commands.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "errors/locations.h"
#include "platform/deck_lock.h"
#include "platform/failure.h"
#include "platform/output_file.h"
#include "platform/text_reader.h"
#include "store/deck_export.h"
#include "store/deck_import.h"
#include "store/item_labels.h"

namespace kartello {

namespace {

constexpr int kSettingsValues = 10;
constexpr std::size_t kMostSettingsBytes = 1 << 20;
constexpr long kProgressFrom = 5000;  // cards; shorter runs show nothing

// The deck's drive map and data path: --data names the directory itself;
// otherwise the data path of the settings file in the working directory,
// resolved through the drive map as the program resolves it.
std::pair<DriveMap, std::string> find_deck(const CommandLine& line, const DeckChoice& choice) {
  if (choice.data) {
    std::error_code error;
    if (!std::filesystem::is_directory(*choice.data, error)) {
      throw std::runtime_error("--data " + *choice.data + " is not a directory");
    }
    return {DriveMap{{'A', std::filesystem::absolute(*choice.data).lexically_normal().string()}},
            "A:\\"};
  }
  DosFiles files(line.drives);
  const std::string path = files.host_path("NOVASYS.DEF", kDeckName);
  std::string bytes;
  try {
    bytes = files.read_binary("NOVASYS.DEF", kMostSettingsBytes, kDeckRead);
  } catch (const Failure& failure) {
    throw std::runtime_error("cannot read the settings file " + path + " (" + failure.what() +
                             "): start Kartello there once to create it, or name the deck "
                             "with --data DIR");
  }
  const std::string_view data = std::string_view(bytes).substr(0, readable_length(bytes));
  const LineEnds ends = line_ends_of(data);
  std::vector<std::string> values;
  for (std::size_t pos = 0; pos < data.size() && values.size() < kSettingsValues;) {
    values.push_back(take_field(data, pos, ends));
  }
  if (values.size() < kSettingsValues) {
    throw std::runtime_error("the settings file " + path +
                             " is damaged (it holds fewer than ten values): start Kartello to "
                             "create it anew, or name the deck with --data DIR");
  }
  return {line.drives, values[0]};
}

// A progress line on standard error when it is a terminal.
class Progress {
 public:
  explicit Progress(const char* what)
      : what_(what), shown_(standard_error_is_terminal()), start_(Clock::now()) {}
  ~Progress() {
    if (drawn_) std::cerr << "\n";
  }
  void operator()(long done, long total) {
    if (!shown_ || total < kProgressFrom) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const long rate = seconds > 0 ? static_cast<long>(done / seconds) : 0;
    std::cerr << "\r" << what_ << ": " << done << " of " << total << " cards, " << rate
              << " cards/s   " << std::flush;
    drawn_ = true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  const char* what_;
  bool shown_;
  bool drawn_ = false;
  Clock::time_point start_;
};

DeckFormat format_named(const std::string& format, const std::string& file) {
  if (format == "json") return DeckFormat::Json;
  if (format == "csv") return DeckFormat::Csv;
  const std::string ext = std::filesystem::path(file).extension().string();
  return ext == ".json" || ext == ".JSON" ? DeckFormat::Json : DeckFormat::Csv;
}

}  // namespace

int run_export(const ExportCommand& command, const CommandLine& line) {
  const auto [drives, DD] = find_deck(line, command.deck);
  DosFiles files(drives);
  const DeckDirectory deck(files, DD);
  const std::optional<std::string> label_bytes = deck.read("KEMO_DAT.DEF");
  const std::optional<ItemLabelFile> labels =
      label_bytes ? parse_item_label_file(*label_bytes) : std::nullopt;
  OutputSink out(command.output);
  Progress progress("export");
  ExportOptions options{format_named(command.format, command.output), command.all};
  export_deck(
      deck, labels, options, [&](std::string_view bytes) { out.write(bytes); },
      [&](long done, long total) { progress(done, total); });
  out.finish();
  return 0;
}

namespace {

std::string read_import_file(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    throw std::runtime_error("cannot read " + path + ": it is a directory");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes.str();
}

}  // namespace

int run_import(const ImportCommand& command, const CommandLine& line) {
  const std::string bytes = read_import_file(command.file);
  const ImportRules rules{command.long_rows, command.append, command.captions};
  const DeckFormat format = command.format.empty() ? guess_format(command.file, bytes)
                                                   : format_named(command.format, command.file);
  ImportFile file = format == DeckFormat::Json ? parse_import_json(command.file, bytes, rules)
                                               : parse_import_csv(command.file, bytes, rules);
  const auto [drives, DD] = find_deck(line, command.deck);
  DosFiles files(drives);
  // One writer at a time: the deck is read and written under its lock, after
  // the journal of a killed import is completed.
  const std::unique_ptr<DeckLock> lock =
      lock_for_writing(parent_of(files.host_path(DD + "KEMO_DAT.DEF", kDeckName)),
                       command.wait ? DeckLock::Wait::Yes : DeckLock::Wait::No, kImportBegin);
  const DeckDirectory deck(files, DD);
  ImportOptions options;
  options.placement = command.append    ? Placement::Append
                      : command.replace ? Placement::Replace
                                        : Placement::OwnNumbers;
  options.captions = command.captions;
  long written = 0;
  {
    Progress progress("import");
    // Every file of the import, the item-label file with MPAGE among them,
    // comes into the deck at once or not at all.
    files.begin_commit(deck.host_dir(), kImportBegin);
    written = import_cards(files, deck, std::move(file), options,
                           [&](long done, long total) { progress(done, total); });
    files.commit_files(kImportCommit);
  }
  std::cerr << "kartello: imported " << written << (written == 1 ? " card" : " cards") << " into "
            << deck.host_dir() << "\n";
  return 0;
}

}  // namespace kartello
