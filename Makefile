# Quick start: `make run` builds and starts Carvalis, `make test` builds and runs the tests.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 600
FUZZ_TARGETS ?= fuzz_record_reader fuzz_table_data fuzz_number_syntax fuzz_open_database fuzz_workbook

.PHONY: all deps configure build run test bench clean fuzz package

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/carvalis

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: build
	@./scripts/install-deps.sh --bench
	./$(BUILD_DIR)/bench/carvalis-bench

# The Debian package, build/carvalis_VERSION_ARCH.deb, made by CPack from what
# `cmake --install` puts in place: only the two programs and their files are built.
package: configure
	@./scripts/install-deps.sh --packaging
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target carvalis carvalis-cli carvalis-packaging-data
	@rm -f $(BUILD_DIR)/carvalis_*.deb
	@cd $(BUILD_DIR) && cpack -G DEB

# The fuzz targets of the parsers and the workbook writer, built with clang into build-fuzz, each run FUZZ_SECONDS.
fuzz:
	@./scripts/install-deps.sh clang-14 libclang-rt-14-dev
	@./fuzz/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD_DIR)
