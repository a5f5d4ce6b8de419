# The two commands of the README. Both install what is missing first.
#   make run  [ARGS="..."]   build and run tarvo2-pc
#   make test                build with sanitizers and run every test
# BUILD_ROOT moves the build folders (each worktree or helper uses its own).

BUILD_ROOT ?= build
JOBS ?= $(shell nproc)

# ccache: paths are rewritten relative to the checkout, so a fresh clone in
# another folder still hits the cache (CMakeLists.txt passes the same settings
# to ccache for builds started without make).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1

.PHONY: run test setup build bench fuzz format

setup:
	@bash tools/setup.sh

build: setup
	@cmake --preset default -B $(BUILD_ROOT)/default >/dev/null
	@cmake --build $(BUILD_ROOT)/default -j $(JOBS)

run: setup
	@cmake --preset default -B $(BUILD_ROOT)/default >/dev/null
	@cmake --build $(BUILD_ROOT)/default -j $(JOBS) --target tarvo2-pc
	$(BUILD_ROOT)/default/apps/tarvo2-pc/tarvo2-pc $(ARGS)

test: setup
	@python3 tools/check_layers.py
	@cmake --preset ci -B $(BUILD_ROOT)/ci >/dev/null
	@cmake --build $(BUILD_ROOT)/ci -j $(JOBS)
	cd $(BUILD_ROOT)/ci && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: setup
	@cmake --preset release -B $(BUILD_ROOT)/release >/dev/null
	@cmake --build $(BUILD_ROOT)/release -j $(JOBS)

fuzz: setup
	@cmake --preset fuzz -B $(BUILD_ROOT)/fuzz >/dev/null
	@cmake --build $(BUILD_ROOT)/fuzz -j $(JOBS)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i
