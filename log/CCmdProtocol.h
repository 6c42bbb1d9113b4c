// CCmdProtocol.h - builds one command record of the log server's pipe
// protocol: UTF-16 fields joined by TAB characters, not escaped.
#ifndef NOX_LOG_CCMDPROTOCOL_H
#define NOX_LOG_CCMDPROTOCOL_H

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/nox_api.h"

namespace nox {

class CCmdProtocol {
 public:
  typedef std::basic_string<WideChar> WideString;

  // The room the record buffer reserves at construction, in characters.
  static constexpr std::size_t kInitialCapacity = 1024;

  // `stream` is kept for the record's owner; nothing here writes to it.
  explicit CCmdProtocol(std::wostream* stream);
  virtual ~CCmdProtocol();

  // Adds a field: `length` characters of `text`, or all up to its terminator
  // when `length` is -1; a null `text` adds an empty field. Every field but
  // the first is preceded by the separator. When the next field and its
  // separator do not fit in the free room, the buffer's capacity doubles.
  CCmdProtocol& addField(const WideChar* text, int length = -1);
  // Adds `value` in signed decimal ("-" when negative).
  CCmdProtocol& addInt(int value);
  // Adds `value` in unsigned decimal.
  CCmdProtocol& addUInt(unsigned value);

  // The record built so far, terminated.
  const WideChar* text() const { return buffer.c_str(); }
  // The stream given at construction, for the record's owner.
  std::wostream* outputStream() const { return stream; }
  // A value carried with the record for its owner; 0 from construction on.
  std::int32_t reservedValue() const { return reserved; }

 private:
  CCmdProtocol& addNumber(const char* digits);

  WideString separator;
  WideString buffer;
  std::int32_t reserved;
  std::wostream* stream;
  bool firstField;
};

}  // namespace nox

#endif  // NOX_LOG_CCMDPROTOCOL_H
