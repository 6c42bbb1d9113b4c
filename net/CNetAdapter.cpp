// CNetAdapter.cpp - adapter records. The members are declared in the order in
// which they are copied, and destroyed in the reverse one, so the generated
// copy and destruction do what the record needs.
#include "net/CNetAdapter.h"

namespace nox {

CNetAdapter::CNetAdapter() : bytes18(), intValue1(0), bytes10(), intValue2(0), intValue3(0) {}

CNetAdapter::CNetAdapter(const CNetAdapter& other) = default;

CNetAdapter& CNetAdapter::operator=(const CNetAdapter& other) = default;

CNetAdapter::~CNetAdapter() = default;

}  // namespace nox
