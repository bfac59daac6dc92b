#pragma once
// The read-ahead of the search scan: reader threads read the page files of
// pages 1 to the last page from the data directory and test them by the
// search rule, ahead of the screen loop, which takes the pages one by one in
// page order. How many readers, how many pages a claim and how far ahead is
// set as the scan goes, from what it measures (ScanPacer).
//
// Readers create nothing anyone sees and raise no failure. A page whose file
// is missing is marked so, for the screen loop to create when it gets there;
// the reader makes an unnamed file for it in the directory when it can, the
// slow part of a create done ahead on many threads, which the loop's create
// only names (an unnamed file left over is gone when closed). A page they
// cannot read plainly (a link, a special file, an error) is handed to the
// screen loop, which reads it through the file services, so that missing
// pages are created and failures reported in page order, and never past the
// page where the scan stopped.
//
// The readers and the loop meet through atomics alone: a reader claims its
// pages with a compare-and-swap, the loop takes a ready page without a lock,
// and either sleeps only when it must (the loop for the page it needs, a
// reader for room ahead of the loop), woken by the one that ends the wait.
// A reader that stalls (its thread lost its core) holds up no one for long:
// once a page's claim is older than claims take, the loop reads the page
// itself when it needs it, and the first result for a page is the one taken.
//
// Where most pages are missing (a deck of few cards and a high last page),
// the readers list the directory once and take a page absent from the
// listing as missing without opening it, for as long as the directory is
// unchanged since.

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cards/scan_pace.h"
#include "cards/search_match.h"
#include "platform/batch_reader.h"
#include "platform/directory_names.h"
#include "platform/host_directory.h"
#include "platform/unnamed_file.h"
#include "store/page_format.h"

namespace kartello {

struct ScannedPage {
  // Read ahead and tested; found missing in every spelling, to be created
  // by the screen loop; or left for the screen loop to read and test.
  enum class Source { ReadAhead, Missing, Loop };
  Source source = Source::Loop;
  bool qualifies = false;
  RowHits hits{};
  // The page's rows, kept only for a page that qualifies.
  std::unique_ptr<PageRows> rows;
  // For a missing page: the file made unnamed for it, when one could be.
  UnnamedFile made;
};

// What a scan did, for the benchmarks and the tests.
struct ScanReport {
  int readers = 0;  // reader threads started
  long claim_pages = 0;
  ReadEngine engine = ReadEngine::Calls;
  int listings = 0;  // times the directory was listed
  long stolen = 0;   // pages the loop read itself, their reader being late
};

// What becomes of the missing pages: created by the screen loop (the readers
// make unnamed files for them ahead), or passed over.
enum class MissingPages { Created, Skipped };

class PageScan {
 public:
  // The most pages a scan reads: page numbers run to 999999.
  static constexpr long kMostPages = 999999;

  // Starts reading pages 1 to `last_page` (at most kMostPages) of the deck
  // in `folder`, with files read by `engine`, on `cores` usable cores.
  PageScan(const DeckFolder& folder, long last_page, SearchRule rule, ReadEngine engine, int cores,
           MissingPages missing);
  // Stops the readers (the scan may end early) and waits for them.
  ~PageScan();
  PageScan(const PageScan&) = delete;
  PageScan& operator=(const PageScan&) = delete;

  // The next page: call with 1, 2, ... in turn. Waits for its readers.
  ScannedPage take(long page);
  ScanReport report() const;

 private:
  struct Slot {
    std::atomic<int> page{0};  // the page the slot holds, once it is ready
    std::atomic<int> turn{0};  // the page whose result is, or is being, put in
    // The page last claimed in the slot, and when (steady clock, ns).
    std::atomic<int> claimed{0};
    std::atomic<std::int64_t> claimed_at_ns{0};
    ScannedPage scanned;
  };
  void read_claims();
  // Claims the next pages for a reader: false when it is to stop.
  bool claim(int& first, int& count);
  // What a reader keeps from claim to claim.
  struct ReaderBuffers {
    std::vector<std::string> names;  // the files to read
    std::vector<int> offsets;        // their pages' offsets in the claim
    std::vector<FileRead> reads;
  };
  // Reads and tests pages `first` to `first + count - 1` into their slots;
  // the number of them missing.
  int read_claim(BatchReader& reader, int first, int count, ReaderBuffers& buffers);
  std::string scan_name(int page) const;
  // Whether `name` is missing by the listing `listed` (which may be null).
  static bool absent_from(const DirectoryNames* listed, const std::string& name);
  // Puts the result for `page` in its slot, unless one is there or on its
  // way: false then, and `scanned` is dropped.
  bool publish(int page, ScannedPage&& scanned);
  // Notes in their slots when pages `first` to `first + count - 1` were
  // claimed.
  void note_claimed(int first, int count, std::chrono::steady_clock::time_point at);
  // The loop's wait for page `p`; it reads the page itself once its reader
  // is late.
  void wait_for(int p);
  // Reads and tests page `page` on the loop's thread, as a reader would.
  void read_for_loop(int page);
  // The directory's listing while it is unchanged; nullptr when there is none.
  std::shared_ptr<const DirectoryNames> trusted_listing();
  // Counts a claim's pages and missing ones, and lists the directory when
  // missing pages are common enough for the listing to pay.
  void list_when_worth_it(int pages, int missing);
  // Wakes the loop when it waits for one of the pages just made ready.
  void wake_loop_for(int first, int count);
  // Hands a reader's measures in; the stretch that ends sets the pace.
  void hand_in(ScanStretch& measured, std::chrono::steady_clock::time_point now);
  // Sets the pace the readers follow from the pacer's.
  void publish_pace();
  // Starts readers up to the pace's count.
  void add_readers();
  ScannedPage test_page(FileRead& read) const;
  // Makes the unnamed file of a missing page, while there may be more.
  void make_unnamed(ScannedPage& missing);
  Slot& slot_of(long page) { return slots_[static_cast<std::size_t>(page) % slots_.size()]; }

  const HostDirectory dir_;
  const std::string name_prefix_;
  const int last_page_;
  const SearchRule rule_;
  const ReadEngine engine_;
  const int cores_;
  std::vector<Slot> slots_;

  // The pace, as the readers read it.
  std::atomic<int> wanted_readers_{1};
  std::atomic<int> claim_pages_{1};
  std::atomic<int> window_pages_{1};
  // How long the loop waits for a page before it reads it itself.
  std::atomic<long> patience_ns_{0};

  std::atomic<int> next_page_{1};  // the first page no reader has claimed
  std::atomic<int> loop_page_{1};  // the page the loop takes next
  std::atomic<bool> stopping_{false};
  // The loop page from which a reader waiting for room may claim; readers
  // sleep on room_calls_, which the loop bumps when it gets there.
  std::atomic<int> room_at_{INT_MAX};
  std::atomic<int> room_calls_{0};
  // The page the loop sleeps for (0 when it does not); it sleeps on
  // loop_calls_, bumped by the reader that makes the page ready or leaves.
  std::atomic<int> waited_page_{0};
  std::atomic<int> loop_calls_{0};
  std::atomic<long> stolen_{0};
  std::atomic<int> live_readers_{0};  // readers started and not ended
  std::atomic<bool> loop_waited_{false};
  std::atomic<bool> readers_waited_{false};
  std::atomic<int> used_engine_{static_cast<int>(ReadEngine::Calls)};
  // The unnamed files open for missing pages, at most most_unnamed_, none
  // once the file system refused one.
  const UnnamedFile::Count unnamed_;
  const int most_unnamed_;
  std::atomic<bool> unnamed_refused_{false};
  const MissingPages missing_;

  // The directory's listing, and when it may be listed again (a listing is
  // refused, or goes stale, while the directory changes).
  std::mutex listing_mutex_;
  std::shared_ptr<const DirectoryNames> listing_;
  bool listing_under_way_ = false;
  std::chrono::steady_clock::time_point next_listing_;
  std::atomic<long> pages_seen_{0};
  std::atomic<long> missing_seen_{0};
  std::atomic<int> listings_{0};

  // The measures of the stretch under way, and the pacer they go to.
  mutable std::mutex pace_mutex_;
  ScanPacer pacer_;
  ScanStretch stretch_;
  std::chrono::steady_clock::time_point stretch_start_;
  long blocks_read_before_;  // the process's blocks read when it started

  mutable std::mutex readers_mutex_;
  std::vector<std::thread> readers_;
};

}  // namespace kartello
