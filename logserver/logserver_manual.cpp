// logserver_manual - prints the manual page logserver(8), made from the
// log server's option table (options.cpp); logserver/logserver.8 is its
// output. Not installed.
#include <cstdio>

#include "options.h"

int main() { return std::fputs(nox::logserver::manualPage().c_str(), stdout) < 0 ? 1 : 0; }
