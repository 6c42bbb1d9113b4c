// system_calls.cpp - the call table (see system_calls.h), filled with the
// backend's functions at compile time.
#include "platform/system_calls.h"

namespace nox::platform {

// Filled by name from the one list: each member gets the backend's function
// of its own name, whatever the order.
#define NOX_SYSTEM_CALL_DEFAULT(name, failable) table.name = &backend::name;
constexpr SystemCalls defaultsFromTheList() {
  SystemCalls table{};
  NOX_SYSTEM_CALL_LIST(NOX_SYSTEM_CALL_DEFAULT)
  return table;
}
#undef NOX_SYSTEM_CALL_DEFAULT

constexpr SystemCalls systemCallDefaults = defaultsFromTheList();

SystemCalls systemCalls = systemCallDefaults;

}  // namespace nox::platform
