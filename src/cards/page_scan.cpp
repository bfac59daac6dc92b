#include "cards/page_scan.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "errors/locations.h"

namespace kartello {

namespace {

// A page file larger than this is read by the screen loop, under the file
// services' own limits.
constexpr std::size_t kMostPlainBytes = std::size_t{1} << 20;

// A read that took longer than this waited for the disk: from memory a page
// takes 2-15 us, even with a dozen readers at once; from the disk 70-100 us.
constexpr auto kSlowRead = std::chrono::microseconds(50);

}  // namespace

// Measured on decks of 100,000 and 999,999 cards in memory, on 15 cores: 12
// readers took 0.65 of the time 8 took; past 12 they only wait for each
// other in the kernel (its table of open files, the directory's lock), and
// 24 took longer than 8. Fewer cores than readers would only queue them.
int scan_reader_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(cores), 4, 12);
}

PageScan::PageScan(const DeckFolder& folder, long last_page, SearchRule rule, int readers)
    : dir_(folder.host_dir),
      name_prefix_(folder.name_prefix),
      last_page_(last_page),
      rule_(std::move(rule)),
      window_(kWindowBatches) {
  // Readers already started may add readers of their own meanwhile.
  std::lock_guard lock(mutex_);
  readers_.reserve(static_cast<std::size_t>(kMostReaders));
  for (int n = 0; n < readers; ++n) {
    try {
      readers_.emplace_back([this] { read_batches(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for still read every page; none cannot.
      if (readers_.empty()) throw;
      break;
    }
  }
}

PageScan::~PageScan() {
  std::vector<std::thread> readers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    readers.swap(readers_);
  }
  space_.notify_all();
  for (std::thread& reader : readers) reader.join();
}

void PageScan::add_reader() {
  if (stopping_ || readers_.size() >= static_cast<std::size_t>(kMostReaders)) return;
  try {
    readers_.emplace_back([this] { read_batches(); });
  } catch (const std::system_error&) {
    // No more threads to be had: the readers there are go on.
  }
}

ScannedPage PageScan::read_one(long page, std::string& bytes) const {
  ScannedPage scanned;
  switch (
      dir_.read_plain(page_file_name(name_prefix_, static_cast<double>(page), ".B98", kScanName),
                      kMostPlainBytes, bytes)) {
    case HostDirectory::Found::Read:
      scanned.source = ScannedPage::Source::ReadAhead;
      break;
    case HostDirectory::Found::Missing:
      scanned.source = ScannedPage::Source::Missing;
      return scanned;
    case HostDirectory::Found::Other:
      return scanned;
  }
  if (!rule_.may_qualify(bytes)) return scanned;
  auto rows = std::make_unique<PageRows>(parse_page(bytes));
  scanned.qualifies = rule_.test(*rows, scanned.hits);
  if (scanned.qualifies) scanned.rows = std::move(rows);
  return scanned;
}

void PageScan::read_batches() {
  std::string buffer;  // reused from page to page
  std::unique_lock lock(mutex_);
  for (;;) {
    space_.wait(lock,
                [this] { return stopping_ || next_batch_ < current_batch_ + kWindowBatches; });
    const long first = next_batch_ * kBatchPages + 1;
    if (stopping_ || first > last_page_) return;
    const long index = next_batch_++;
    lock.unlock();

    std::vector<ScannedPage> pages;
    pages.reserve(kBatchPages);
    std::size_t slow = 0;
    for (long page = first; page < first + kBatchPages && page <= last_page_; ++page) {
      const auto start = std::chrono::steady_clock::now();
      // A page that cannot be read plainly, even for want of memory, is
      // the screen loop's to read and report.
      try {
        pages.push_back(read_one(page, buffer));
      } catch (...) {
        pages.emplace_back();
      }
      if (std::chrono::steady_clock::now() - start > kSlowRead) ++slow;
    }

    lock.lock();
    Batch& slot = window_[static_cast<std::size_t>(index % kWindowBatches)];
    slot.index = index;
    slot.pages = std::move(pages);
    slot.ready = true;
    ready_.notify_one();
    // Most pages of the batch came from the disk: more reads in flight keep
    // it busy (a cold cache wants readers by the disk, not by the cores).
    if (slow * 2 > slot.pages.size()) add_reader();
  }
}

ScannedPage PageScan::take(long page) {
  const long index = (page - 1) / kBatchPages;
  Batch& slot = window_[static_cast<std::size_t>(index % kWindowBatches)];
  if (index != ready_batch_) {
    std::unique_lock lock(mutex_);
    if (index != current_batch_) {
      // The batches before this one are done with: their slots are free.
      current_batch_ = index;
      space_.notify_all();
    }
    ready_.wait(lock, [&] { return slot.ready && slot.index == index; });
    // No reader touches this slot again before the loop moves on.
    ready_batch_ = index;
  }
  return std::move(slot.pages[static_cast<std::size_t>((page - 1) % kBatchPages)]);
}

}  // namespace kartello
