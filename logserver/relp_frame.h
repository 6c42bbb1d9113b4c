// relp_frame.h - the frames of RELP, the Reliable Event Logging Protocol
// that rsyslog's imrelp speaks, as the log server's client end writes and
// reads them. No I/O here: relp_session.h moves the bytes.
//
//   FRAME   = TXNR SP COMMAND SP DATALEN [SP DATA] LF
//   TXNR    = 1 to 9 digits; the client numbers its commands from 1 (0 is
//             the server's own: "serverclose")
//   COMMAND = 1 to 32 letters
//   DATALEN = 1 to 9 digits, the bytes of DATA; 0: no SP and no DATA
//
// The server answers each command with "rsp", whose DATA is
//   CODE [SP TEXT] [LF OFFERS]
// CODE three digits (200: done), OFFERS lines "name[=value]" (the answer
// to "open").
//
// The reader takes whatever bytes came, in pieces of any size, and is
// strict: a frame that breaks the grammar, a command that a server never
// sends to a client, or more DATA than kMaxRelpAnswerBytes ends the
// session, so that a lying peer holds no more than one bounded frame.
#ifndef NOX_LOGSERVER_RELP_FRAME_H
#define NOX_LOGSERVER_RELP_FRAME_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace nox::logserver {

// The largest TXNR; the one after it is 1 again.
constexpr std::uint32_t kMaxRelpTxnr = 999999999;
// The most DATA that the reader takes in one answer: an "rsp" is a code,
// a short text and the server's few offers.
constexpr std::size_t kMaxRelpAnswerBytes = 16 * 1024;

// The frame of command `command` numbered `txnr` with `data`.
std::string relpFrame(std::uint32_t txnr, const char* command, const std::string& data);

// The TXNR that follows `txnr`.
std::uint32_t nextRelpTxnr(std::uint32_t txnr);

// What a server sends a client.
enum class RelpCommand { rsp, serverClose };

struct RelpAnswer {
  std::uint32_t txnr = 0;
  RelpCommand command = RelpCommand::rsp;
  std::string data;
};

class RelpReader {
 public:
  enum class Result {
    frame,  // `answer` holds the next frame
    more,   // the bytes so far are the start of a frame
    bad,    // they are none: `error` tells why; the reader stays bad
  };
  // Adds bytes that came from the server.
  void feed(const char* data, std::size_t size);
  // Takes the next whole frame off what was fed.
  Result next(RelpAnswer& answer, std::string& error);
  // The bytes fed and not yet taken.
  std::size_t pending() const { return buffer_.size() - at_; }

 private:
  std::string buffer_;
  std::size_t at_ = 0;  // where the next frame starts
  bool bad_ = false;
  std::string badReason_;
};

// The parts of an "rsp" frame's DATA.
struct RelpResponse {
  int code = 0;        // 100 to 999
  std::string text;    // after the code, up to the first LF
  std::string offers;  // after the first LF
};

// Reads `data` of an "rsp" frame; false with `error` when it does not start
// with a three-digit code followed by its end, SP or LF.
bool parseRelpResponse(const std::string& data, RelpResponse& response, std::string& error);

// The value of offer `name` in `offers` ("name=value" lines); false when
// there is no such line. An offer without "=" has the empty value.
bool relpOffer(const std::string& offers, const std::string& name, std::string& value);

}  // namespace nox::logserver

#endif  // NOX_LOGSERVER_RELP_FRAME_H
