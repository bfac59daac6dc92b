/*
 * Fills a directory with a synthetic card deck derived from the options. write_deck writes the
 * settings and label files, then lets a pool of threads claim ranges of page numbers. For each
 * page a thread asks page_is_missing, builds the text with generated_rows and writes it as CRLF
 * lines. Each page gets its own random generator, so the threads share no random state, and
 * planted texts are laid over the generated rows last.
 */
#include "deck_generator.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/sjis.h"

namespace kartello::bench {

namespace {

using sjis::lit;

// The word lists, converted once to Shift-JIS.
struct Words {
  // family and kana_family are parallel: one index picks both the name and its reading, as index 4
  // gives 田中 and ﾀﾅｶ. Add or remove entries in both at the same place. Changing a list's length
  // also changes which words existing seeds pick.
  std::vector<std::string> family, given, kana_family, prefecture, town, job, note, hobby;
  // Pieces used between the words (the conversion cache is not shared
  // between threads, so every text is converted here, once).
  std::string space = lit("　"), kana_given = lit("ﾀﾛｳ"), company = lit("株式会社"),
              trade = lit("商事"), comma = lit("、"), open = lit("（"), close = lit("）");
  Words() {
    auto add = [](std::vector<std::string>& list, std::initializer_list<const char*> utf8) {
      for (const char* w : utf8) list.push_back(lit(w));
    };
    add(family, {"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村", "小林", "加藤",
                 "吉田", "山本", "松本", "井上", "木村", "林",   "斎藤", "清水", "山口", "森"});
    add(given, {"太郎", "花子", "一郎", "直子", "健二", "美香", "誠", "由美", "浩", "恵子", "大輔",
                "明美", "修", "京子", "隆", "智子"});
    add(kana_family,
        {"ﾔﾏﾀﾞ", "ｻﾄｳ",  "ｽｽﾞｷ", "ﾀｶﾊｼ", "ﾀﾅｶ", "ｲﾄｳ", "ﾜﾀﾅﾍﾞ", "ﾅｶﾑﾗ", "ｺﾊﾞﾔｼ", "ｶﾄｳ",
         "ﾖｼﾀﾞ", "ﾔﾏﾓﾄ", "ﾏﾂﾓﾄ", "ｲﾉｳｴ", "ｷﾑﾗ", "ﾊﾔｼ", "ｻｲﾄｳ",  "ｼﾐｽﾞ", "ﾔﾏｸﾞﾁ", "ﾓﾘ"});
    add(prefecture, {"東京都", "大阪府", "神奈川県", "愛知県", "北海道", "福岡県", "京都府",
                     "兵庫県", "埼玉県", "千葉県"});
    add(town, {"中央区銀座", "北区梅田", "横浜市中区", "名古屋市中村区", "札幌市北区", "博多区",
               "左京区", "神戸市灘区", "浦和区", "船橋市"});
    add(job, {"会社員", "教員", "医師", "自営業", "公務員", "学生", "技術者", "看護師"});
    add(note, {"年賀状を出すこと", "前回の打合せは３月", "ＰＣ－９８０１所有", "住所変更あり",
               "電話は夜のみ", "紹介者：同上", "資料送付済み", "次回訪問予定"});
    add(hobby, {"囲碁", "将棋", "釣り", "読書", "旅行", "写真", "テニス", "音楽鑑賞"});
  }
};

const Words& words() {
  static const Words w;
  return w;
}

// A generator for one page, seeded by the deck's seed and the page number,
// so that the deck does not depend on the order pages are written in.
std::mt19937_64 page_random(const DeckOptions& options, long page) {
  // seed_seq keeps 32 bits of each value, so the page number goes in as two halves.
  std::seed_seq seq{options.seed, static_cast<unsigned>(page), static_cast<unsigned>(page >> 32)};
  return std::mt19937_64(seq);
}

// The list must not be empty, as its size is the divisor.
template <typename R>
const std::string& pick(R& random, const std::vector<std::string>& list) {
  return list[random() % list.size()];
}

std::string digits(std::mt19937_64& random, int count) {
  std::string d;
  for (int i = 0; i < count; ++i) d += static_cast<char>('0' + random() % 10);
  return d;
}

// Looks at the page alone, so a plant whose row is out of range still keeps its page from being
// missing.
bool planted(const DeckOptions& options, long page) {
  return std::any_of(options.plants.begin(), options.plants.end(),
                     [page](const Plant& p) { return p.page == page; });
}

// Twenty captions for rows 1 to 20. The blank ones hold the place of rows 11 to 19, so that the
// last caption lands on row 20, where generated_rows puts the date.
const std::vector<std::string>& captions() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> c;
    for (const char* w : {"氏名",     "フリガナ", "郵便番号", "住所", "電話番号", "勤務先", "職業",
                          "生年月日", "趣味",     "メモ",     "",     "",         "",       "",
                          "",         "",         "",         "",     "",         "登録日"}) {
      c.push_back(lit(w));
    }
    return c;
  }();
  return list;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  // A short write counts as a failure and is not resumed. The descriptor is closed before the
  // throw, and the partial file stays on disk.
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path.string());
}

// The last line is ended too, and an empty row becomes a bare CRLF, so that a row's line number in
// the file is its row number.
std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Pads to eight digits: page 42 gives "00000042.B98". The number may have at most eight digits,
// since the padding length is an unsigned subtraction.
std::string page_name(long page) {
  std::string d = std::to_string(page);
  return std::string(8 - d.size(), '0') + d + ".B98";
}

}  // namespace

bool page_is_missing(const DeckOptions& options, long page) {
  if (page == 1 || planted(options, page)) return false;
  std::mt19937_64 random = page_random(options, page);
  // The draw lies in [0, 1), so a fraction of 0 leaves out no page and 1 leaves out every page
  // that got past the test above.
  return std::uniform_real_distribution<double>(0, 1)(random) < options.missing_fraction;
}

std::vector<std::string> generated_rows(const DeckOptions& options, long page) {
  std::vector<std::string> rows(22);
  if (!page_is_missing(options, page)) {
    const Words& w = words();
    std::mt19937_64 random = page_random(options, page);
    // Skips the number page_is_missing draws from the same seed, so that the name does not hang on
    // the value that let the page exist. It is skipped for planted pages too, so a plant leaves
    // the page's other rows as they were.
    random.discard(1);
    const std::size_t who = random() % w.family.size();
    rows[0] = w.family[who] + w.space + pick(random, w.given);
    rows[1] = w.kana_family[who] + " " + w.kana_given;
    rows[2] = digits(random, 3) + "-" + digits(random, 4);
    rows[3] = pick(random, w.prefecture) + pick(random, w.town) + std::to_string(1 + random() % 9) +
              "-" + std::to_string(1 + random() % 30) + "-" + std::to_string(1 + random() % 20);
    rows[4] = "0" + digits(random, 2) + "-" + digits(random, 3) + "-" + digits(random, 4);
    // The optional rows draw further numbers only when their test passes, so a draw added or
    // removed here shifts everything after it on the page.
    if (random() % 3 != 0) rows[5] = w.company + pick(random, w.family) + w.trade;
    rows[6] = pick(random, w.job);
    // Days stop at 28, so that the date exists in every month.
    rows[7] = std::to_string(1930 + random() % 70) + "/" + std::to_string(1 + random() % 12) + "/" +
              std::to_string(1 + random() % 28);
    if (random() % 2 == 0) rows[8] = pick(random, w.hobby) + w.comma + pick(random, w.hobby);
    if (random() % 2 == 0) rows[9] = pick(random, w.note);
    if (random() % 4 == 0) rows[10] = "e-mail: user" + digits(random, 5) + "@example.jp";
    if (random() % 8 == 0)
      rows[11] = pick(random, w.note) + w.open + pick(random, w.given) + w.close;
    rows[19] = std::to_string(1988 + random() % 8) + "." + std::to_string(1 + random() % 12);
    if (random() % 10 == 0) rows[20] = "gload PIC" + digits(random, 3);
    // The target lies within 1 to cards but may be a page without a file.
    if (random() % 12 == 0) rows[21] = "LINK " + std::to_string(1 + random() % options.cards);
  }
  for (const Plant& p : options.plants) {
    // Rows outside 1-22 are ignored, and of two plants in the same row the later one wins.
    if (p.page == page && p.row >= 1 && p.row <= 22) rows[p.row - 1] = p.sjis_text;
  }
  return rows;
}

// Files of the same name are overwritten, but other files already in the directory stay, so an old
// page file can remain where this deck counts a missing page.
DeckSummary write_deck(const std::filesystem::path& dir, const DeckOptions& options) {
  std::filesystem::create_directories(dir);
  if (options.settings_file) {
    write_file(dir / "NOVASYS.DEF", crlf_lines({"A:\\", "A", "\\", "None", "Page on", "Yes", " 56 ",
                                                " 5 ", " 4 ", "\\"}));
  }
  std::vector<std::string> labels{" " + std::to_string(options.cards) + " ", " 1 "};
  for (const std::string& c : captions()) labels.push_back(c);
  write_file(dir / "KEMO_DAT.DEF", crlf_lines(labels));

  words();  // built once before the threads share it
  captions();
  // hardware_concurrency() may return 0 when the count is unknown; at least one thread must run.
  const int threads = options.threads > 0
                          ? options.threads
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<long> next{1}, written{0}, missing{0};
  std::atomic<unsigned long long> bytes{0};
  std::atomic<bool> failed{false};
  std::string failure;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      try {
        constexpr long kChunk = 256;
        // Each fetch_add claims 256 pages for one thread. With 1000 cards the claims start at 1,
        // 257, 513 and 769, and the last is cut off at page 1000. A failure elsewhere is noticed
        // between claims, so a claim under way is finished first.
        for (long first = next.fetch_add(kChunk); first <= options.cards && !failed;
             first = next.fetch_add(kChunk)) {
          for (long page = first; page < first + kChunk && page <= options.cards; ++page) {
            if (page_is_missing(options, page)) {
              ++missing;
              continue;
            }
            const std::string content = crlf_lines(generated_rows(options, page));
            write_file(dir / page_name(page), content);
            ++written;
            bytes += content.size();
          }
        }
      } catch (const std::exception& e) {
        // An exception leaving a thread would end the program. The exchange lets just the first
        // failing thread write the text, which is read after the joins.
        if (!failed.exchange(true)) failure = e.what();
      }
    });
  }
  for (std::thread& t : pool) t.join();
  if (failed) throw std::runtime_error(failure);
  return {written.load(), missing.load(), bytes.load()};
}

}  // namespace kartello::bench
