#include "cards/scan_pace.h"

#include <algorithm>
#include <cmath>

namespace kartello {

namespace {

// The readers start with this many at most: enough for pages in memory on
// a small machine; more come within a few stretches where they help.
constexpr int kFirstReaders = 4;

}  // namespace

ScanPacer::ScanPacer(int cores) : cores_(std::max(1, cores)) {
  pace_.readers = std::min(reading_cores(), kFirstReaders);
  pace_.claim_pages = kFirstClaim;
  pace_.patience_s = kPatienceClaims * kClaimSeconds;
  set_window();
}

int ScanPacer::reading_cores() const {
  // Every page goes through the screen loop: on more than two cores one is
  // left to it, so that it seldom waits for a core held by a reader, and
  // can read a late reader's pages itself.
  return cores_ > 2 ? cores_ - 1 : cores_;
}

void ScanPacer::set_window() {
  pace_.window_pages =
      std::clamp(4L * pace_.readers * pace_.claim_pages, kFewestWindow, kMostWindow);
}

void ScanPacer::observe(const ScanStretch& stretch) {
  if (stretch.pages <= 0 || stretch.read_s <= 0) return;
  // Time off the CPU while pages come from the disk is time on the disk;
  // time off it without them is time spent on locks, or that other
  // programs had the cores. A page from the disk is at least its block.
  const double waiting = 1.0 - std::min(1.0, stretch.cpu_s / stretch.read_s);
  disk_bound_ = waiting > 0.5 && stretch.blocks_read >= kDiskBlocksPerPage * stretch.pages;

  // A page's cost: its time on the disk, or else its time on the CPU (time
  // other programs held the core is no cost of the claim's size).
  const double spent_s = disk_bound_ || stretch.cpu_s <= 0 ? stretch.read_s : stretch.cpu_s;
  const double per_page_s = spent_s / static_cast<double>(stretch.pages);
  const long claim = std::lround(kClaimSeconds / per_page_s);
  pace_.claim_pages = std::clamp(claim, kFewestClaim, kMostClaim);
  if (stretch.claims > 0) {
    // What a claim costs, not how long it took: a claim whose reader lost
    // its core is the one to overtake.
    const double claim_s = spent_s / static_cast<double>(stretch.claims);
    pace_.patience_s =
        std::clamp(kPatienceClaims * claim_s, kLeastPatienceSeconds, kMostPatienceSeconds);
  }

  if (stretch.loop_waited && !stretch.readers_waited) {
    const int most = disk_bound_ ? kMostReaders : reading_cores();
    if (pace_.readers < most) {
      // Twice as many: two stretches reach the cores of most machines, and
      // a short scan is over in a few dozen.
      pace_.readers = std::min(most, 2 * pace_.readers);
    }
  }
  set_window();
}

}  // namespace kartello
