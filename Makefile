# Thin front end over CMake. `make test` installs what is missing, builds
# everything and runs all tests, then again built with clang, under
# AddressSanitizer with UndefinedBehaviorSanitizer, and under ThreadSanitizer,
# and ends with a short run of every fuzz target. `make bench` builds a
# Release tree with the benchmarks, runs them and writes build/bench-results.md
# (`make bench-quick`: fewer repetitions; `make bench-record`: the full run,
# written to the tracked bench/results.md).
BUILD        ?= build
CLANG_BUILD  ?= build-clang
ASAN_BUILD   ?= build-asan
TSAN_BUILD   ?= build-tsan
FUZZ_BUILD   ?= build-fuzz
REPLAY_BUILD ?= build-fuzz-gcc
FUZZ_SECONDS ?= 60
BENCH_BUILD  ?= build-bench
BENCH_OUT    ?= build/bench-results.md
JOBS         ?= $(shell nproc)
# `make test REPEAT=N` runs every test N times in each build and stops at the
# first failure; `make repeat TESTS=regex REPEAT=N` runs the tests whose names
# match, in the GCC build only.
REPEAT       ?= 1
TESTS        ?= .
CTEST_FLAGS   = --output-on-failure -j $(JOBS) --repeat until-fail:$(REPEAT)

.PHONY: all deps build test repeat deb package-test test-clang test-asan test-tsan fuzz-build fuzz fuzz-smoke fuzz-replay demo bench bench-quick bench-record bench-build install clean

all: build

deps:
	@./tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) $(CTEST_FLAGS)
	$(MAKE) --no-print-directory test-clang
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-tsan
	$(MAKE) --no-print-directory fuzz-smoke

repeat: build
	ctest --test-dir $(BUILD) $(CTEST_FLAGS) -R '$(TESTS)'

# The same build and tests with clang, warnings as errors as with GCC.
test-clang: deps
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) $(CTEST_FLAGS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZEKORA_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) $(CTEST_FLAGS)

test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZEKORA_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	ctest --test-dir $(TSAN_BUILD) $(CTEST_FLAGS)

# libFuzzer targets under ASan and UBSan, built with clang in a directory of
# their own. `make fuzz` runs the picture target on each format corpus and
# every other target, FUZZ_SECONDS each, two at a time; `make fuzz-smoke`
# (part of `make test`) runs each target once for 30 s.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DZEKORA_FUZZ=ON -DZEKORA_BUILD_TESTS=OFF -DZEKORA_SANITIZE=address,undefined
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	./tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

FUZZ_SMOKE_TARGETS ?= picture bmp_rows gbk_text model_text tspl_lines barcode_builders vp_decoders
fuzz-smoke: fuzz-build
	./tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) 30 $(FUZZ_SMOKE_TARGETS)

# The corpora that `make fuzz` grew, run again through the same targets built
# with GCC under its AddressSanitizer and UndefinedBehaviorSanitizer.
fuzz-replay: deps
	cmake -S . -B $(REPLAY_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=gcc \
		-DCMAKE_CXX_COMPILER=g++ -DZEKORA_FUZZ=ON -DZEKORA_BUILD_TESTS=OFF -DZEKORA_SANITIZE=address,undefined
	cmake --build $(REPLAY_BUILD) -j $(JOBS) --target fuzz_targets
	./tests/fuzz/replay_corpora.sh $(REPLAY_BUILD) $(FUZZ_BUILD)

# The six samples printed on the virtual printer: pictures under demo/.
demo: build
	./tools/run-demo.sh $(BUILD) demo

bench-build:
	@./bench/setup.sh
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DZEKORA_BUILD_BENCH=ON \
	      -DZEKORA_BUILD_TESTS=OFF -DZEKORA_BUILD_SAMPLES=OFF -DZEKORA_BUILD_PROGRAMS=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)

bench: bench-build
	/usr/bin/python3 bench/run.py $(BENCH_BUILD) . $(BENCH_OUT)

bench-quick: bench-build
	/usr/bin/python3 bench/run.py $(BENCH_BUILD) . $(BENCH_OUT) --quick

bench-record: bench-build
	/usr/bin/python3 bench/run.py $(BENCH_BUILD) . bench/results.md

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(CLANG_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(REPLAY_BUILD) $(BENCH_BUILD) build-deb build-nousb

# Debian packages from the committed tree, in build-deb/ (debhelper), and
# their check: lintian, an install into a fresh Debian 12 root, and a build
# where umockdev is missing. CI runs it after `make test`.
deb: deps
	./tools/build-deb.sh build-deb

package-test: deb
	./tests/packaging/package_test.sh build-deb
	./tests/packaging/check_without_umockdev.sh build-nousb
