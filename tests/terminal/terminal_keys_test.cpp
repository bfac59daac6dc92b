/*
 * Feeds byte strings to decode_terminal_keys and checks both the keys it returns and how many
 * bytes it reports as used. The wait argument decides what happens to an unfinished sequence at
 * the end: with More it is left unused for the caller to offer again, with TimedOut it is settled
 * as it stands. Tables of cases cover single keys, text and pastes; one test carries a PasteState
 * through several calls, as a paste may span reads. A last test sends random bytes and checks only
 * rules that hold for whatever input comes.
 */
#include "platform/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/kana_layout.h"

namespace kartello {
namespace {

// Takes the Shift-JIS bytes the decoder should deliver, not the UTF-8 the terminal sends: 漢 is
// expected as "\x8a\xbf".
TerminalKey ch(std::string sjis) {
  return TerminalKey::input(InputEvent::character(std::move(sjis)));
}
TerminalKey fn(int n) { return TerminalKey::input(InputEvent::function(n)); }
TerminalKey help() { return TerminalKey::input(InputEvent::help()); }
TerminalKey stop() { return TerminalKey::input(InputEvent::stop()); }

// Spells out keys for failure messages, with text as byte numbers, since Shift-JIS would not be
// readable in UTF-8 output.
std::string describe(const std::vector<TerminalKey>& keys) {
  std::string out;
  for (const TerminalKey& k : keys) {
    out += "[kind " + std::to_string(static_cast<int>(k.kind)) + " event " +
           std::to_string(static_cast<int>(k.event.kind)) + " n " + std::to_string(k.event.number);
    // Read as unsigned, so the byte 0x8a shows as 138 and not as a negative number.
    for (unsigned char c : k.event.text) out += " " + std::to_string(c);
    out += "]";
  }
  return out;
}

// Bytes a terminal sends and the keys they decode to.
struct DecodeCase {
  std::string_view name;
  std::string bytes;
  std::vector<TerminalKey> keys;
};

TEST(TerminalKeys, DecodesWhatTerminalsSend) {
  // Some literals are split, as "\x02" "a", because a hex escape takes every hex digit after it:
  // "\x02a" would not be a control byte followed by a letter.
  const DecodeCase cases[] = {
      {"letters", "aZ9", {ch("a"), ch("Z"), ch("9")}},
      {"backslash and tilde stay themselves", "\\~", {ch("\x5C"), ch("\x7E")}},
      {"return", "\r", {ch("\r")}},
      {"line feed is return", "\n", {ch("\r")}},
      {"backspace and delete", std::string("\x7f\x08"), {ch("\x08"), ch("\x08")}},
      {"ctrl-c is stop", "\x03", {stop()}},
      {"other controls are dropped",
       "\x01\x09\x02"
       "a",
       {ch("a")}},
      {"ctrl-z suspends", "\x1a", {TerminalKey::suspend()}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {ch("\x1e"), ch("\x1f"), ch("\x1c"), ch("\x1d")}},
      {"application arrows", "\x1bOA\x1bOD", {ch("\x1e"), ch("\x1d")}},
      {"modified arrows", "\x1b[1;5C", {ch("\x1c")}},
      {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {fn(1), fn(2), fn(3), fn(4)}},
      {"modified F1", "\x1b[1;2P", {fn(1)}},
      {"rxvt F1-F5", "\x1b[11~\x1b[15~", {fn(1), fn(5)}},
      {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {fn(6), fn(7), fn(8), fn(9), fn(10)}},
      {"linux console F1 F5", "\x1b[[A\x1b[[E", {fn(1), fn(5)}},
      {"end is help", "\x1b[F\x1bOF\x1b[4~\x1b[8~", {help(), help(), help(), help()}},
      {"F11 is help", "\x1b[23~", {help()}},
      {"F12 is the kana lock", "\x1b[24~", {TerminalKey::kana_lock()}},
      {"escape then k is escape and k, never alt-k",
       "\x1bk\x1bK",
       {ch("\x1b"), ch("k"), ch("\x1b"), ch("K")}},
      {"keypad enter", "\x1bOM", {ch("\r")}},
      {"unused keys are dropped",
       "\x1b[2~\x1b[5~\x1b[H\x1b[Z"
       "x",
       {ch("x")}},
      {"escape then a key", "\x1bx", {ch("\x1b"), ch("x")}},
      {"two escapes", "\x1b\x1b[A", {ch("\x1b"), ch("\x1e")}},
      {"full-width text", "漢字", {ch("\x8a\xbf"), ch("\x8e\x9a")}},
      {"decomposed kana are composed",
       "\u304b\u3099\u30cf\u309a",
       {ch("\x82\xaa"), ch("\x83\x70")}},  // が パ
      {"a combining mark with no composed form",
       "e\u0301x",
       {ch("e"), TerminalKey::refused(), ch("x")}},
      {"half-width kana", "ﾝﾐ", {ch("\xdd"), ch("\xd0")}},
      {"yen sign and overline", "¥‾", {ch("\x5C"), ch("\x7E")}},
      {"no Shift-JIS form", "€😀a", {TerminalKey::refused(), TerminalKey::refused(), ch("a")}},
      {"stray continuation bytes",
       "\x80\xbf"
       "a",
       {ch("a")}},
      {"broken UTF-8", "\xe3\x41", {ch("A")}},
      {"broken sequence resumes at the stray byte",
       "\x1b[1\x01"
       "b",
       {ch("b")}},
  };
  for (const DecodeCase& c : cases) {
    // More is the stricter choice here: each input is complete, so its keys must come at once,
    // without waiting for a timeout.
    const DecodedKeys got = decode_terminal_keys(c.bytes, InputWait::More);
    EXPECT_EQ(got.keys, c.keys) << c.name << ": " << describe(got.keys);
    // Dropped and refused input must count as used too, or the caller would offer the same bytes
    // again and again.
    EXPECT_EQ(got.used, c.bytes.size()) << c.name;
  }
}

// Under the kana lock the terminal types a key's kana by the character it
// typed, as the window does (the same cases are in its tests).
TEST(TerminalKeys, KanaComeFromTheOneTableOfBothBackends) {
  // The last two rows have no kana of their own: a blank and a full-width character pass through
  // the lock unchanged.
  const struct {
    const char* typed;
    const char* kana;  // Shift-JIS
  } cases[] = {
      {"[", "\xDF"}, {"@", "\xDE"}, {"y", "\xDD"}, {"N", "\xD0"},
      {"Z", "\xAF"}, {"_", "\xDB"}, {" ", " "},    {"漢", "\x8A\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const DecodedKeys decoded = decode_terminal_keys(c.typed, InputWait::TimedOut);
    // An assertion that stops the test, because the next line reads keys[0].
    ASSERT_EQ(decoded.keys.size(), 1u);
    EXPECT_EQ(kana::with_kana_lock(decoded.keys[0].event.text, KanaLock::On), c.kana);
  }
}

TEST(TerminalKeys, UnfinishedSequencesWaitForTheirRest) {
  // Starts of escape sequences, then the first one and two bytes of a three-byte UTF-8 character.
  const std::string_view prefixes[] = {"\x1b",  "\x1b[",  "\x1b[2", "\x1b[24",
                                       "\x1bO", "\x1b[[", "\xe6",   "\xe6\xbc"};
  for (std::string_view prefix : prefixes) {
    // The leading "a" shows that a finished key is delivered at once, while the prefix behind it
    // is held back.
    const std::string bytes = "a" + std::string(prefix);
    const DecodedKeys got = decode_terminal_keys(bytes, InputWait::More);
    EXPECT_EQ(got.keys, std::vector<TerminalKey>{ch("a")}) << describe(got.keys);
    // Only the "a" is used; the caller keeps the prefix and puts the next bytes after it.
    EXPECT_EQ(got.used, 1u) << "prefix of " << prefix.size() << " bytes";
  }
  // Offered again with the rest, the sequence decodes whole.
  EXPECT_EQ(decode_terminal_keys("\x1b[24~", InputWait::More).keys,
            std::vector<TerminalKey>{TerminalKey::kana_lock()});
}

TEST(TerminalKeys, TimeoutTakesWhatHasArrived) {
  // An unfinished escape sequence falls apart into the keys its bytes would be: ESC, [ and 2 give
  // three keys. Half a UTF-8 character has no such reading, so it gives no key but still counts as
  // used.
  const DecodeCase cases[] = {
      {"a lone escape is the escape key", "\x1b", {ch("\x1b")}},
      {"escape bracket is escape and a bracket", "\x1b[", {ch("\x1b"), ch("[")}},
      {"unfinished F key", "\x1b[2", {ch("\x1b"), ch("["), ch("2")}},
      {"unfinished UTF-8 is dropped", "a\xe6\xbc", {ch("a")}},
  };
  for (const DecodeCase& c : cases) {
    const DecodedKeys got = decode_terminal_keys(c.bytes, InputWait::TimedOut);
    EXPECT_EQ(got.keys, c.keys) << c.name << ": " << describe(got.keys);
    EXPECT_EQ(got.used, c.bytes.size()) << c.name;
  }
}

// `refused` is the number of pasted characters with no Shift-JIS form. They are missing from the
// text, so the event carries their count.
TerminalKey paste(std::string sjis, int refused = 0) {
  return TerminalKey::input(InputEvent::paste(std::move(sjis), refused));
}

// A bracketed paste is one event of text, whatever bytes it holds: line
// breaks, ESC and Ctrl+C included, so nothing in it runs as a key.
TEST(TerminalKeys, ABracketedPasteIsOneEventOfText) {
  // Control bytes inside a paste are dropped and the rest stays as text: Ctrl+C, ESC [ A, Ctrl+Z
  // and ! leave "[A!". In the converted case the kana and its mark become one character, the yen
  // sign becomes 5C, and the euro sign is the one refused.
  const DecodeCase cases[] = {
      {"lines that would be commands",
       "\x1b[200~abc\nd\ny\ny\n\x1b[201~k",
       {paste("abc\nd\ny\ny\n"), ch("k")}},
      {"CR LF kept for the console", "\x1b[200~Tokyo\r\n\x1b[201~", {paste("Tokyo\r\n")}},
      {"keys inside are text", "\x1b[200~\x03\x1b[A\x1a!\x1b[201~", {paste("[A!")}},
      {"composed and converted as typed",
       "\x1b[200~\u304b\u3099\u00a5\u20ac\x1b[201~",
       {paste("\x82\xaa\x5c", 1)}},
      {"an end marker alone is no key", "\x1b[201~x", {ch("x")}},
  };
  for (const DecodeCase& c : cases) {
    const DecodedKeys got = decode_terminal_keys(c.bytes, InputWait::More);
    EXPECT_EQ(got.keys, c.keys) << c.name << ": " << describe(got.keys);
    EXPECT_EQ(got.used, c.bytes.size()) << c.name;
  }
}

// A paste may come in many reads, its end marker split between two; one
// whose end never comes ends as it stands once the wait is over.
TEST(TerminalKeys, APasteInPiecesWaitsForItsEnd) {
  PasteState state;
  DecodedKeys got = decode_terminal_keys("a\x1b[200~li", InputWait::More, state);
  EXPECT_EQ(got.keys, std::vector<TerminalKey>{ch("a")});
  // 1 byte for "a", 6 for the start marker and 2 for "li". The pasted text counts as used though
  // no paste event has come yet, so `state` has to keep it for the next call.
  EXPECT_EQ(got.used, 9u);
  EXPECT_TRUE(state.inside);
  got = decode_terminal_keys("ne\x1b[2", InputWait::More, state);
  EXPECT_TRUE(got.keys.empty());
  // "ne" is taken, but ESC [ 2 may begin the end marker, so these three bytes are offered again,
  // completed, in the next call.
  EXPECT_EQ(got.used, 2u) << "the marker's start waits";
  got = decode_terminal_keys("\x1b[201~z", InputWait::More, state);
  EXPECT_EQ(got.keys, (std::vector<TerminalKey>{paste("line"), ch("z")})) << describe(got.keys);
  EXPECT_FALSE(state.inside);

  got = decode_terminal_keys("\x1b[200~cut\x1b[20", InputWait::More, state);
  EXPECT_TRUE(got.keys.empty());
  // The four bytes the call before left unused, offered again now that the wait is over.
  got = decode_terminal_keys("\x1b[20", InputWait::TimedOut, state);
  EXPECT_EQ(got.keys, std::vector<TerminalKey>{paste("cut")}) << describe(got.keys);
  // The cut-off marker is used up without becoming part of the text, and the paste is closed, so
  // later bytes are read as keys again.
  EXPECT_EQ(got.used, 4u);
  EXPECT_FALSE(state.inside);

  // A long paste keeps its first kMaxPasteBytes; the rest is never typed.
  const std::string long_paste = "\x1b[200~" + std::string(10000, 'q') + "\x1b[201~";
  got = decode_terminal_keys(long_paste, InputWait::More, state);
  ASSERT_EQ(got.keys.size(), 1u);
  EXPECT_EQ(got.keys[0].event.text, std::string(PasteState::kMaxPasteBytes, 'q'));
}

TEST(TerminalKeys, OverlongSequencesAreDropped) {
  // 200 parameter digits, far more than the key sequences above have, then the closing ~ and an
  // ordinary key.
  const std::string bytes = "\x1b[" + std::string(200, '1') + "~z";
  const DecodedKeys got = decode_terminal_keys(bytes, InputWait::More);
  EXPECT_EQ(got.used, bytes.size());
  ASSERT_FALSE(got.keys.empty());
  // Only the last key is checked: whatever the long sequence gives, decoding must find its way
  // back to the "z" behind it.
  EXPECT_EQ(got.keys.back(), ch("z"));
}

// Random bytes never crash the decoder, every byte is used once the wait is
// over, and every character it delivers is one whole Shift-JIS character.
TEST(TerminalKeys, RandomBytesDecodeSafely) {
  // A fixed seed gives the same inputs in every run, so a failure can be repeated.
  std::mt19937 random(20240);
  // Bytes that open, continue and close escape sequences, some controls, and the UTF-8 bytes of あ
  // and of half-width ｱ.
  const std::string alphabet = "\x1b[O~;0123456789ABCDPQRSFHkK\r\n\x7f\x03\xe3\x81\x82\xef\xbd\xb1";
  for (int round = 0; round < 5000; ++round) {
    // Lengths run from 0 to 23, so empty input is tried too.
    std::string bytes(random() % 24, '\0');
    for (char& b : bytes) {
      // About one byte in three is arbitrary and the others come from the alphabet, so real
      // sequences form often and are also broken at odd places.
      b = random() % 3 == 0 ? static_cast<char>(random() % 256)
                            : alphabet[random() % alphabet.size()];
    }
    for (InputWait wait : {InputWait::More, InputWait::TimedOut}) {
      const DecodedKeys got = decode_terminal_keys(bytes, wait);
      ASSERT_LE(got.used, bytes.size());
      // With More an unfinished end may rightly stay unused, so only the upper bound above holds
      // for both waits.
      if (wait == InputWait::TimedOut) {
        ASSERT_EQ(got.used, bytes.size());
      }
      for (const TerminalKey& k : got.keys) {
        // The size rule is for typed characters; other events, such as function keys or pastes,
        // carry no text or text of another length.
        if (k.kind != TerminalKey::Kind::Input || k.event.kind != InputEvent::Kind::Char) continue;
        ASSERT_GE(k.event.text.size(), 1u);
        ASSERT_LE(k.event.text.size(), 2u);
      }
    }
  }
}

}  // namespace
}  // namespace kartello
