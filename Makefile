# Two entry points for a fresh machine: `make run` (build, start the menu) and
# `make test` (build and run every test, in the plain and the sanitizer build).
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
CLANG_DIR ?= build-clang
RELEASE_DIR ?= build-release
JOBS ?= $(shell nproc)
# In CI (CI=true) any compiler warning fails the build.
WARNINGS_AS_ERRORS ?= $(if $(filter true 1,$(CI)),ON,OFF)
CONFIGURE = cmake -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WARNINGS_AS_ERRORS)
MAKEFLAGS += --no-print-directory

.PHONY: all deps build build-sanitize build-clang build-release run test test-plain test-sanitize lint check bench trace experiment exercise clean

all: build

deps:
	@tools/install-deps

build: deps
	$(CONFIGURE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-sanitize: deps
	$(CONFIGURE) -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
	cmake --build $(SANITIZE_DIR) -j $(JOBS)

# Everything, tests included, built with Clang as well: its warnings are not GCC's.
build-clang: deps
	CC=clang CXX=clang++ $(CONFIGURE) -S . -B $(CLANG_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(CLANG_DIR) -j $(JOBS)

# Everything built by GCC as a user's Release build is: -O3 brings warnings of its own
# (-Wrestrict, -Wstringop-overflow) that the optimised RelWithDebInfo build does not show.
build-release: deps
	$(CONFIGURE) -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# Only the menu is built before it starts: the tests wait for `make build` or `make test`.
run: deps
	$(CONFIGURE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS) --target main
	$(BUILD_DIR)/bin/main

# Each ends with one line, "plain: N passed, N failed", after the failing tests' output; the
# whole ctest output is in BUILD_DIR/test.log. `ctest --test-dir build -LE slow -j8` is the quick loop.
test-plain: build
	@tools/run-tests $(BUILD_DIR) plain

test-sanitize: build-sanitize
	@tools/run-tests $(SANITIZE_DIR) sanitize

# Both builds' tests, whatever the first one's outcome; then the failing tests' output, and at
# the very end one line per build.
test: build build-sanitize
	@status=0; \
	tools/run-tests $(BUILD_DIR) plain > $(BUILD_DIR)/test-summary || status=1; \
	tools/run-tests $(SANITIZE_DIR) sanitize > $(SANITIZE_DIR)/test-summary || status=1; \
	for f in $(BUILD_DIR)/test-summary $(SANITIZE_DIR)/test-summary; do sed '$$d' $$f; done; \
	for f in $(BUILD_DIR)/test-summary $(SANITIZE_DIR)/test-summary; do tail -n 1 $$f; done; \
	exit $$status

# clang-tidy over every C and C++ source, pyflakes and shellcheck over the scripts; any
# finding fails.
lint: build
	tools/lint $(BUILD_DIR)

# What CI adds to the tests: the Clang build, GCC's Release build and the lint.
check: build-clang build-release lint

bench: build
	bench/run $(BUILD_DIR)/bin

trace: build
	tools/trace $(BUILD_DIR)/bin --svg $(BUILD_DIR)/trace.svg --menu-svg $(BUILD_DIR)/trace-menu.svg \
		--job-svg $(BUILD_DIR)/trace-job.svg

# The experiments of LEARN.md: `make experiment` lists them, `make experiment NAME=...` runs one;
# KEEP=1 keeps its changed copy.
experiment: deps
	@experiments/run $(NAME) $(if $(KEEP),--keep)

# The exercises of LEARN.md: `make exercise` lists them; `make exercise NAME=... [DIR=...]` makes
# your copy of the project with one piece taken out (DIR: ~/process-exercises/NAME when not
# given); CHECK=1 builds that copy and runs the tests of that piece.
exercise:
	@exercises/run $(NAME) $(DIR) $(if $(CHECK),--check)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(CLANG_DIR) $(RELEASE_DIR)
