#pragma once
// How fast the search scan reads, set from what it measures while it runs
// rather than from constants tuned on one machine: how many reader threads,
// how many pages each claims at a time, and how far ahead of the screen loop
// they may read.
//
// Readers are added while the screen loop waits for them: up to the usable
// cores but the loop's while they are busy on the CPU (pages in memory),
// and beyond them, up to kMostReaders, while they mostly wait off the CPU
// and the pages come from the disk (more reads in flight keep it busy).
// Waits without reads from the disk (a lock, a core that another program
// holds) add none. A claim takes about kClaimSeconds to read, so that the
// readers meet rarely at the lock yet the first pages come soon. The window
// ahead of the loop is wide, so that on a busy machine the readers and the
// loop seldom wait for each other: every such wait costs a wake-up, and a
// wake-up waits for a core.

namespace kartello {

// What the readers and the screen loop did over one stretch of the scan.
struct ScanStretch {
  long pages = 0;               // pages the readers finished
  long claims = 0;              // the claims they came in
  double read_s = 0;            // the readers' time for them, summed over readers
  double cpu_s = 0;             // the CPU time they used for it
  long blocks_read = 0;         // 512-byte blocks the process read from the disk
  bool loop_waited = false;     // the screen loop waited for a page
  bool readers_waited = false;  // a reader waited for room ahead of the loop
};

struct ScanPace {
  int readers = 1;
  long claim_pages = 1;
  long window_pages = 1;
  // How long the screen loop waits for a page before it reads it itself:
  // a few times what a claim takes, so that only a stalled reader is
  // overtaken.
  double patience_s = 0;
};

class ScanPacer {
 public:
  static constexpr int kMostReaders = 64;
  static constexpr long kFirstClaim = 32;
  static constexpr long kFewestClaim = 16;
  static constexpr long kMostClaim = 256;
  static constexpr long kFewestWindow = 8192;
  static constexpr long kMostWindow = 32768;
  static constexpr double kClaimSeconds = 0.0005;
  // The 512-byte blocks read from the disk per page that tell pages from
  // the disk (a page read from the cache reads none).
  static constexpr long kDiskBlocksPerPage = 2;
  // The loop's patience: this many times a claim's time, within these.
  static constexpr double kPatienceClaims = 2;
  static constexpr double kLeastPatienceSeconds = 0.0001;
  static constexpr double kMostPatienceSeconds = 0.02;
  // A stretch is judged once it is this long.
  static constexpr double kStretchSeconds = 0.002;

  // The pace a scan starts with, on `cores` usable cores.
  explicit ScanPacer(int cores);

  const ScanPace& pace() const { return pace_; }
  // Sets the pace for the next stretch from the measures of the last.
  void observe(const ScanStretch& stretch);
  // Whether the readers mostly waited for the disk in the last stretch.
  bool disk_bound() const { return disk_bound_; }

 private:
  void set_window();
  // The cores readers busy on the CPU may take.
  int reading_cores() const;

  int cores_;
  ScanPace pace_;
  bool disk_bound_ = false;
};

}  // namespace kartello
