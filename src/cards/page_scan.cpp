#include "cards/page_scan.h"

#include <algorithm>
#include <system_error>

#include "errors/locations.h"
#include "platform/host_info.h"
#include "platform/word_wait.h"

namespace kartello {

namespace {

// A page file larger than this is read by the screen loop, under the file
// services' own limits.
constexpr std::size_t kMostPlainBytes = std::size_t{1} << 20;

// A listing reads each entry of the directory once; a missing page costs a
// failed open for each spelling, many times an entry's share. It pays once
// missing pages are a tenth of the pages seen, after enough of them that a
// deck with a few gaps is never listed.
constexpr long kListAfterMissing = 1024;
constexpr long kPagesPerMissing = 10;
// After a listing (or one refused) the directory is listed again no sooner
// than this many times the listing's time, and this long at least: a
// directory that keeps changing costs a small share of one reader.
constexpr int kListingTimes = 8;
constexpr std::chrono::milliseconds kListingPause{1};

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The times the loop gives its core away before it sleeps for a page.
constexpr int kYieldsBeforeSleep = 12;

void add_to(ScanStretch& sum, const ScanStretch& part) {
  sum.pages += part.pages;
  sum.claims += part.claims;
  sum.read_s += part.read_s;
  sum.cpu_s += part.cpu_s;
}

// Lowers `value` to `bound` unless it is lower. Always a write, so that a
// reset of `value` by the loop is either seen or comes after it.
void lower_to(std::atomic<int>& value, int bound) {
  int seen = value.load();
  while (!value.compare_exchange_weak(seen, std::min(seen, bound))) {
  }
}

}  // namespace

PageScan::PageScan(const DeckFolder& folder, long last_page, SearchRule rule, ReadEngine engine,
                   int cores, MissingPages missing)
    : dir_(folder.host_dir),
      name_prefix_(folder.name_prefix),
      last_page_(static_cast<int>(std::clamp(last_page, 0L, kMostPages))),
      rule_(std::move(rule)),
      engine_(engine),
      cores_(std::max(1, cores)),
      slots_(static_cast<std::size_t>(std::clamp(last_page, 1L, ScanPacer::kMostWindow) + 1)),
      unnamed_(std::make_shared<std::atomic<int>>(0)),
      most_unnamed_(UnnamedFile::most_open()),
      missing_(missing),
      pacer_(cores),
      stretch_start_(std::chrono::steady_clock::now()),
      blocks_read_before_(process_blocks_read()) {
  publish_pace();
  // Without any reader thread the screen loop reads every page itself.
  add_readers();
}

PageScan::~PageScan() {
  stopping_ = true;
  room_calls_.fetch_add(1);
  room_calls_.notify_all();
  std::vector<std::thread> readers;
  {
    std::lock_guard lock(readers_mutex_);
    readers.swap(readers_);
  }
  for (std::thread& reader : readers) reader.join();
}

ScanReport PageScan::report() const {
  std::lock_guard lock(readers_mutex_);
  return {static_cast<int>(readers_.size()), claim_pages_.load(),
          static_cast<ReadEngine>(used_engine_.load()), listings_.load(), stolen_.load()};
}

void PageScan::publish_pace() {
  const ScanPace& pace = pacer_.pace();
  wanted_readers_ = pace.readers;
  claim_pages_ = static_cast<int>(pace.claim_pages);
  patience_ns_ = static_cast<long>(pace.patience_s * 1e9);
  window_pages_ =
      static_cast<int>(std::min(pace.window_pages, static_cast<long>(slots_.size()) - 1));
}

void PageScan::add_readers() {
  std::lock_guard lock(readers_mutex_);
  const auto wanted = static_cast<std::size_t>(wanted_readers_.load());
  while (!stopping_ && readers_.size() < wanted) {
    ++live_readers_;
    try {
      readers_.emplace_back([this] { read_claims(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the readers there are go on.
      --live_readers_;
      return;
    }
  }
}

ScannedPage PageScan::test_page(FileRead& read) const {
  ScannedPage scanned;
  switch (read.found) {
    case HostDirectory::Found::Read:
      scanned.source = ScannedPage::Source::ReadAhead;
      break;
    case HostDirectory::Found::Missing:
      scanned.source = ScannedPage::Source::Missing;
      return scanned;
    case HostDirectory::Found::Other:
      return scanned;
  }
  if (!rule_.may_qualify(read.bytes)) return scanned;
  auto rows = std::make_unique<PageRows>(parse_page(read.bytes));
  scanned.qualifies = rule_.test(*rows, scanned.hits);
  if (scanned.qualifies) scanned.rows = std::move(rows);
  return scanned;
}

int PageScan::read_claim(BatchReader& reader, int first, int count, ReaderBuffers& buffers) {
  const std::shared_ptr<const DirectoryNames> listed = trusted_listing();
  buffers.names.clear();
  buffers.offsets.clear();
  for (int i = 0; i < count; ++i) {
    std::string name = scan_name(first + i);
    if (absent_from(listed.get(), name)) continue;
    buffers.names.push_back(std::move(name));
    buffers.offsets.push_back(i);
  }
  if (!buffers.names.empty()) reader.read(buffers.names, kMostPlainBytes, buffers.reads);
  std::size_t next = 0;
  int missing = 0;
  for (int i = 0; i < count; ++i) {
    ScannedPage scanned;
    if (next < buffers.offsets.size() && buffers.offsets[next] == i) {
      scanned = test_page(buffers.reads[next++]);
    } else {
      scanned.source = ScannedPage::Source::Missing;
    }
    if (scanned.source == ScannedPage::Source::Missing) {
      ++missing;
      // Made by the readers only: for a page the loop reads itself the
      // create does all the work, the loop having no time to spare.
      if (missing_ == MissingPages::Created) make_unnamed(scanned);
    }
    publish(first + i, std::move(scanned));
  }
  return missing;
}

std::string PageScan::scan_name(int page) const {
  return page_file_name(name_prefix_, static_cast<double>(page), ".B98", kScanName);
}

bool PageScan::absent_from(const DirectoryNames* listed, const std::string& name) {
  // Absent from the listing in every case: missing, no open needed.
  return listed != nullptr && HostDirectory::is_plain_name(name) && !listed->may_hold(name);
}

bool PageScan::publish(int page, ScannedPage&& scanned) {
  Slot& slot = slot_of(page);
  // The first to raise the slot's turn to the page writes it; a result for
  // the page, or for a later page in the slot, that comes after is dropped
  // (its unnamed file, if any, goes with it).
  int turn = slot.turn.load(std::memory_order_relaxed);
  do {
    if (turn >= page) return false;
  } while (!slot.turn.compare_exchange_weak(turn, page, std::memory_order_acquire));
  slot.scanned = std::move(scanned);
  slot.page.store(page, std::memory_order_release);
  return true;
}

void PageScan::read_for_loop(int page) {
  try {
    const std::string name = scan_name(page);
    FileRead read;
    if (absent_from(trusted_listing().get(), name)) {
      read.found = HostDirectory::Found::Missing;
    } else {
      read.found = dir_.read_plain(name, kMostPlainBytes, read.bytes);
    }
    if (publish(page, test_page(read))) stolen_.fetch_add(1, std::memory_order_relaxed);
  } catch (...) {
    // As a reader would: the page is the file services' to read and report.
    publish(page, ScannedPage{});
  }
}

std::shared_ptr<const DirectoryNames> PageScan::trusted_listing() {
  std::shared_ptr<const DirectoryNames> listed;
  {
    std::lock_guard lock(listing_mutex_);
    listed = listing_;
  }
  if (!listed || listed->unchanged(dir_.descriptor())) return listed;
  // Changed since (by the loop's own creates, or by anyone): a page could
  // be there now that the listing does not hold.
  std::lock_guard lock(listing_mutex_);
  if (listing_ == listed) listing_.reset();
  return nullptr;
}

void PageScan::list_when_worth_it(int pages, int missing) {
  const long seen = pages_seen_.fetch_add(pages, std::memory_order_relaxed) + pages;
  const long absent = missing_seen_.fetch_add(missing, std::memory_order_relaxed) + missing;
  if (absent < kListAfterMissing || absent * kPagesPerMissing < seen) return;
  const auto start = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(listing_mutex_);
    if (listing_ || listing_under_way_ || start < next_listing_) return;
    listing_under_way_ = true;
  }
  std::shared_ptr<const DirectoryNames> listed = DirectoryNames::list(dir_.descriptor());
  const auto end = std::chrono::steady_clock::now();
  std::lock_guard lock(listing_mutex_);
  listing_under_way_ = false;
  next_listing_ = end + std::max<std::chrono::steady_clock::duration>(kListingTimes * (end - start),
                                                                      kListingPause);
  if (!listed) return;
  listing_ = std::move(listed);
  ++listings_;
}

void PageScan::make_unnamed(ScannedPage& missing) {
  if (unnamed_refused_.load(std::memory_order_relaxed) ||
      unnamed_->load(std::memory_order_relaxed) >= most_unnamed_) {
    return;
  }
  missing.made = UnnamedFile::make(dir_.descriptor(), unnamed_);
  if (!missing.made) unnamed_refused_.store(true, std::memory_order_relaxed);
}

bool PageScan::claim(int& first, int& count) {
  first = next_page_.load();
  for (;;) {
    if (stopping_ || first > last_page_) return false;
    count = std::min(claim_pages_.load(std::memory_order_relaxed), last_page_ - first + 1);
    // The loop page from which these pages fit in the window.
    const int room_from = first + count - window_pages_.load(std::memory_order_relaxed);
    if (loop_page_.load() < room_from) {
      readers_waited_.store(true, std::memory_order_relaxed);
      const int calls = room_calls_.load();
      lower_to(room_at_, room_from);
      if (loop_page_.load() < room_from && !stopping_) room_calls_.wait(calls);
      first = next_page_.load();
      continue;
    }
    if (next_page_.compare_exchange_weak(first, first + count)) return true;
  }
}

void PageScan::note_claimed(int first, int count, std::chrono::steady_clock::time_point at) {
  const std::int64_t at_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  for (int page = first; page < first + count; ++page) {
    Slot& slot = slot_of(page);
    slot.claimed_at_ns.store(at_ns, std::memory_order_relaxed);
    slot.claimed.store(page, std::memory_order_release);
  }
}

void PageScan::wake_loop_for(int first, int count) {
  // The pages were stored before the loop's wait is looked at: either the
  // loop sees them or this sees that it waits.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const int waited = waited_page_.load();
  if (waited >= first && waited < first + count) {
    change_and_wake_one(loop_calls_);
  }
}

void PageScan::hand_in(ScanStretch& measured, std::chrono::steady_clock::time_point now) {
  // A reader that finds another setting the pace keeps its measures for
  // the next claim rather than wait.
  std::unique_lock lock(pace_mutex_, std::try_to_lock);
  if (!lock) return;
  add_to(stretch_, measured);
  measured = {};
  if (seconds(now - stretch_start_) < ScanPacer::kStretchSeconds) return;
  const long blocks_read = process_blocks_read();
  stretch_.blocks_read = blocks_read - blocks_read_before_;
  blocks_read_before_ = blocks_read;
  stretch_.loop_waited = loop_waited_.exchange(false);
  stretch_.readers_waited = readers_waited_.exchange(false);
  pacer_.observe(stretch_);
  stretch_ = {};
  stretch_start_ = now;
  publish_pace();
  lock.unlock();
  add_readers();
}

void PageScan::read_claims() {
  // However a reader ends, the loop learns that it reads no more, so that it
  // never waits for a page no reader will read.
  struct Leaving {
    PageScan& scan;
    ~Leaving() {
      --scan.live_readers_;
      change_and_wake_one(scan.loop_calls_);
    }
  } leaving{*this};
  std::unique_ptr<BatchReader> reader;
  try {
    reader = BatchReader::create(dir_, engine_);
  } catch (...) {
    return;
  }
  used_engine_ = static_cast<int>(reader->engine());
  ReaderBuffers buffers;
  ScanStretch measured;
  int first = 0, count = 0;
  while (claim(first, count)) {
    const auto start = std::chrono::steady_clock::now();
    note_claimed(first, count, start);
    const ThreadUsage before = thread_usage();
    int missing = 0;
    try {
      missing = read_claim(*reader, first, count, buffers);
    } catch (...) {
      // A page that cannot be read plainly, even for want of memory, is the
      // screen loop's to read and report.
      for (int page = first; page < first + count; ++page) publish(page, ScannedPage{});
    }
    wake_loop_for(first, count);
    list_when_worth_it(count, missing);
    const ThreadUsage after = thread_usage();
    const auto end = std::chrono::steady_clock::now();
    measured.pages += count;
    measured.claims += 1;
    measured.read_s += seconds(end - start);
    measured.cpu_s += after.cpu_s - before.cpu_s;
    hand_in(measured, end);
  }
}

ScannedPage PageScan::take(long page) {
  const int p = static_cast<int>(page);
  loop_page_.store(p);
  int room_at = room_at_.load();
  if (room_at <= p && room_at_.compare_exchange_strong(room_at, INT_MAX)) {
    room_calls_.fetch_add(1);
    room_calls_.notify_all();
  }
  Slot& slot = slot_of(p);
  if (slot.page.load(std::memory_order_acquire) != p) {
    wait_for(p);
    if (slot.page.load(std::memory_order_acquire) != p) return {};
  }
  return std::move(slot.scanned);
}

void PageScan::wait_for(int p) {
  Slot& slot = slot_of(p);
  loop_waited_.store(true, std::memory_order_relaxed);
  waited_page_.store(p);
  using Clock = std::chrono::steady_clock;
  const std::chrono::nanoseconds patience(patience_ns_.load());
  const auto waited_from = Clock::now();
  // Only with a core of its own: where the readers hold every core, a late
  // reader waits for one, and the loop would take it from another reader
  // to do again what the late one has partly done.
  const bool may_read_here = live_readers_.load(std::memory_order_relaxed) < cores_;
  bool read_here = false;
  int yields = 0;
  for (;;) {
    const int calls = loop_calls_.load();
    if (slot.page.load() == p) break;
    if (live_readers_.load() == 0 && next_page_.load() <= p) {
      // No reader claimed it and none is left: the loop reads it itself,
      // through the file services.
      break;
    }
    // A claimed page is late once its claim is older than the patience (the
    // rest of a stalled claim at once); a page not yet claimed once the
    // loop has waited that long for it.
    const auto from = slot.claimed.load(std::memory_order_acquire) == p
                          ? Clock::time_point(std::chrono::nanoseconds(
                                slot.claimed_at_ns.load(std::memory_order_relaxed)))
                          : waited_from;
    const auto deadline = from + patience;
    const auto now = Clock::now();
    if (!read_here && may_read_here && now >= deadline) {
      // Its reader is late (most often its thread lost its core): the page
      // is read here, and whichever result comes first is taken.
      read_here = true;
      read_for_loop(p);
      continue;
    }
    if (yields < kYieldsBeforeSleep) {
      // Most pages come within microseconds: the core goes to whoever
      // waits for it (on few cores, often the reader of this page), and
      // the loop keeps its place without a sleep and a wake-up.
      ++yields;
      give_core_away();
      continue;
    }
    // Once read here, the result is in or being put in by its reader: the
    // wait ends soon, but its reader may wake the loop only after its claim.
    sleep_while(loop_calls_, calls,
                read_here ? patience
                          : std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now));
  }
  waited_page_.store(0);
}

}  // namespace kartello
