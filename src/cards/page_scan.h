#pragma once
// The read-ahead of the search scan: reader threads read the page files of
// pages 1 to the last page from the data directory and test them by the
// search rule, ahead of the screen loop, which takes the pages one by one in
// page order. How many readers, how many pages a claim and how far ahead is
// set as the scan goes, from what it measures (ScanPacer).
//
// Readers only read: they create no file and raise no failure. A page whose
// file is missing is marked so, for the screen loop to create when it gets
// there; a page they cannot read plainly (a link, a special file, an error)
// is handed to the screen loop, which reads it through the file services, so
// that missing pages are created and failures reported in page order, and
// never past the page where the scan stopped.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cards/scan_pace.h"
#include "cards/search_match.h"
#include "platform/batch_reader.h"
#include "platform/host_directory.h"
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
};

// What a scan did, for the benchmarks and the tests.
struct ScanReport {
  int readers = 0;
  long claim_pages = 0;
  ReadEngine engine = ReadEngine::Calls;
};

class PageScan {
 public:
  // Starts reading pages 1 to `last_page` of the deck in `folder`, with
  // files read by `engine`, on `cores` usable cores.
  PageScan(const DeckFolder& folder, long last_page, SearchRule rule, ReadEngine engine, int cores);
  // Stops the readers (the scan may end early) and waits for them.
  ~PageScan();
  PageScan(const PageScan&) = delete;
  PageScan& operator=(const PageScan&) = delete;

  // The next page: call with 1, 2, ... in turn. Waits for its readers.
  ScannedPage take(long page);
  ScanReport report() const;

 private:
  struct Slot {
    std::atomic<long> page{0};  // the page the slot holds, once it is ready
    ScannedPage scanned;
  };
  void read_claims();
  // Starts readers up to the pace's count; with mutex_ held.
  void add_readers();
  // Reads and tests pages `first` to `first + count - 1` into their slots.
  void read_claim(BatchReader& reader, long first, long count, std::vector<std::string>& names,
                  std::vector<FileRead>& reads);
  ScannedPage test_page(FileRead& read) const;
  Slot& slot_of(long page) { return slots_[static_cast<std::size_t>(page) % slots_.size()]; }

  const HostDirectory dir_;
  const std::string name_prefix_;
  const long last_page_;
  const SearchRule rule_;
  const ReadEngine engine_;
  std::vector<Slot> slots_;

  mutable std::mutex mutex_;
  std::condition_variable ready_;  // to the loop: the page it waits for is ready
  std::condition_variable room_;   // to the readers: the loop moved on, or stop
  ScanPacer pacer_;
  ScanStretch stretch_;
  std::chrono::steady_clock::time_point stretch_start_;
  long next_page_ = 1;    // the first page no reader has claimed
  long waited_page_ = 0;  // the page the loop waits for, 0 when it does not
  bool stopping_ = false;
  int live_readers_ = 0;  // readers started and not ended
  ReadEngine used_engine_ = ReadEngine::Calls;
  std::atomic<long> loop_page_{1};    // the page the loop takes next
  std::atomic<int> room_waiters_{0};  // readers waiting for room
  std::vector<std::thread> readers_;
};

}  // namespace kartello
