# Thin wrapper over CMake: `make run` and `make test` are the two commands a newcomer needs.
BUILD_DIR ?= build
# The benchmarks build in a folder of their own, in Release, so that they leave build/ alone.
BENCH_DIR ?= build-bench
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test format bench clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

# Everything: the application, every test program and the benchmarks.
build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The application alone.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target sorrel
	@$(BUILD_DIR)/SorrelApp/sorrel

# ctest counts a program whose cases partly skipped as passed: the skipped cases are listed after.
test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS); status=$$?; \
	    scripts/skipped-tests.sh $(BUILD_DIR); exit $$status

format:
	@git ls-files '*.h' '*.cpp' | xargs -r clang-format -i

bench: deps
	@scripts/install-deps.sh --bench
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORREL_BUILD_TESTS=OFF \
	    $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@scripts/run-benchmarks.sh $(BENCH_DIR)

clean:
	@rm -rf $(BUILD_DIR) $(BENCH_DIR)
