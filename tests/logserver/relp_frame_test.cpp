// relp_frame_test.cpp - the RELP frames that the forwarder writes and the
// answers that it reads (a table of good and bad frames, whole and one
// byte at a time), and the session over a scripted link: answers out of
// order, refusals, lies and silence.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "relp_frame.h"
#include "relp_session.h"

namespace nox::logserver {
namespace {

using collector::ReceiveResult;
using collector::SendResult;

TEST(RelpFrame, WritesTheHeaderTheDataAndTheTrailer) {
  // The length counts the bytes of DATA alone, 14 for "relp_version=0", without the space before
  // it or the LF after it. With empty DATA that space is left out too, so the frame ends in "0"
  // and the LF.
  EXPECT_EQ(relpFrame(1, "open", "relp_version=0"), "1 open 14 relp_version=0\n");
  EXPECT_EQ(relpFrame(7, "close", ""), "7 close 0\n");
  // DATA is taken as bytes: a LF or a NUL inside it is no end.
  const std::string data("a\nb\0c", 5);
  EXPECT_EQ(relpFrame(999999999, "syslog", data), "999999999 syslog 5 " + data + "\n");
  EXPECT_EQ(nextRelpTxnr(1), 2u);
  EXPECT_EQ(nextRelpTxnr(kMaxRelpTxnr), 1u);  // 0 is the server's
}

// The last three fields are compared only when the result is a frame; in the rows for more and bad
// they are fillers.
struct FrameCase {
  const char* name;
  std::string bytes;
  RelpReader::Result result;  // of the first next() once all bytes are in
  std::uint32_t txnr;
  RelpCommand command;
  std::string data;
};

std::vector<FrameCase> frameCases() {
  using R = RelpReader::Result;
  // DATA of exactly this size is taken, while a length one greater is bad as soon as its number
  // has been read, before any DATA comes. In the same way a tenth digit is refused without waiting
  // for the space. In "1 rsp 2 200" the two bytes are "20" and the next "0" stands where the LF
  // belongs; in "1 rsp 4 200" the LF counts as the fourth byte and the "1" after it is the fault.
  const std::string most(kMaxRelpAnswerBytes, 'x');
  return {
      {"rsp 200", "1 rsp 6 200 OK\n", R::frame, 1, RelpCommand::rsp, "200 OK"},
      {"rsp with offers", "1 rsp 22 200 OK\ncommands=syslog\n", R::frame, 1, RelpCommand::rsp,
       "200 OK\ncommands=syslog"},
      {"empty rsp", "5 rsp 0\n", R::frame, 5, RelpCommand::rsp, ""},
      {"serverclose", "0 serverclose 0\n", R::frame, 0, RelpCommand::serverClose, ""},
      {"largest TXNR", "999999999 rsp 3 200\n", R::frame, 999999999, RelpCommand::rsp, "200"},
      {"leading zeros", "007 rsp 03 200\n", R::frame, 7, RelpCommand::rsp, "200"},
      {"data as large as taken", "2 rsp " + std::to_string(most.size()) + " " + most + "\n",
       R::frame, 2, RelpCommand::rsp, most},
      {"a LF inside DATA", "3 rsp 3 a\nb\n", R::frame, 3, RelpCommand::rsp, "a\nb"},
      {"only a start", "12 rs", R::more, 0, RelpCommand::rsp, ""},
      {"DATA still coming", "1 rsp 6 200", R::more, 0, RelpCommand::rsp, ""},
      {"nothing", "", R::more, 0, RelpCommand::rsp, ""},
      {"ten-digit TXNR", "1234567890 rsp 0\n", R::bad, 0, RelpCommand::rsp, ""},
      {"ten digits still coming", "1234567890", R::bad, 0, RelpCommand::rsp, ""},
      {"no TXNR", " rsp 0\n", R::bad, 0, RelpCommand::rsp, ""},
      {"a sign", "-1 rsp 0\n", R::bad, 0, RelpCommand::rsp, ""},
      {"two spaces", "1  rsp 0\n", R::bad, 0, RelpCommand::rsp, ""},
      {"a tab", "1\trsp 0\n", R::bad, 0, RelpCommand::rsp, ""},
      {"a client's command", "1 syslog 0\n", R::bad, 0, RelpCommand::rsp, ""},
      {"upper case", "1 RSP 0\n", R::bad, 0, RelpCommand::rsp, ""},
      {"33 letters", "1 " + std::string(33, 'r') + " 0\n", R::bad, 0, RelpCommand::rsp, ""},
      {"a digit in the command", "1 rsp2 0\n", R::bad, 0, RelpCommand::rsp, ""},
      {"no DATALEN", "1 rsp \n", R::bad, 0, RelpCommand::rsp, ""},
      {"DATALEN beyond the bound", "1 rsp " + std::to_string(kMaxRelpAnswerBytes + 1) + " ", R::bad,
       0, RelpCommand::rsp, ""},
      {"huge DATALEN", "1 rsp 999999999 ", R::bad, 0, RelpCommand::rsp, ""},
      {"ten-digit DATALEN", "1 rsp 1000000000", R::bad, 0, RelpCommand::rsp, ""},
      {"DATA too long", "1 rsp 2 200\n", R::bad, 0, RelpCommand::rsp, ""},
      {"DATA too short", "1 rsp 4 200\n1", R::bad, 0, RelpCommand::rsp, ""},
      {"CR LF", "1 rsp 3 200\r\n", R::bad, 0, RelpCommand::rsp, ""},
      {"DATALEN 0 with a space", "1 rsp 0 \n", R::bad, 0, RelpCommand::rsp, ""},
      {"no space before DATA", "1 rsp 3\n200\n", R::bad, 0, RelpCommand::rsp, ""},
      {"garbage", "HTTP/1.1 200 OK\r\n", R::bad, 0, RelpCommand::rsp, ""},
      {"binary", std::string("\0\xff\x01", 3), R::bad, 0, RelpCommand::rsp, ""},
  };
}

// Feeds `bytes` in pieces of `piece` bytes (0: whole), taking frames as
// they come; the result of the first next() that is not `more`, or more.
RelpReader::Result readFirst(const std::string& bytes, std::size_t piece, RelpAnswer& answer,
                             std::string& error) {
  RelpReader reader;
  // A piece size of 0 needs its own branch, because the loop below would never advance with it.
  if (piece == 0) {
    reader.feed(bytes.data(), bytes.size());
    return reader.next(answer, error);
  }
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    reader.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    // Asking after each piece shows that a fault or a frame is recognised as soon as its bytes
    // allow. The bytes after that point are not fed.
    const RelpReader::Result result = reader.next(answer, error);
    if (result != RelpReader::Result::more) {
      return result;
    }
  }
  // This is reached when every piece gave more, or when there were no bytes at all and the loop
  // did not run. Asking again without new bytes must still give more.
  return reader.next(answer, error);
}

TEST(RelpFrame, ReadsTheTableOfFramesWholeAndDribbled) {
  for (const FrameCase& c : frameCases()) {
    // Whole, single bytes and sevens must agree on the result. Pieces of 7 end at varying places
    // in the header, the DATA and the trailer.
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      RelpAnswer answer;
      std::string error;
      ASSERT_EQ(readFirst(c.bytes, piece, answer, error), c.result) << error;
      if (c.result == RelpReader::Result::frame) {
        EXPECT_EQ(answer.txnr, c.txnr);
        EXPECT_EQ(answer.command, c.command);
        EXPECT_EQ(answer.data, c.data);
      }
      if (c.result == RelpReader::Result::bad) {
        // One printable line that names the fault.
        EXPECT_NE(error.find("not a RELP frame"), std::string::npos) << error;
        // The length 3 is given so that the NUL belongs to the set; a plain literal would end
        // before it. The rows with binary bytes and CR LF would show raw bytes copied into the
        // error.
        EXPECT_EQ(error.find_first_of(std::string("\n\r\0", 3)), std::string::npos) << error;
      }
    }
  }
}

// One feed may hold several frames, and each next() gives one of them. The fourth is bad because
// "x" stands where the length must start. The frame fed afterwards is well formed, yet the reader
// stays bad, since after a fault it no longer knows where a frame begins.
TEST(RelpFrame, ReadsFramesOneAfterAnotherAndStaysBadAfterAFault) {
  RelpReader reader;
  const std::string bytes = "1 rsp 6 200 OK\n2 rsp 3 500\n0 serverclose 0\n3 rsp x";
  reader.feed(bytes.data(), bytes.size());
  RelpAnswer answer;
  std::string error;
  ASSERT_EQ(reader.next(answer, error), RelpReader::Result::frame);
  EXPECT_EQ(answer.txnr, 1u);
  ASSERT_EQ(reader.next(answer, error), RelpReader::Result::frame);
  EXPECT_EQ(answer.data, "500");
  ASSERT_EQ(reader.next(answer, error), RelpReader::Result::frame);
  EXPECT_EQ(answer.command, RelpCommand::serverClose);
  ASSERT_EQ(reader.next(answer, error), RelpReader::Result::bad);
  reader.feed("4 rsp 0\n", 8);
  EXPECT_EQ(reader.next(answer, error), RelpReader::Result::bad);
  EXPECT_EQ(reader.pending(), 0u);  // nothing more is kept
}

TEST(RelpFrame, ReadsTheCodeTextAndOffersOfAnAnswer) {
  struct Case {
    std::string data;
    bool ok;
    int code;
    std::string text, offers;
  };
  // The code is exactly three digits, followed by a space, a LF or the end. The text runs from the
  // space to the first LF, and all that follows this LF is the offers. "20" and "2000" have the
  // wrong number of digits, and "099" is refused although it has three.
  const Case cases[] = {
      {"200 OK", true, 200, "OK", ""},
      {"200", true, 200, "", ""},
      {"500 queue full", true, 500, "queue full", ""},
      {"200 OK\nrelp_version=0\ncommands=syslog", true, 200, "OK",
       "relp_version=0\ncommands=syslog"},
      {"200\ncommands=syslog", true, 200, "", "commands=syslog"},
      {"", false, 0, "", ""},
      {"20", false, 0, "", ""},
      {"2000 OK", false, 0, "", ""},
      {"OK 200", false, 0, "", ""},
      {"099 low", false, 0, "", ""},
      {"2x0 OK", false, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    RelpResponse response;
    std::string error;
    ASSERT_EQ(parseRelpResponse(c.data, response, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(response.code, c.code);
      EXPECT_EQ(response.text, c.text);
      EXPECT_EQ(response.offers, c.offers);
    }
  }
  std::string value;
  // An offer is found by its whole name, so "commandsx" does not answer for "commands". A name
  // without "=" counts as offered, and its value is empty; the old value must be cleared.
  EXPECT_TRUE(relpOffer("relp_version=0\ncommands=syslog,eventlog", "commands", value));
  EXPECT_EQ(value, "syslog,eventlog");
  EXPECT_TRUE(relpOffer("flag\nx=1", "flag", value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(relpOffer("commandsx=syslog", "commands", value));
}

// A collector's side scripted as bytes: what the session sent, and what
// it is to receive, piece by piece.
struct ScriptedPeer {
  // The session owns its link, so the script lives outside it. The test can then read what was
  // sent and add answers while the session is open.
  std::string sent;
  std::deque<std::string> answers;  // each piece one receive; "" ends the stream
};

class ScriptedLink final : public collector::CollectorLink {
 public:
  explicit ScriptedLink(ScriptedPeer& peer) : peer_(peer) {}
  SendResult send(const std::string& bytes, unsigned, std::string&) override {
    peer_.sent += bytes;
    return SendResult::sent;
  }
  collector::LinkState check(std::string&) override { return collector::LinkState::alive; }
  ReceiveResult receive(std::string& into, std::size_t most, unsigned timeoutMs,
                        std::string& error) override {
    // An empty queue stands for a silent collector. The short sleep keeps the session from
    // spinning, and since it may return well before timeoutMs, the session has to keep track of
    // its own time limit.
    if (peer_.answers.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 5u)));
      return ReceiveResult::nothing;
    }
    std::string& piece = peer_.answers.front();
    // The empty piece is not removed, so every later receive also finds the stream ended.
    if (piece.empty()) {
      error = "the collector closed the connection";
      return ReceiveResult::ended;
    }
    // A piece longer than the caller takes is handed out in parts. It must be popped once used up,
    // because an empty piece left in front would read as the end of the stream.
    const std::size_t taken = std::min(most, piece.size());
    into.append(piece, 0, taken);
    piece.erase(0, taken);
    if (piece.empty()) {
      peer_.answers.pop_front();
    }
    return ReceiveResult::got;
  }

 private:
  ScriptedPeer& peer_;
};

// The server's answer `data` to `txnr`.
std::string rsp(std::uint32_t txnr, const std::string& data) {
  return relpFrame(txnr, "rsp", data);
}

class RelpSessionTest : public ::testing::Test {
 protected:
  // The answer is queued before the call because opening waits for it, here for up to 200 ms. An
  // empty answer makes the stream end at once.
  std::unique_ptr<RelpSession> open(const std::string& answer) {
    peer.answers.push_back(answer);
    return RelpSession::open(std::make_unique<ScriptedLink>(peer), 200, openError);
  }
  // Sends `count` messages m1 ... and collects once with `answers` given.
  bool sendAndCollect(RelpSession& session, int count, std::vector<std::string> answers,
                      unsigned answerMs = 5000) {
    // Opening used TXNR 1, so on a fresh session message m1 goes out as 2, m2 as 3 and so on. The
    // tests' answers are numbered by this.
    for (int i = 1; i <= count; ++i) {
      EXPECT_EQ(session.send("m" + std::to_string(i), 100, error), SendResult::sent);
    }
    for (std::string& answer : answers) {
      peer.answers.push_back(std::move(answer));
    }
    return session.collect(0, answerMs, verdicts, error);
  }

  ScriptedPeer peer;
  std::string openError;
  std::vector<RelpVerdict> verdicts;
  std::string error;
};

TEST_F(RelpSessionTest, OpensWithItsOffersAndNumbersTheMessagesAfterIt) {
  auto session = open(rsp(1, "200 OK\nrelp_version=0\ncommands=syslog,eventlog"));
  ASSERT_TRUE(session) << openError;
  EXPECT_EQ(peer.sent, relpFrame(1, "open", RelpSession::offers()));
  EXPECT_NE(peer.sent.find("commands=syslog"), std::string::npos);
  // Clearing the record of the opening leaves just the messages for the exact comparison below.
  // Both of their answers arrive in one piece, so a single receive has to yield two verdicts.
  peer.sent.clear();
  ASSERT_TRUE(sendAndCollect(*session, 2, {rsp(2, "200 OK") + rsp(3, "200 OK")})) << error;
  EXPECT_EQ(peer.sent, "2 syslog 2 m1\n3 syslog 2 m2\n");
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_TRUE(verdicts[0].accepted && verdicts[1].accepted);
  EXPECT_EQ(session->unanswered(), 0u);
}

TEST_F(RelpSessionTest, RefusesToOpenWhatIsNoGoodAnswer) {
  // Each of these must make open() return no session and an error that starts with "open: ". The
  // second has a good code but lacks the one command that the session needs, and the third is a
  // good answer to a number that was never sent.
  const std::string answers[] = {
      rsp(1, "500 not welcome"),            // refused
      rsp(1, "200 OK\ncommands=eventlog"),  // no syslog command
      rsp(2, "200 OK"),                     // another TXNR
      "0 serverclose 0\n",                  // gone at once
      "1 rsp 99999 ",                       // beyond the bound
      "hello\n",                            // garbage
      "",                                   // closed
  };
  for (const std::string& answer : answers) {
    SCOPED_TRACE(answer);
    peer = ScriptedPeer{};
    EXPECT_FALSE(open(answer));
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // test of the prefix.
    EXPECT_EQ(openError.rfind("open: ", 0), 0u) << openError;
  }
  // Silence: the wait ends in the time given.
  peer = ScriptedPeer{};
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(RelpSession::open(std::make_unique<ScriptedLink>(peer), 100, error));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_NE(error.find("no answer"), std::string::npos) << error;
}

// The three messages have the numbers 2, 3 and 4. The answer to 4 is kept without a verdict while
// 2 and 3 are open, and all three still count as unanswered. Once the other two arrive, the
// verdicts follow as accepted, refused, accepted, so a refusal does not end the session.
TEST_F(RelpSessionTest, GivesVerdictsInTheOrderSentWhateverTheOrderOfTheAnswers) {
  auto session = open(rsp(1, "200 OK"));
  ASSERT_TRUE(session) << openError;
  // The third is answered first, the second refused.
  ASSERT_TRUE(sendAndCollect(*session, 3, {rsp(4, "200 OK")})) << error;
  EXPECT_TRUE(verdicts.empty());
  EXPECT_EQ(session->unanswered(), 3u);
  peer.answers.push_back(rsp(2, "200") + rsp(3, "500 disk\x01 full"));
  ASSERT_TRUE(session->collect(0, 5000, verdicts, error)) << error;
  ASSERT_EQ(verdicts.size(), 3u);
  EXPECT_TRUE(verdicts[0].accepted);
  EXPECT_FALSE(verdicts[1].accepted);
  // The control byte in the server's text comes out as the four characters of its escape, so a
  // refusal can be reported on one line.
  EXPECT_EQ(verdicts[1].refusal, "500 disk\\x01 full");  // printable
  EXPECT_TRUE(verdicts[2].accepted);
}

// Each case first answers message 2 properly and then goes wrong while message 3 still waits.
// collect() returns false, yet the verdict for message 2 has to be handed out, or its sender could
// not tell that it was accepted.
TEST_F(RelpSessionTest, EndsOnALieOrSilenceKeepingTheVerdictsBeforeIt) {
  struct Case {
    const char* name;
    std::string answers;
    const char* because;
  };
  const Case cases[] = {
      {"an answer twice", "2 rsp 3 200\n2 rsp 3 200\n", "waits for no answer"},
      {"an unknown TXNR", "2 rsp 3 200\n9 rsp 3 200\n", "waits for no answer"},
      {"no code", "2 rsp 3 200\n3 rsp 2 OK\n", "three-digit code"},
      {"serverclose", "2 rsp 3 200\n0 serverclose 0\n", "serverclose"},
      {"garbage", "2 rsp 3 200\n<html>", "not a RELP frame"},
      {"a close", "2 rsp 3 200\n", "closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script and the verdicts are reset for each case, so that leftover pieces or verdicts do
    // not count towards the next one.
    peer = ScriptedPeer{};
    verdicts.clear();
    auto session = open(rsp(1, "200 OK"));
    ASSERT_TRUE(session) << openError;
    std::vector<std::string> answers{c.answers};
    if (std::string(c.name) == "a close") {
      // The close is a piece of its own, since an empty string ends the stream only when it stands
      // in the queue by itself.
      answers.push_back("");
    }
    EXPECT_FALSE(sendAndCollect(*session, 2, answers));
    EXPECT_NE(error.find(c.because), std::string::npos) << error;
    ASSERT_EQ(verdicts.size(), 1u);  // the first was answered before
    EXPECT_TRUE(verdicts[0].accepted);
  }
  peer = ScriptedPeer{};
  auto session = open(rsp(1, "200 OK"));
  ASSERT_TRUE(session) << openError;
  // The first collect() finds no answer but is still within the 30 ms, so it succeeds without a
  // verdict. After a sleep of 40 ms the message has waited too long, and the next call must fail
  // and name its TXNR.
  ASSERT_TRUE(sendAndCollect(*session, 1, {}, 30));
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_FALSE(session->collect(0, 30, verdicts, error));
  EXPECT_NE(error.find("no answer to a message (TXNR 2) in 30 ms"), std::string::npos) << error;
}

TEST_F(RelpSessionTest, ClosesWithACloseCommandAndWaitsBoundedly) {
  auto session = open(rsp(1, "200 OK"));
  ASSERT_TRUE(session) << openError;
  peer.sent.clear();
  const auto before = std::chrono::steady_clock::now();
  // No message was sent, so the close takes number 2, right after the opening. It is given 100 ms
  // to wait for an answer; the looser check of two seconds leaves room for a slow machine.
  session->close(100);  // nobody answers
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_EQ(peer.sent, "2 close 0\n");
}

}  // namespace
}  // namespace nox::logserver
