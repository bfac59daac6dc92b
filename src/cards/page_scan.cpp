#include "cards/page_scan.h"

#include <algorithm>
#include <system_error>

#include "errors/locations.h"
#include "platform/host_info.h"

namespace kartello {

namespace {

// A page file larger than this is read by the screen loop, under the file
// services' own limits.
constexpr std::size_t kMostPlainBytes = std::size_t{1} << 20;

// The loop tells waiting readers that it moved on every this many pages.
constexpr long kRoomStep = 16;

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

PageScan::PageScan(const DeckFolder& folder, long last_page, SearchRule rule, ReadEngine engine,
                   int cores)
    : dir_(folder.host_dir),
      name_prefix_(folder.name_prefix),
      last_page_(last_page),
      rule_(std::move(rule)),
      engine_(engine),
      slots_(static_cast<std::size_t>(std::clamp(last_page, 1L, ScanPacer::kMostWindow) + 1)),
      pacer_(cores),
      stretch_start_(std::chrono::steady_clock::now()) {
  // Readers already started may add readers of their own meanwhile.
  std::lock_guard lock(mutex_);
  readers_.reserve(static_cast<std::size_t>(ScanPacer::kMostReaders));
  // Without any reader thread the screen loop reads every page itself.
  add_readers();
}

PageScan::~PageScan() {
  std::vector<std::thread> readers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    readers.swap(readers_);
  }
  room_.notify_all();
  for (std::thread& reader : readers) reader.join();
}

ScanReport PageScan::report() const {
  std::lock_guard lock(mutex_);
  return {static_cast<int>(readers_.size()), pacer_.pace().claim_pages, used_engine_};
}

void PageScan::add_readers() {
  const auto wanted = static_cast<std::size_t>(pacer_.pace().readers);
  while (!stopping_ && readers_.size() < wanted) {
    try {
      readers_.emplace_back([this] { read_claims(); });
      ++live_readers_;
    } catch (const std::system_error&) {
      // No more threads to be had: the readers there are go on.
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

void PageScan::read_claim(BatchReader& reader, long first, long count,
                          std::vector<std::string>& names, std::vector<FileRead>& reads) {
  names.resize(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) {
    names[static_cast<std::size_t>(i)] =
        page_file_name(name_prefix_, static_cast<double>(first + i), ".B98", kScanName);
  }
  reader.read(names, kMostPlainBytes, reads);
  for (long i = 0; i < count; ++i) {
    Slot& slot = slot_of(first + i);
    slot.scanned = test_page(reads[static_cast<std::size_t>(i)]);
    slot.page.store(first + i, std::memory_order_release);
  }
}

void PageScan::read_claims() {
  std::unique_lock lock(mutex_);
  // However a reader ends, the loop learns that it reads no more, so that it
  // never waits for a page no reader will read.
  struct Leaving {
    PageScan& scan;
    ~Leaving() {
      --scan.live_readers_;
      scan.ready_.notify_one();
    }
  } leaving{*this};
  std::unique_ptr<BatchReader> reader;
  try {
    lock.unlock();
    reader = BatchReader::create(dir_, engine_);
    lock.lock();
  } catch (...) {
    lock.lock();
    return;
  }
  std::vector<std::string> names;
  std::vector<FileRead> reads;
  used_engine_ = reader->engine();
  for (;;) {
    long count = 0;
    for (;;) {
      if (stopping_ || next_page_ > last_page_) return;
      count = std::min(pacer_.pace().claim_pages, last_page_ - next_page_ + 1);
      const long window =
          std::min(pacer_.pace().window_pages, static_cast<long>(slots_.size()) - 1);
      ++room_waiters_;
      const bool room = next_page_ + count <= loop_page_.load() + window;
      if (!room) {
        stretch_.readers_waited = true;
        room_.wait(lock);
      }
      --room_waiters_;
      if (room) break;
    }
    const long first = next_page_;
    next_page_ += count;
    lock.unlock();

    const auto start = std::chrono::steady_clock::now();
    const ThreadUsage before = thread_usage();
    try {
      read_claim(*reader, first, count, names, reads);
    } catch (...) {
      // A page that cannot be read plainly, even for want of memory, is the
      // screen loop's to read and report.
      for (long page = first; page < first + count; ++page) {
        Slot& slot = slot_of(page);
        if (slot.page.load(std::memory_order_relaxed) == page) continue;
        slot.scanned = ScannedPage{};
        slot.page.store(page, std::memory_order_release);
      }
    }
    const ThreadUsage after = thread_usage();
    const auto end = std::chrono::steady_clock::now();

    lock.lock();
    if (waited_page_ >= first && waited_page_ < first + count) ready_.notify_one();
    stretch_.pages += count;
    stretch_.claims += 1;
    stretch_.read_s += seconds(end - start);
    stretch_.cpu_s += after.cpu_s - before.cpu_s;
    stretch_.waits += after.waits - before.waits;
    if (seconds(end - stretch_start_) >= ScanPacer::kStretchSeconds) {
      pacer_.observe(stretch_);
      stretch_ = {};
      stretch_start_ = end;
      add_readers();
    }
  }
}

ScannedPage PageScan::take(long page) {
  loop_page_.store(page);
  if (room_waiters_.load() > 0 && page % kRoomStep == 0) {
    std::lock_guard lock(mutex_);
    room_.notify_all();
  }
  Slot& slot = slot_of(page);
  if (slot.page.load(std::memory_order_acquire) != page) {
    std::unique_lock lock(mutex_);
    stretch_.loop_waited = true;
    waited_page_ = page;
    room_.notify_all();
    ready_.wait(lock, [&] {
      return slot.page.load(std::memory_order_acquire) == page ||
             (live_readers_ == 0 && next_page_ <= page);
    });
    waited_page_ = 0;
    // No reader claimed it and none is left: the loop reads it itself.
    if (slot.page.load(std::memory_order_acquire) != page) return {};
  }
  return std::move(slot.scanned);
}

}  // namespace kartello
