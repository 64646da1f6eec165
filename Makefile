# Thin wrapper over CMake. Each target does all set-up it needs on a fresh
# Debian 12 machine: missing packages, configure, build.
#   make run    build everything and run the server with a sample application
#   make test   build everything and run every test through CTest
#   make bench  build everything and run the benchmarks
#   make fuzz   build the fuzz targets (clang 14, libFuzzer) in build-fuzz and
#               run each for FUZZ_SECONDS (60), FUZZ_PARALLEL (1) at a time
#   make fuzz-replay  build them and run every seed and saved reproducer once
# DEBUG_INFO=lines (-g1, the default when CI is set) or full (-g) picks the
# debug information; OPTIMIZE=g (-Og, the default when CI is set), 1, 2 or 3
# the optimisation (CMake's -O2 when empty; the benchmarks are compiled at
# -O2 at least); BENCHMARKS=OFF leaves the benchmarks out of the build (CI
# builds them, runs none); WARNINGS_AS_ERRORS=ON
# (the default when CI is set) fails the build on a compiler warning in the
# project's own code. TEST_JOBS (twice JOBS, at least 8) tests run at a time.
# SANITIZE=address (ASan+UBSan) or SANITIZE=thread (TSan) selects a sanitizer
# build in its own folder.

BUILD_TYPE ?= RelWithDebInfo
# CI builds from nothing on as few as 2 cores: line tables are all its
# backtraces need, and code that compiles a fifth faster serves it as well.
# It builds every target a user's `make build` builds, the benchmarks
# included, so that a target that no longer compiles fails CI; it runs no
# benchmark (make bench does).
DEBUG_INFO ?= $(if $(CI),lines,full)
OPTIMIZE ?= $(if $(CI),g,)
BENCHMARKS ?= ON
# A new warning fails CI's run; a user's build, maybe with another compiler
# version, only shows it.
WARNINGS_AS_ERRORS ?= $(if $(CI),ON,OFF)
SANITIZE ?=
JOBS ?= $(shell nproc)
# Many tests spend their time waiting (on peers, time-outs, child
# processes): twice as many as there are cores keep the cores busy, and on
# few cores no fewer than eight (a 2-core run of the whole suite kept its
# cores 96% busy with eight at a time, 76% with four).
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 > 8 ? $(JOBS) * 2 : 8 )))
BUILD_DIR ?= build$(if $(SANITIZE),-$(SANITIZE),)
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 1

.PHONY: all deps configure build run test bench clean fuzz fuzz-replay

all: build

deps:
	@scripts/setup-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVQ_SANITIZE=$(SANITIZE) \
	  -DVQ_DEBUG_INFO=$(DEBUG_INFO) -DVQ_OPTIMIZE=$(OPTIMIZE) -DVQ_BUILD_BENCHMARKS=$(BENCHMARKS) \
	  -DVQ_WARNINGS_AS_ERRORS=$(WARNINGS_AS_ERRORS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Sanitizer builds run on the platform allocator, test discovery included:
# LeakSanitizer cannot scan blocks of the pooled allocator, so pointers kept
# there would look like leaks.
test: build
	@cd $(BUILD_DIR) && $(if $(SANITIZE),VQ_ALLOCATOR=platform) ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

# The benchmarks are built whatever BENCHMARKS says.
bench: BENCHMARKS = ON
bench: build
	@scripts/run-benchmarks.sh $(BUILD_DIR)

run: build
	@scripts/run-server.sh $(BUILD_DIR)

fuzz: deps
	@JOBS=$(JOBS) scripts/fuzz.sh build $(FUZZ_DIR)
	@scripts/fuzz.sh run $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

fuzz-replay: deps
	@JOBS=$(JOBS) scripts/fuzz.sh build $(FUZZ_DIR)
	@JOBS=$(JOBS) scripts/fuzz.sh replay $(FUZZ_DIR)

clean:
	rm -rf build build-address build-thread build-fuzz
