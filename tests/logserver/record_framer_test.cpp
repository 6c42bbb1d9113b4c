// The log server's framing of a client's bytes into records, apart from the
// pipe: the records come out whole however the pieces fall, a zero byte pair
// that straddles two units ends nothing, and the limits hold.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "record_framer.h"

namespace nox {
namespace {

using logserver::RecordFramer;
using std::chrono::milliseconds;

constexpr unsigned kIdleMs = 2000;
constexpr unsigned kDeadlineMs = 1000;

// What framing gave: the records, and how many were beyond the limit.
struct Framed {
  std::vector<std::string> records;
  int tooLarge = 0;
  bool fits = true;
};

Framed feed(RecordFramer& framer, const std::string& piece, RecordFramer::Clock::time_point at) {
  Framed framed;
  framer.pending() += piece;
  framed.fits = framer.frame(
      at, [&](std::string_view record) { framed.records.emplace_back(record); },
      [&] { ++framed.tooLarge; });
  return framed;
}

// The same through the reader's call, which reads the records that lie
// whole in the piece where they lie.
Framed feedPiece(RecordFramer& framer, const std::string& piece,
                 RecordFramer::Clock::time_point at) {
  Framed framed;
  framed.fits = framer.frame(
      at, piece.data(), piece.size(),
      [&](std::string_view record) { framed.records.emplace_back(record); },
      [&] { ++framed.tooLarge; });
  return framed;
}

const std::string kEnd(2, '\0');

TEST(RecordFramer, RecordsComeOutWholeWhereverThePiecesAreCut) {
  // "A" then U+4100: bytes 41 00 00 41, a zero pair across two units.
  const std::string first = std::string("A\0\0A", 4) + kEnd;
  const std::string second = std::string("b\0c\0", 4) + kEnd;
  const std::string third = std::string("d\0", 2) + kEnd;
  const std::string stream = first + second + third;
  const auto now = RecordFramer::Clock::now();
  // Three pieces, cut anywhere: a piece may end a record begun before it
  // and hold whole records and the start of another after it.
  for (const bool viaPiece : {false, true}) {
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      for (std::size_t secondCut = cut; secondCut <= stream.size(); ++secondCut) {
        RecordFramer framer(64, kIdleMs, kDeadlineMs);
        std::vector<std::string> records;
        for (const std::string& piece : {stream.substr(0, cut), stream.substr(cut, secondCut - cut),
                                         stream.substr(secondCut)}) {
          const Framed framed = viaPiece ? feedPiece(framer, piece, now) : feed(framer, piece, now);
          records.insert(records.end(), framed.records.begin(), framed.records.end());
        }
        EXPECT_EQ(records, (std::vector<std::string>{first.substr(0, 4), second.substr(0, 4),
                                                     third.substr(0, 2)}))
            << "cut at " << cut << " and " << secondCut;
        EXPECT_FALSE(framer.begun()) << "cut at " << cut << " and " << secondCut;
        EXPECT_TRUE(framer.pending().empty()) << "cut at " << cut << " and " << secondCut;
      }
    }
  }
}

TEST(RecordFramer, ARecordBeyondTheLimitIsSkippedAndTheNextOneStillComes) {
  RecordFramer framer(8, kIdleMs, kDeadlineMs);
  const auto now = RecordFramer::Clock::now();
  const std::string atLimit(8, 'x');
  const Framed framed = feed(framer, std::string(10, 'y') + kEnd + atLimit + kEnd, now);
  EXPECT_EQ(framed.tooLarge, 1);
  EXPECT_EQ(framed.records, std::vector<std::string>{atLimit});
  EXPECT_TRUE(framed.fits);
  // Bytes beyond the limit that no terminator has ended yet cannot become a
  // record any more.
  EXPECT_TRUE(feed(framer, std::string(8, 'z'), now).fits);
  EXPECT_FALSE(feed(framer, std::string(2, 'z'), now).fits);
}

TEST(RecordFramer, TheDeadlineRunsFromTheFirstByteOfTheRecordThatWaits) {
  RecordFramer framer(64, kIdleMs, kDeadlineMs);
  const auto start = RecordFramer::Clock::now();
  EXPECT_EQ(framer.waitMs(start), kIdleMs);  // between records
  feed(framer, "ab", start);
  EXPECT_TRUE(framer.begun());
  EXPECT_EQ(framer.waitMs(start + milliseconds(300)), kDeadlineMs - 300);
  // More of the same record leaves its deadline where it was.
  feed(framer, "cd", start + milliseconds(600));
  EXPECT_EQ(framer.waitMs(start + milliseconds(900)), kDeadlineMs - 900);
  EXPECT_EQ(framer.waitMs(start + milliseconds(kDeadlineMs)), 0u);
  EXPECT_EQ(framer.waitMs(start + milliseconds(5000)), 0u);
  // A piece that ends the record and begins the next one starts its clock.
  const auto later = start + milliseconds(950);
  feed(framer, kEnd + "e", later);
  EXPECT_TRUE(framer.begun());
  EXPECT_EQ(framer.waitMs(later + milliseconds(100)), kDeadlineMs - 100);
  feed(framer, std::string(1, '\0') + kEnd, later);
  EXPECT_FALSE(framer.begun());
  EXPECT_EQ(framer.waitMs(later + milliseconds(5000)), kIdleMs);
}

}  // namespace
}  // namespace nox
