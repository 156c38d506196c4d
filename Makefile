# Two entry points for a fresh machine: `make run` (build the programs, start the menu) and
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

.PHONY: all deps deps-run deps-test deps-check deps-bench deps-trace deps-experiment programs build build-sanitize build-clang build-release run test test-plain test-sanitize lint check bench trace experiment exercise clean

all: build

# Each target first installs the sets of Debian packages it needs and the machine lacks
# (tools/install-deps names them), through one deps-SET target a set; each comes after the run
# set, and check after test, so that no two installs run at once under make -j. `make deps`:
# every set.
deps:
	@tools/install-deps

deps-run:
	@tools/install-deps run

deps-test deps-check deps-bench deps-trace deps-experiment: deps-run
	@tools/install-deps $(@:deps-%=%)

deps-check: deps-test

# The tests are named on every build that has them, so that a build folder first made by
# `make run`, without them, never leaves a later build without tests.
WITH_TESTS = -DBUILD_TESTING=ON

build: deps-test
	$(CONFIGURE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WITH_TESTS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-sanitize: deps-test
	$(CONFIGURE) -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON $(WITH_TESTS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)

# Everything, tests included, built with Clang as well: its warnings are not GCC's.
build-clang: deps-check
	CC=clang CXX=clang++ $(CONFIGURE) -S . -B $(CLANG_DIR) -DCMAKE_BUILD_TYPE=Release $(WITH_TESTS)
	cmake --build $(CLANG_DIR) -j $(JOBS)

# Everything built by GCC as a user's Release build is: -O3 brings warnings of its own
# (-Wrestrict, -Wstringop-overflow) that the optimised RelWithDebInfo build does not show.
build-release: deps-test
	$(CONFIGURE) -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release $(WITH_TESTS)
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# The four programs alone, into BUILD_DIR/bin, with only a compiler and CMake: a fresh build
# folder is configured without the tests (no GoogleTest needed), one that has them keeps them.
# TARGETS: what a target that uses the programs builds besides.
programs: deps-run
	$(CONFIGURE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		$(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DBUILD_TESTING=OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target programs $(TARGETS)

run: programs
	$(BUILD_DIR)/bin/main

# Each prints a line per finished test as it ends (and a failing one's output), then the
# failing tests' output again and one line, "plain: N passed, N failed"; the whole ctest
# output is in BUILD_DIR/test.log. `ctest --test-dir build -LE slow -j8` is the quick loop.
test-plain: build
	@tools/run-tests $(BUILD_DIR) plain

test-sanitize: build-sanitize
	@tools/run-tests $(SANITIZE_DIR) sanitize

# Both builds' tests, whatever the first one's outcome, each test's line as it ends; then the
# failing tests' output, and at the very end one line per build.
test: build build-sanitize
	@status=0; \
	tools/run-tests $(BUILD_DIR) plain > $(BUILD_DIR)/test-summary || status=1; \
	tools/run-tests $(SANITIZE_DIR) sanitize > $(SANITIZE_DIR)/test-summary || status=1; \
	for f in $(BUILD_DIR)/test-summary $(SANITIZE_DIR)/test-summary; do sed '$$d' $$f; done; \
	for f in $(BUILD_DIR)/test-summary $(SANITIZE_DIR)/test-summary; do tail -n 1 $$f; done; \
	exit $$status

# clang-tidy over every C and C++ source, pyflakes and shellcheck over the scripts; any
# finding fails.
lint: build deps-check
	tools/lint $(BUILD_DIR)

# What CI adds to the tests: the Clang build, GCC's Release build and the lint.
check: build-clang build-release lint

bench: TARGETS = drain startup
bench: deps-bench programs
	bench/run $(BUILD_DIR)/bin

trace: deps-trace programs
	tools/trace $(BUILD_DIR)/bin --svg $(BUILD_DIR)/trace.svg --menu-svg $(BUILD_DIR)/trace-menu.svg \
		--job-svg $(BUILD_DIR)/trace-job.svg

# The experiments of LEARN.md: `make experiment` lists them, `make experiment NAME=...` runs one;
# KEEP=1 keeps its changed copy.
experiment: deps-experiment
	@experiments/run $(NAME) $(if $(KEEP),--keep)
	$(if $(NAME),,@echo "run one: make experiment NAME=name [KEEP=1]")

# The exercises of LEARN.md: `make exercise` lists them; `make exercise NAME=... [DIR=...]` makes
# your copy of the project with one piece taken out (DIR: ~/process-exercises/NAME when not
# given); CHECK=1 builds that copy and runs the tests of that piece.
exercise: deps-experiment $(if $(CHECK),deps-test)
	@exercises/run $(NAME) $(DIR) $(if $(CHECK),--check)
	$(if $(NAME),,@echo "make one: make exercise NAME=name [DIR=folder] [CHECK=1]")

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(CLANG_DIR) $(RELEASE_DIR)
