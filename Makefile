# nox - the README's commands. The work is done by CMake presets and the
# scripts in scripts/; this file only strings them together.
.PHONY: all test demo dist dist-build package deps build fuzz-long bench clean

JOBS ?= $(shell nproc)
PRESETS := win32 posix posix-asan posix-tsan

all: build

deps:
	@scripts/install-deps

# One line per preset; the whole output when a step fails.
build: deps
	@JOBS=$(JOBS) scripts/build $(PRESETS)

# Both targets' suites, the sanitizer builds (with the fuzz corpus replay
# and the race checks) and the hardening check: one line per preset, the
# output of each failed test, a closing line; ends non-zero when anything
# fails.
test: build
	@JOBS=$(JOBS) scripts/run-tests $(PRESETS)

# scripts/demo builds the two targets that it runs.
demo: deps
	@scripts/demo

# The two release trees, built by presets without the suites (win32-dist,
# posix-dist); their output shows only when a step fails.
DIST_TARGETS := win32 posix
dist-build: deps
	@mkdir -p build
	@for t in $(DIST_TARGETS); do \
	  { cmake --preset $$t-dist && cmake --build --preset $$t-dist -j $(JOBS); } \
	    >build/$$t-dist.log 2>&1 || { cat build/$$t-dist.log; exit 1; }; \
	done

dist: dist-build
	@rm -rf dist/win32 dist/posix
	@for t in $(DIST_TARGETS); do \
	  cmake --install build/$$t-dist --prefix dist/$$t >/dev/null || exit 1; \
	done
	@echo "dist: staged dist/win32 and dist/posix"

# nox-<version>-win32.zip and the .deb, from the same trees, into dist/.
package: dist-build
	@mkdir -p dist
	@for t in $(DIST_TARGETS); do \
	  (cd build/$$t-dist && cpack) >build/$$t-package.log 2>&1 \
	    || { cat build/$$t-package.log; exit 1; }; \
	done
	@cp build/win32-dist/nox-*-win32.zip build/posix-dist/nox_*.deb dist/
	@ls dist/*.zip dist/*.deb
	@echo "package: lintian on the .deb (its overrides say why: packaging/lintian-overrides)"
	@lintian --fail-on error dist/nox_*.deb

fuzz-long:
	@scripts/fuzz-long

# Only the programs that the table runs, in trees of their own (presets
# posix-bench and win32-bench), so that `make test` never builds them.
BENCH_POSIX_TARGETS := nox_bench curl_cgi charset_bench fetchpage logserver
BENCH_WIN32_TARGETS := nox_bench nox_bench_fresh logserver
bench: deps
	@cmake --preset posix-bench >/dev/null && \
	  cmake --build --preset posix-bench -j $(JOBS) --target $(BENCH_POSIX_TARGETS)
	@cmake --preset win32-bench >/dev/null && \
	  cmake --build --preset win32-bench -j $(JOBS) --target $(BENCH_WIN32_TARGETS)
	@scripts/bench

clean:
	rm -rf build dist
