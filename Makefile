# Thin wrapper over CMake. `make demo` and `make test` are the Quick start.
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
# Tests wait on other processes (the programs, Xvfb, openMSX) for part of their
# time, so half as many again as there are jobs run side by side.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 3 / 2 )))
WERROR   ?= $(if $(CI),ON,OFF)
BUILD    ?= build

# A build folder made here for the first time gets Ninja where it is installed
# (less time than make over the same steps, and its .ninja_log of them); one
# made before keeps the generator it was made with.
GENERATOR = $(if $(wildcard $(1)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))

FUZZ_TIME ?= 60
FUZZ_JOBS ?= $(JOBS)
FUZZ_CXX  ?= clang++-14

PREFIX   ?= /usr/local

.PHONY: all deps deps-demo deps-test deps-fuzz release programs demo demo-table rate-plot bench-rate test test-debug \
        test-release test-asan fuzz fuzz-build fuzz-ci bench package install po format clean

all: release

# Each way in installs only the Debian packages it needs (tools/install-deps.sh
# names the sets); the test run in CI also fuzzes.
deps:
	@tools/install-deps.sh build
deps-demo:
	@tools/install-deps.sh demo
deps-test:
	@tools/install-deps.sh test $(if $(CI),fuzz)
deps-fuzz:
	@tools/install-deps.sh fuzz

RELEASE_CONFIG = cmake -S . -B $(BUILD)/release $(call GENERATOR,$(BUILD)/release) -DCMAKE_BUILD_TYPE=Release -DKVQ_WERROR=$(WERROR)

release: deps-test
	$(RELEASE_CONFIG) -DKVQ_BUILD_TESTS=ON -DKVQ_BUILD_BENCH=ON
	cmake --build $(BUILD)/release -j $(JOBS)

# The programs alone, as they are installed and packaged.
programs: deps
	$(RELEASE_CONFIG) -DKVQ_BUILD_TESTS=OFF -DKVQ_BUILD_BENCH=OFF
	cmake --build $(BUILD)/release -j $(JOBS)

demo: deps-demo
	$(RELEASE_CONFIG) -DKVQ_BUILD_TESTS=OFF -DKVQ_BUILD_BENCH=OFF
	cmake --build $(BUILD)/release -j $(JOBS)
	tools/demo.sh $(BUILD)/release

# The demo plus doc/benchmarks.md's table of KVQ size and PSNR per tolerance.
demo-table: demo
	tools/demo.sh $(BUILD)/release 0 8 16 40

# The sample clip at tolerance 8 and under --fps 12.5 at 50 Hz, each with
# kvqpack --report, and gnuplot's plot of PSNR per frame: examples/rate-psnr.png.
rate-plot: deps-demo
	$(RELEASE_CONFIG) -DKVQ_BUILD_TESTS=OFF -DKVQ_BUILD_BENCH=OFF
	cmake --build $(BUILD)/release -j $(JOBS)
	tools/rate-plot.sh $(BUILD)/release

# A Debian package of the programs (build/release/kvqtools_VERSION_ARCH.deb).
package: programs
	cd $(BUILD)/release && cpack -G DEB

# `make install PREFIX=...` (and DESTDIR=...): the programs, their dialog
# module, man pages, completion and desktop entries.
install: programs
	cmake --install $(BUILD)/release --prefix $(PREFIX)

# Release (optimised code can warn and behave differently) and a checked
# build: ASan+UBSan over a Debug build (assertions and the library's bounds
# checks on) at -O1, so its tests run at a useful speed; in CI also a short
# run of every fuzz harness. The checked build is clang's, which compiles it
# in less time than GCC and runs its tests faster; Release keeps GCC's
# warnings. `make test-debug` adds a plain Debug build.
test: test-release test-asan $(if $(CI),fuzz-ci)

test-release: release
	ctest --test-dir $(BUILD)/release --output-on-failure -j $(TEST_JOBS)

test-debug: deps-test
	cmake -S . -B $(BUILD)/debug $(call GENERATOR,$(BUILD)/debug) -DCMAKE_BUILD_TYPE=Debug -DKVQ_BUILD_BENCH=OFF -DKVQ_WERROR=$(WERROR)
	cmake --build $(BUILD)/debug -j $(JOBS)
	ctest --test-dir $(BUILD)/debug --output-on-failure -j $(TEST_JOBS)

CHECKED_CXX   ?= clang++-14
CHECKED_FLAGS = -O1 -g1 -D_GLIBCXX_ASSERTIONS

test-asan: deps-test
	cmake -S . -B $(BUILD)/asan $(call GENERATOR,$(BUILD)/asan) -DCMAKE_CXX_COMPILER=$(CHECKED_CXX) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="$(CHECKED_FLAGS)" -DKVQ_SANITIZE=ON -DKVQ_BUILD_BENCH=OFF -DKVQ_WERROR=$(WERROR)
	cmake --build $(BUILD)/asan -j $(JOBS)
	ctest --test-dir $(BUILD)/asan --output-on-failure -j $(TEST_JOBS)

# libFuzzer harnesses (clang, ASan+UBSan): `make fuzz FUZZ_TIME=600` runs each
# for that many seconds on FUZZ_JOBS processes.
fuzz-build: deps-fuzz
	cmake -S . -B $(BUILD)/fuzz $(call GENERATOR,$(BUILD)/fuzz) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=Release -DKVQ_FUZZ=ON -DKVQ_BUILD_TESTS=OFF -DKVQ_BUILD_BENCH=OFF -DKVQ_WERROR=$(WERROR)
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	tools/fuzz.sh $(BUILD)/fuzz $(FUZZ_TIME) $(FUZZ_JOBS)

# Each harness over its corpus and regression inputs, then 8 seconds of fuzzing.
fuzz-ci: fuzz-build
	tools/fuzz.sh --ci $(BUILD)/fuzz 8 $(JOBS)

# Rate control against one tolerance at equal budget, and its speed against a
# plain run (doc/benchmarks.md; several minutes).
bench-rate: release
	bench/rate_compare.sh $(BUILD)/release $(BUILD)/rate-compare
	bench/rate_speed.sh $(BUILD)/release $(BUILD)/rate-speed 4

bench: release
	$(BUILD)/release/bench/kvq_bench
	$(BUILD)/release/bench/kvqplay_bench --profile
	$(BUILD)/release/bench/kvq_program_bench --work $(BUILD)/program-bench

# po/ja.po merged with the messages the programs show now: new ones appear
# untranslated (the `messages` test fails until they are translated).
po:
	tools/check-messages.sh --update

format:
	clang-format -i $$(git ls-files '*.h' '*.cpp')

clean:
	rm -rf $(BUILD)
