// The read-ahead of the search scan: every page comes in page order, read
// and tested as the rule says, whatever the engine, the cores and how far
// the loop gets; and the pace it sets from its measures.

#include "cards/page_scan.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <set>
#include <string>

#include "support/program.h"

namespace kartello::testing {
namespace {

std::string page_name(long page) {
  std::string digits = std::to_string(page);
  return std::string(8 - digits.size(), '0') + digits + ".B98";
}

// A deck of `pages` pages under the prefix "K": every seventh missing,
// every 97th holding the word, every 101st under a lower-case name.
struct ScanDeck {
  TempDir dir;
  long pages;
  std::set<long> hits, missing;
  explicit ScanDeck(long count) : pages(count) {
    for (long p = 1; p <= pages; ++p) {
      if (p % 7 == 0) {
        missing.insert(p);
        continue;
      }
      std::string name = "K" + page_name(p);
      if (p % 101 == 0) name[name.size() - 3] = 'b';
      const bool hit = p % 97 == 0;
      if (hit) hits.insert(p);
      write_bytes(dir / name, "row " + std::to_string(p) + "\r\n" + (hit ? "a word\r\n" : "\r\n"));
    }
  }
};

bool unnamed_files_here(const TempDir& deck_dir) {
  const HostDirectory dir(deck_dir.str());
  return static_cast<bool>(UnnamedFile::make(dir.descriptor(), nullptr));
}

// Pages come in order whatever the engine and the cores, and the files made
// ahead for missing pages never show in the directory.
TEST(PageScan, EveryPageComesInOrderByEitherEngineOnFewOrManyCores) {
  ScanDeck deck(3000);
  SearchRule rule;
  rule.words = {"word"};
  for (const ReadEngine engine : {ReadEngine::Calls, ReadEngine::Ring}) {
    for (const int cores : {1, 2, 64}) {
      SCOPED_TRACE(std::to_string(cores) + " cores, engine " +
                   std::to_string(static_cast<int>(engine)));
      PageScan scan({deck.dir.str(), "K"}, deck.pages, rule, engine, cores, MissingPages::Created);
      std::set<long> hits, missing;
      long made = 0;
      for (long p = 1; p <= deck.pages; ++p) {
        ScannedPage page = scan.take(p);
        ASSERT_NE(page.source, ScannedPage::Source::Loop) << p;
        if (page.source == ScannedPage::Source::Missing) missing.insert(p);
        if (page.made) ++made;
        // A file is made ahead only for a missing page, and unnamed.
        if (page.source != ScannedPage::Source::Missing) {
          EXPECT_FALSE(page.made) << p;
        }
        if (page.qualifies) {
          hits.insert(p);
          ASSERT_TRUE(page.rows);
          EXPECT_EQ((*page.rows)[1], "row " + std::to_string(p));
          EXPECT_EQ(page.hits[2], 1);
        }
      }
      EXPECT_EQ(hits, deck.hits);
      EXPECT_EQ(missing, deck.missing);
      if (unnamed_files_here(deck.dir)) {
        EXPECT_GT(made, 0);
      }
      const ScanReport report = scan.report();
      EXPECT_GE(report.readers, 1);
      EXPECT_LE(report.readers, ScanPacer::kMostReaders);
      if (engine == ReadEngine::Calls) {
        EXPECT_EQ(report.engine, ReadEngine::Calls);
      }
    }
  }
  EXPECT_EQ(entries_of(deck.dir.path()).size(), static_cast<std::size_t>(3000 - 3000 / 7));
}

// Readers that lose their core with a claim in hand (here: more readers than
// the one core the scan may use) hold the loop up no longer than its
// patience: it reads their pages itself, and each page still comes once, in
// order, with the first result for it.
TEST(PageScan, PagesOfAStalledReaderAreReadByTheLoopAndStillComeInOrder) {
  ScanDeck deck(20000);
  SearchRule rule;
  rule.words = {"word"};
  cpu_set_t all{}, one{};
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  // The readers start on this thread's core and stay there.
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  long stolen = 0;
  for (int scan_number = 0; scan_number < 6 && (scan_number < 2 || stolen == 0); ++scan_number) {
    const ReadEngine engine = scan_number % 2 == 0 ? ReadEngine::Calls : ReadEngine::Ring;
    PageScan scan({deck.dir.str(), "K"}, deck.pages, rule, engine, 16, MissingPages::Created);
    std::set<long> hits, missing;
    for (long p = 1; p <= deck.pages; ++p) {
      ScannedPage page = scan.take(p);
      ASSERT_NE(page.source, ScannedPage::Source::Loop) << p;
      if (page.source == ScannedPage::Source::Missing) missing.insert(p);
      if (page.qualifies) {
        hits.insert(p);
        ASSERT_TRUE(page.rows);
        EXPECT_EQ((*page.rows)[1], "row " + std::to_string(p));
      }
    }
    EXPECT_EQ(hits, deck.hits);
    EXPECT_EQ(missing, deck.missing);
    stolen += scan.report().stolen;
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_GT(stolen, 0);
}

// A scan left early (an ESC, a page taken) stops its readers at once.
TEST(PageScan, AScanLeftEarlyEnds) {
  ScanDeck deck(3000);
  for (long stop : {1L, 40L, 2999L}) {
    PageScan scan({deck.dir.str(), "K"}, deck.pages, SearchRule{}, ReadEngine::Automatic, 8,
                  MissingPages::Created);
    for (long p = 1; p <= stop; ++p) scan.take(p);
  }
}

// A deck of few pages and a high last page: pages 1, 5,000 and every
// 20,000th hold the word, 60,000 under a lower-case name.
struct SparseDeck {
  TempDir dir;
  long pages = 200000;
  std::set<long> written;
  SparseDeck() {
    for (long p : {1L, 5000L, 20000L, 40000L, 60000L, 80000L}) write_page(p);
  }
  void write_page(long p) {
    std::string name = "K" + page_name(p);
    if (p == 60000 || p == 190000) name = "k" + name.substr(1, 8) + ".b98";
    write_bytes(dir / name, "row " + std::to_string(p) + "\r\na word\r\n");
    written.insert(p);
  }
};

// Most pages missing: the scan lists the directory and takes a page absent
// from it as missing, by either engine; the pages there are read in any
// case; files are made ahead only when the missing pages are to be created.
TEST(PageScan, AScanOfFewPagesListsTheDirectoryAndStillReadsThePagesThere) {
  SparseDeck deck;
  SearchRule rule;
  rule.words = {"word"};
  for (const ReadEngine engine : {ReadEngine::Calls, ReadEngine::Ring}) {
    for (const MissingPages missing : {MissingPages::Created, MissingPages::Skipped}) {
      SCOPED_TRACE("engine " + std::to_string(static_cast<int>(engine)) + ", missing " +
                   std::to_string(static_cast<int>(missing)));
      PageScan scan({deck.dir.str(), "K"}, deck.pages, rule, engine, 4, missing);
      std::set<long> hits;
      long made = 0;
      for (long p = 1; p <= deck.pages; ++p) {
        ScannedPage page = scan.take(p);
        ASSERT_NE(page.source, ScannedPage::Source::Loop) << p;
        ASSERT_EQ(page.source == ScannedPage::Source::Missing, deck.written.count(p) == 0) << p;
        if (page.qualifies) hits.insert(p);
        if (page.made) ++made;
      }
      EXPECT_EQ(hits, deck.written);
      EXPECT_GE(scan.report().listings, 1);
      if (missing == MissingPages::Skipped) {
        EXPECT_EQ(made, 0);
      } else if (unnamed_files_here(deck.dir)) {
        EXPECT_GT(made, 0);
      }
    }
  }
}

// A page written after the listing was taken is read all the same: the
// directory changed, so the listing no longer stands.
TEST(PageScan, APageWrittenAfterTheListingIsFound) {
  SparseDeck deck;
  SearchRule rule;
  rule.words = {"word"};
  PageScan scan({deck.dir.str(), "K"}, deck.pages, rule, ReadEngine::Automatic, 4,
                MissingPages::Skipped);
  std::set<long> hits;
  for (long p = 1; p <= deck.pages; ++p) {
    if (scan.report().listings > 0 && deck.written.count(190000) == 0) {
      // Farther than the readers may read ahead of this page.
      ASSERT_LT(p + ScanPacer::kMostWindow, 190000);
      deck.write_page(190000);
    }
    ScannedPage page = scan.take(p);
    ASSERT_NE(page.source, ScannedPage::Source::Loop) << p;
    if (page.qualifies) hits.insert(p);
  }
  EXPECT_EQ(hits, deck.written);
  EXPECT_EQ(deck.written.count(190000), 1u);
}

TEST(ScanPacer, AddsReadersWhileTheLoopWaitsUpToTheCoresButOneOrBeyondThemForTheDisk) {
  // Per stretch: pages, claims, read time, CPU time, blocks read from the
  // disk, loop waited, readers waited; the readers after it.
  const struct {
    const char* what;
    int cores;
    ScanStretch stretch;
    int readers_after;
  } cases[] = {
      {"busy on the CPU, the loop waits", 15, {1000, 20, 0.004, 0.0039, 0, true, false}, 8},
      {"all cores but the loop's reached", 4, {1000, 20, 0.004, 0.0039, 0, true, false}, 3},
      {"two cores, both read", 2, {1000, 20, 0.004, 0.0039, 0, true, false}, 2},
      {"one core", 1, {1000, 20, 0.004, 0.0039, 0, true, false}, 1},
      {"the loop keeps up", 15, {1000, 20, 0.004, 0.0039, 0, false, false}, 4},
      {"the readers wait for room", 15, {1000, 20, 0.004, 0.0039, 0, true, true}, 4},
      {"waiting for the disk", 2, {100, 20, 0.05, 0.002, 800, true, false}, 4},
      {"waiting for a lock, not the disk", 2, {100, 20, 0.05, 0.002, 0, true, false}, 2},
      {"a few blocks read, pages from the cache", 2, {1000, 20, 0.05, 0.002, 40, true, false}, 2},
      {"others have the cores", 2, {1000, 20, 0.05, 0.004, 0, true, false}, 2},
      {"nothing measured", 15, {0, 0, 0, 0, 0, true, false}, 4},
  };
  for (const auto& c : cases) {
    ScanPacer pacer(c.cores);
    pacer.observe(c.stretch);
    EXPECT_EQ(pacer.pace().readers, c.readers_after) << c.what;
    EXPECT_LE(pacer.pace().readers, ScanPacer::kMostReaders);
  }

  // The disk keeps the readers growing past the cores, to the most.
  ScanPacer cold(2);
  for (int i = 0; i < 40; ++i) cold.observe({100, 20, 0.05, 0.002, 800, true, false});
  EXPECT_EQ(cold.pace().readers, ScanPacer::kMostReaders);
  EXPECT_TRUE(cold.disk_bound());
}

// The loop's patience follows what a claim costs: its CPU time from the
// cache, its time from the disk; a claim slowed by others holding the cores
// is not waited for longer.
TEST(ScanPacer, TheLoopWaitsForAPageAFewTimesWhatAClaimCosts) {
  const struct {
    const char* what;
    ScanStretch stretch;
    double patience_s;
  } cases[] = {
      {"from the cache", {1000, 10, 0.002, 0.002, 0, true, false}, 0.0004},
      {"others held the cores", {1000, 10, 0.05, 0.002, 0, true, false}, 0.0004},
      {"from the disk", {100, 10, 0.05, 0.001, 800, true, false}, 0.01},
      {"a claim far too slow",
       {100, 1, 0.5, 0.001, 800, true, false},
       ScanPacer::kMostPatienceSeconds},
      {"a claim of next to nothing",
       {100, 100, 0.0001, 0.0001, 0, true, false},
       ScanPacer::kLeastPatienceSeconds},
  };
  for (const auto& c : cases) {
    ScanPacer pacer(8);
    pacer.observe(c.stretch);
    EXPECT_NEAR(pacer.pace().patience_s, c.patience_s, 1e-9) << c.what;
  }
}

TEST(ScanPacer, AClaimTakesAboutTheSameTimeAndTheWindowHoldsSeveral) {
  const struct {
    double per_page_s;
    long claim;
  } cases[] = {{0.000002, 250},
               {0.0000005, ScanPacer::kMostClaim},
               {0.0001, ScanPacer::kFewestClaim},
               {0.00001, 50}};
  for (const auto& c : cases) {
    ScanPacer pacer(8);
    pacer.observe({1000, 10, 1000 * c.per_page_s, 1000 * c.per_page_s, 0, false, false});
    EXPECT_EQ(pacer.pace().claim_pages, c.claim) << c.per_page_s;
    EXPECT_GE(pacer.pace().window_pages, 4 * pacer.pace().claim_pages);
    EXPECT_LE(pacer.pace().window_pages, ScanPacer::kMostWindow);
  }
}

}  // namespace
}  // namespace kartello::testing
