/*
 * Turns one list of name and number pairs into the constants that the rest of the program passes
 * along with its file work, and makes the compiler refuse the list if a number occurs twice. The
 * list is a macro that takes another macro, X, and applies it to each row. It is expanded twice:
 * once into the enumerators, once into a plain array of the same numbers. A constant expression
 * then walks that array at compile time, so the check costs nothing when the program runs. A new
 * step needs only a new row, and both expansions pick it up.
 */
#pragma once
// Every failure location of the program in one table. A location names the
// step that failed; the error screen shows it beside the failure code, so
// each number is given once. The blocks follow the subsystems: 1xxx shell,
// 2xxx card store, 3xxx card commands, 4xxx pictures, 5xxx settings,
// 6xxx printing, 7xxx errors and help, 9xxx tools outside the screens.

namespace kartello {

// X(name, number): one line per failing step.
#define KARTELLO_LOCATIONS(X)                                           \
  /* Shell: the deck lock of the data menu */                           \
  X(kDeckLockTake, 1101)                                                \
  /* Card store: page load and page save */                             \
  X(kPageLoadOpen, 2101)                                                \
  X(kPageLoadRead, 2103)                                                \
  X(kPageLoadClose, 2104)                                               \
  X(kPageSaveOpen, 2111)                                                \
  X(kPageSaveWrite, 2112)                                               \
  X(kPageSaveClose, 2113)                                               \
  X(kPageName, 2121)                                                    \
  /* Card store: item-label file */                                     \
  X(kLabelsCountOpen, 2201)                                             \
  X(kLabelsCountRead, 2202)                                             \
  X(kLabelsCountClose, 2203)                                            \
  X(kLabelsReadOpen, 2204)                                              \
  X(kLabelsReadField, 2205)                                             \
  X(kLabelsReadClose, 2206)                                             \
  X(kLabelsWriteOpen, 2211)                                             \
  X(kLabelsWriteLine, 2212)                                             \
  X(kLabelsWriteClose, 2213)                                            \
  /* Card commands: search (3300-3399) */                               \
  X(kScanName, 3301)                                                    \
  X(kScanOpen, 3302)                                                    \
  X(kScanRead, 3303)                                                    \
  X(kScanClose, 3304)                                                   \
  /* Card commands: jump and links (3400-3499) */                       \
  /* Card commands: delete and copy (3500-3599) */                      \
  X(kCopyTargetOpen, 3501)                                              \
  X(kCopyTargetRead, 3502)                                              \
  X(kCopyTargetClose, 3503)                                             \
  X(kCopyTargetName, 3504)                                              \
  /* Card commands: memo (3600-3699) */                                 \
  X(kMemoName, 3601)                                                    \
  X(kMemoReadOpen, 3602)                                                \
  X(kMemoReadField, 3603)                                               \
  X(kMemoReadClose, 3604)                                               \
  X(kMemoWriteOpen, 3611)                                               \
  X(kMemoWriteLine, 3612)                                               \
  X(kMemoWriteClose, 3613)                                              \
  /* Card commands: caption editor and row selection (3700-3799) */     \
  X(kSampleOpen, 3701)                                                  \
  X(kSampleRead, 3702)                                                  \
  X(kSampleClose, 3703)                                                 \
  /* Pictures: command and list (4100-4199) */                          \
  X(kPictureListReadOpen, 4101)                                         \
  X(kPictureListRead, 4102)                                             \
  X(kPictureListReadClose, 4103)                                        \
  X(kPictureListWriteOpen, 4111)                                        \
  X(kPictureListWrite, 4112)                                            \
  X(kPictureListWriteClose, 4113)                                       \
  X(kPictureListName, 4121)                                             \
  /* Pictures: loading (4200-4299) */                                   \
  X(kShownListOpen, 4201)                                               \
  X(kShownListRead, 4202)                                               \
  X(kShownListClose, 4203)                                              \
  X(kShownListName, 4204)                                               \
  X(kBluePlaneLoad, 4211)                                               \
  X(kRedPlaneLoad, 4212)                                                \
  X(kGreenPlaneLoad, 4213)                                              \
  X(kExportBluePlane, 4291)                                             \
  X(kExportRedPlane, 4292)                                              \
  X(kExportGreenPlane, 4293)                                            \
  X(kImportPlanes, 4294)                                                \
  /* Settings file */                                                   \
  X(kSettingsReadOpen, 5101)                                            \
  X(kSettingsReadValue, 5102)                                           \
  X(kSettingsReadClose, 5103)                                           \
  X(kSettingsWriteOpen, 5111)                                           \
  X(kSettingsWriteLine, 5112)                                           \
  X(kSettingsWriteClose, 5113)                                          \
  /* Settings: environment menu (5200-5299) */                          \
  /* Settings: directory registry */                                    \
  X(kRegistryReadOpen, 5301)                                            \
  X(kRegistryReadField, 5302)                                           \
  X(kRegistryReadClose, 5303)                                           \
  X(kRegistryWriteOpen, 5311)                                           \
  X(kRegistryWriteLine, 5312)                                           \
  X(kRegistryWriteClose, 5313)                                          \
  X(kRegistryTempLook, 5321)                                            \
  X(kRegistryTempReadOpen, 5322)                                        \
  X(kRegistryTempReadField, 5323)                                       \
  X(kRegistryTempReadClose, 5324)                                       \
  X(kRegistryTempRemove, 5325)                                          \
  /* Settings: information screen */                                    \
  X(kInfoFreeBytes, 5401)                                               \
  X(kInfoCounters, 5402)                                                \
  /* Printing: settings (6100-6199) */                                  \
  /* Printing: print run (6200-6299) */                                 \
  X(kPrintPageName, 6201)                                               \
  X(kPrintPageOpen, 6202)                                               \
  X(kPrintPageRead, 6203)                                               \
  X(kPrintPageClose, 6204)                                              \
  X(kPrintLine, 6211)                                                   \
  X(kPrintFormFeed, 6212)                                               \
  X(kPrintJobEnd, 6213)                                                 \
  /* Errors, STOP and HELP (7000-7999) */                               \
  /* Tools outside the screens: export, import, pictures (9000-9999) */ \
  X(kDeckList, 9101)                                                    \
  X(kDeckRead, 9102)                                                    \
  X(kDeckName, 9103)                                                    \
  X(kImportPageOpen, 9111)                                              \
  X(kImportPageWrite, 9112)                                             \
  X(kImportPageClose, 9113)                                             \
  X(kImportFieldsOpen, 9114)                                            \
  X(kImportFieldsWrite, 9115)                                           \
  X(kImportFieldsClose, 9116)                                           \
  X(kImportBegin, 9117)                                                 \
  X(kImportCommit, 9118)

#define KARTELLO_LOCATION_ENUM(name, number) name = number,
// Unscoped with int beneath, so a name converts to int without a cast; the plane table of the
// picture loader stores its locations in plain int fields that way. The names land directly in the
// namespace, and a name given twice is already an error here. A number given twice is not, since
// C++ lets two enumerators share a value, which is why the array and the check below exist.
enum Location : int { KARTELLO_LOCATIONS(KARTELLO_LOCATION_ENUM) };
#undef KARTELLO_LOCATION_ENUM

// The same row reduced to its number: X(kPageLoadOpen, 2101) becomes "2101,". The name is dropped
// because the check compares numbers only.
#define KARTELLO_LOCATION_NUMBER(name, number) number,
// An enum cannot be looped over, so the numbers are laid out again as an array, in the order of
// the list: 1101, 2101, 2103 and so on. Its length follows from the rows. It is inline so that the
// sources including this header share one array, and constexpr so that the check can read it
// during compilation.
inline constexpr int kAllLocations[] = {KARTELLO_LOCATIONS(KARTELLO_LOCATION_NUMBER)};
#undef KARTELLO_LOCATION_NUMBER

// Compares each number with the whole array, itself included, and fails at the first one that is
// not found exactly once. Only equality counts: gaps such as 2101 to 2103 pass, and neither the
// order of the rows nor a number outside its subsystem's block is noticed.
constexpr bool all_locations_distinct() {
  for (int i : kAllLocations) {
    // Starts again for each number, so matches of an earlier number do not carry over.
    int seen = 0;
    // The comparison binds first, then the choice, then the addition, so a match adds 1 and
    // anything else adds 0.
    for (int j : kAllLocations) seen += i == j ? 1 : 0;
    // A number meets itself once, so 1 is the count of a unique one. If two rows both held 2101,
    // the count would reach 2 at the first of them and the result would be false.
    if (seen != 1) return false;
  }
  return true;
}
// Evaluated in each source that includes this header, so a clash stops the build there. The
// message does not say which number is doubled; look for it in the rows changed last.
static_assert(all_locations_distinct(), "two failing steps share a location number");

}  // namespace kartello
