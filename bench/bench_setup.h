// bench_setup.h - what the benchmark programs share beyond the timing: the
// fetch through nox and the port of the local web server.
#ifndef NOX_BENCH_BENCH_SETUP_H
#define NOX_BENCH_BENCH_SETUP_H

namespace nox::bench {

// The pages that bench/bench_driver.py serves from its local web server.
constexpr const char kSmallPage[] = "/page1k.html";  // 1 KiB
constexpr const char kLargePage[] = "/big.bin";      // 64 MiB, no zero byte

// One nox::httpAccess of http://127.0.0.1:<port><path>, as the product's CGI
// programs call it. The length of the response, or -1 when the result was
// not 1.
long noxFetch(int port, const char* path);

// The port in argv[index]; ends the program when it is missing or bad.
int portArgument(int argc, char** argv, int index);

}  // namespace nox::bench

#endif  // NOX_BENCH_BENCH_SETUP_H
