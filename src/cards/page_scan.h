#pragma once
// The read-ahead of the search scan: a pool of reader threads reads the page
// files of pages 1 to the last page from the data directory and tests them
// by the search rule, into a bounded window, in page order. The screen loop
// takes the pages one by one in that order.
//
// Readers only read: they create no file and raise no failure. A page whose
// file is missing is marked so, for the screen loop to create when it gets
// there; a page they cannot read plainly (a link, a special file, an error)
// is handed to the screen loop, which reads it through the file services, so
// that missing pages are created and failures reported in page order, and
// never past the page where the scan stopped.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cards/search_match.h"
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

class PageScan {
 public:
  // Pages per claim of a reader, and claims held at most.
  static constexpr long kBatchPages = 32;
  static constexpr long kWindowBatches = 96;
  // Readers at most, when the pages come from the disk.
  static constexpr int kMostReaders = 48;

  // Starts `readers` threads reading pages 1 to `last_page` of the deck in
  // `folder`.
  PageScan(const DeckFolder& folder, long last_page, SearchRule rule, int readers);
  // Stops the readers (the scan may end early) and waits for them.
  ~PageScan();
  PageScan(const PageScan&) = delete;
  PageScan& operator=(const PageScan&) = delete;

  // The next page: call with 1, 2, ... in turn. Waits for its readers.
  ScannedPage take(long page);

 private:
  struct Batch {
    long index = -1;
    bool ready = false;
    std::vector<ScannedPage> pages;
  };
  void read_batches();
  // Starts one more reader, up to kMostReaders; with mutex_ held.
  void add_reader();
  // Reads and tests one page, with `bytes` as the reader's buffer.
  ScannedPage read_one(long page, std::string& bytes) const;

  const HostDirectory dir_;
  const std::string name_prefix_;
  const long last_page_;
  const SearchRule rule_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable space_;
  std::vector<Batch> window_;
  long next_batch_ = 0;     // the next batch a reader claims
  long current_batch_ = 0;  // the batch the screen loop takes pages from
  long ready_batch_ = -1;   // the batch the screen loop saw ready (its own)
  bool stopping_ = false;
  std::vector<std::thread> readers_;
};

// Reader threads a scan starts with: several reads in flight, but few enough
// that they do not queue for the kernel's locks when the pages are in
// memory. Pages that come from the disk add readers as the scan goes.
int scan_reader_count();

}  // namespace kartello
