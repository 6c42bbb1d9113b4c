# nox - the README's commands. The work is done by CMake presets and the
# scripts in scripts/; this file only strings them together.
.PHONY: all test demo dist deps build fuzz-long bench clean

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

dist: build
	@rm -rf dist
	@cmake --install build/win32 --prefix dist/win32 >/dev/null
	@cmake --install build/posix --prefix dist/posix >/dev/null
	@echo "dist: staged dist/win32 and dist/posix"

fuzz-long:
	@scripts/fuzz-long

bench: deps
	@cmake --preset posix >/dev/null && cmake --build --preset posix -j $(JOBS)
	@scripts/bench

clean:
	rm -rf build dist
