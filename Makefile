# SPDX-License-Identifier: GPL-3.0-or-later
# Quick start: `make demo` runs Velmor on the bundled demo setup, `make test` runs every test.
# Here warnings are errors; a plain CMake build (a packager's) only reports them.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

.PHONY: all deps build test demo format format-check clean

all: build

deps:
	@tools/deps.sh

build: deps
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# --no-tests=error: a build folder configured without the tests' packages must not pass.
test: build
	@ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# Only the program and the packages it needs, and quietly: the build's output shows only when it
# fails.
demo:
	@tools/deps.sh --only cmake g++ make libncurses-dev ncurses-base
	@echo "Building velmor in $(BUILD)/ ..."
	@mkdir -p $(BUILD)
	@{ $(CONFIGURE) && cmake --build $(BUILD) -j $(JOBS) --target velmor; } \
		>$(BUILD)/demo-build.log 2>&1 || { cat $(BUILD)/demo-build.log; exit 1; }
	@tools/demo.sh $(BUILD)/velmor

# Every tracked C++ file as .clang-format wants it; `make format` rewrites them.
CXX_FILES = git ls-files -z -- '*.cpp' '*.h' '*.inc'
format-check:
	@tools/deps.sh clang-format
	@$(CXX_FILES) | xargs -0 clang-format --dry-run -Werror

format:
	@tools/deps.sh clang-format
	@$(CXX_FILES) | xargs -0 clang-format -i

clean:
	rm -rf $(BUILD) build-asan build-release build-deb
