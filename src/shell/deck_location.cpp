/*
 * Turns the choice of deck into a drive map, a data path prefix and the settings values. The
 * settings file supplies the path as its first value and the picture prefix as its tenth, and both
 * lookups read it through settings_values. Fewer than ten values is an error, except under --data,
 * where the directory is already known and the settings are optional.
 */
#include "shell/deck_location.h"

#include <filesystem>
#include <stdexcept>

#include "errors/locations.h"
#include "platform/failure.h"
#include "platform/text_reader.h"

namespace kartello {

namespace {

constexpr int kSettingsValues = 10;
constexpr std::size_t kMostSettingsBytes = 1 << 20;
const char* const kSettingsFile = "NOVASYS.DEF";

std::vector<std::string> settings_values(std::string_view bytes) {
  const std::string_view data = bytes.substr(0, readable_length(bytes));
  const LineEnds ends = line_ends_of(data);
  std::vector<std::string> values;
  // Stops at ten values even when more follow. A full vector therefore means ten or more in the
  // file, and a shorter one means the data ran out.
  for (std::size_t pos = 0; pos < data.size() && values.size() < kSettingsValues;) {
    values.push_back(take_field(data, pos, ends));
  }
  return values;
}

}  // namespace

DeckLocation find_deck(const DriveMap& drives, const DeckChoice& choice) {
  DosFiles files(drives);
  if (choice.data) {
    std::error_code error;
    // With the error_code overload a failed query counts as "not a directory" and gives the
    // message below instead of a filesystem exception.
    if (!std::filesystem::is_directory(*choice.data, error)) {
      throw std::runtime_error("--data " + *choice.data + " is not a directory");
    }
    // The directory is mounted as drive A:, so "A:\\" plus a file name lands inside it. The
    // caller's drive map is still the one used to look for the settings file.
    DeckLocation deck{
        DriveMap{{'A', std::filesystem::absolute(*choice.data).lexically_normal().string()}},
        "A:\\",
        {}};
    // The settings here still give the print options, when there are any.
    try {
      if (files.exists(kSettingsFile, kDeckName)) {
        std::vector<std::string> values =
            settings_values(files.read_binary(kSettingsFile, kMostSettingsBytes, kDeckRead));
        // All or nothing: nine values leave the settings empty, so they never hold a partial set.
        if (values.size() == kSettingsValues) deck.settings = std::move(values);
      }
    } catch (const Failure&) {
      // No settings to take: the print options keep their first values.
    }
    return deck;
  }
  const std::string path = files.host_path(kSettingsFile, kDeckName);
  std::string bytes;
  try {
    bytes = files.read_binary(kSettingsFile, kMostSettingsBytes, kDeckRead);
  } catch (const Failure& failure) {
    throw std::runtime_error("cannot read the settings file " + path + " (" + failure.what() +
                             "): start Kartello there once to create it, or name the deck "
                             "with --data DIR");
  }
  std::vector<std::string> values = settings_values(bytes);
  if (values.size() < kSettingsValues) {
    throw std::runtime_error("the settings file " + path +
                             " is damaged (it holds fewer than ten values): start Kartello to "
                             "create it anew, or name the deck with --data DIR");
  }
  std::string DD = values[0];
  return {drives, std::move(DD), std::move(values)};
}

std::string picture_prefix(const DriveMap& drives) {
  DosFiles files(drives);
  const std::string path = files.host_path(kSettingsFile, kDeckName);
  std::vector<std::string> values;
  try {
    // A missing file is an ordinary case here, whereas find_deck without --data reports it as an
    // error.
    if (!files.exists(kSettingsFile, kDeckName)) return "\\";
    values = settings_values(files.read_binary(kSettingsFile, kMostSettingsBytes, kDeckRead));
  } catch (const Failure& failure) {
    throw std::runtime_error("cannot read the settings file " + path + " (" + failure.what() +
                             "): give the directory of the plane files with --dir");
  }
  if (values.size() < kSettingsValues) {
    throw std::runtime_error("the settings file " + path +
                             " is damaged (it holds fewer than ten values): give the directory "
                             "of the plane files with --dir");
  }
  return values[9];
}

}  // namespace kartello
