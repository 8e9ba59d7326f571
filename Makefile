# Thin wrapper over CMake. `make demo` and `make test` are the Quick start.
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
WERROR   ?= $(if $(CI),ON,OFF)
BUILD    ?= build

.PHONY: all deps release demo demo-table test test-debug test-release test-asan bench format clean

all: release

deps:
	@tools/install-deps.sh

release: deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DKVQ_WERROR=$(WERROR)
	cmake --build $(BUILD)/release -j $(JOBS)

demo: release
	tools/demo.sh $(BUILD)/release

# The demo plus the README's table of KVQ size and PSNR per tolerance.
demo-table: release
	tools/demo.sh $(BUILD)/release 0 8 16 40

# Debug, Release (optimised code can warn and behave differently) and ASan+UBSan.
test: test-debug test-release test-asan

test-release: release
	ctest --test-dir $(BUILD)/release --output-on-failure -j $(JOBS)

test-debug: deps
	cmake -S . -B $(BUILD)/debug -DCMAKE_BUILD_TYPE=Debug -DKVQ_WERROR=$(WERROR)
	cmake --build $(BUILD)/debug -j $(JOBS)
	ctest --test-dir $(BUILD)/debug --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVQ_SANITIZE=ON -DKVQ_BUILD_BENCH=OFF -DKVQ_WERROR=$(WERROR)
	cmake --build $(BUILD)/asan -j $(JOBS)
	ctest --test-dir $(BUILD)/asan --output-on-failure -j $(JOBS)

bench: release
	$(BUILD)/release/bench/kvq_bench
	$(BUILD)/release/bench/kvqplay_bench --profile

format:
	clang-format -i $$(git ls-files '*.h' '*.cpp')

clean:
	rm -rf $(BUILD)
