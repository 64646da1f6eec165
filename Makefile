# Thin wrapper over CMake. Each target does all set-up it needs on a fresh
# Debian 12 machine: missing packages, configure, build.
#   make run    build everything and run the server with a sample application
#   make test   build everything and run every test through CTest
#   make bench  build everything and run the benchmarks
# SANITIZE=address (ASan+UBSan) or SANITIZE=thread (TSan) selects a sanitizer
# build in its own folder.

BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?=
JOBS ?= $(shell nproc)
BUILD_DIR ?= build$(if $(SANITIZE),-$(SANITIZE),)

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@scripts/setup-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVQ_SANITIZE=$(SANITIZE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Sanitizer builds run on the platform allocator, test discovery included:
# LeakSanitizer cannot scan blocks of the pooled allocator, so pointers kept
# there would look like leaks.
test: build
	@cd $(BUILD_DIR) && $(if $(SANITIZE),VQ_ALLOCATOR=platform) ctest --output-on-failure -j $(JOBS) --timeout 300

bench: build
	@scripts/run-benchmarks.sh $(BUILD_DIR)

run: build
	@scripts/run-server.sh $(BUILD_DIR)

clean:
	rm -rf build build-address build-thread
