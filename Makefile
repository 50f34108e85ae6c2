# Two commands on a fresh Debian machine:
#   make run   installs what is missing, builds and starts Talvik
#   make test  installs what is missing, builds and runs every test
#   make check the developer's fast tier: installs and builds as make test
#              does, then runs the library tests and a few program smoke
#              tests (a window paged and acknowledged, a send/listen round trip)
#   make bench measures Talvik side by side with iptux, zenity and a shell
#              receiver; prints one table, writes it into docs/benchmarks.md
#   make sanitize  the library tests under ASan+UBSan, then under TSan
#   make fuzz      every fuzz target for FUZZ_SECONDS (default 60) each
#   make install   installs Talvik under PREFIX (default /usr/local; DESTDIR too)
#   make uninstall removes what the last make install put down
#   make deb       builds talvik_VERSION_ARCH.deb here, with the release in VERSION
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Warnings fail the build in `make test`, `make sanitize` and `make fuzz`
# (and so in CI), never in `make run`.
WERROR ?= OFF
BENCH_BUILD ?= build-bench
BENCH_ARGS ?=

# Sanitizer and fuzz builds, each in a directory of its own.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# clang, its sanitizer and libFuzzer runtimes and llvm-symbolizer all come
# from this one LLVM release (tools/install-deps.sh fuzz installs it).
LLVM_VERSION ?= 14
# Every test executable that needs no display, and the program itself for the
# one program test that runs under the sanitizers (label sanitized-program).
SANITIZE_TARGETS = base_tests addressing_tests link_tests alert_tests console_tests cli_tests \
  talvik
ASAN_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer
FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow -fno-sanitize-recover=all \
  -fno-omit-frame-pointer
SUPPRESSIONS = $(CURDIR)/tools/sanitizers
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(SUPPRESSIONS)/lsan.supp
TSAN_ENV = TSAN_OPTIONS=suppressions=$(SUPPRESSIONS)/tsan.supp:second_deadlock_stack=1

.PHONY: run test check bench build deps deps-test configure configure-tests clean sanitize sanitize-asan \
  sanitize-tsan fuzz fuzz-build

run:
ifeq ($(strip $(DISPLAY)),)
	$(error talvik needs a display: set DISPLAY, or run under xvfb-run (xvfb-run -a make run))
endif
	@tools/install-deps.sh run
	@$(MAKE) --no-print-directory configure
	@cmake --build $(BUILD) -j $(JOBS) --target talvik
	./$(BUILD)/talvik

# Program tests each run in a network namespace of their own, so they run
# side by side and beside a Talvik already holding port 7777.
test: deps-test
	@$(MAKE) --no-print-directory build WERROR=ON
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

check: deps-test
	@$(MAKE) --no-print-directory build WERROR=ON
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L 'library|smoke'

# Not part of `make test` or CI: it takes minutes and its figures depend on
# the machine. Exits 0 when it could measure, whether or not targets are met.
bench:
	@tools/install-deps.sh bench
	@cmake -S . -B $(BENCH_BUILD) -DTALVIK_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) \
	  --target talvik talvik_bench talvik_startup_probe talvik_floor \
	  talvik_notify_floor
	/usr/bin/python3 bench/side_by_side.py --build $(BENCH_BUILD) $(BENCH_ARGS)

deps:
	@tools/install-deps.sh run

deps-test:
	@tools/install-deps.sh test

# The program alone: tests stay off unless a test build configured them.
configure:
	@cmake -S . -B $(BUILD) -DTALVIK_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

# The program and every test.
configure-tests:
	@cmake -S . -B $(BUILD) -DTALVIK_BUILD_TESTS=ON -DTALVIK_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

build: configure-tests
	@cmake --build $(BUILD) -j $(JOBS)

# The library tests under AddressSanitizer with UndefinedBehaviorSanitizer,
# then under ThreadSanitizer. Any report fails the run.
sanitize: deps-test
	@$(MAKE) --no-print-directory sanitize-asan
	@$(MAKE) --no-print-directory sanitize-tsan

sanitize-asan:
	@cmake -S . -B $(ASAN_BUILD) -DTALVIK_BUILD_TESTS=ON -DTALVIK_WERROR=ON -DCMAKE_CXX_FLAGS="$(ASAN_FLAGS)" >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target $(SANITIZE_TARGETS)
	cd $(ASAN_BUILD) && $(ASAN_ENV) ctest -L "library|sanitized-program" --output-on-failure -j $(JOBS)

sanitize-tsan:
	@cmake -S . -B $(TSAN_BUILD) -DTALVIK_BUILD_TESTS=ON -DTALVIK_WERROR=ON -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(SANITIZE_TARGETS)
	cd $(TSAN_BUILD) && $(TSAN_ENV) ctest -L "library|sanitized-program" --output-on-failure -j $(JOBS)

# Every libFuzzer target for FUZZ_SECONDS, built with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer.
fuzz:
	@LLVM_VERSION=$(LLVM_VERSION) tools/install-deps.sh fuzz
	@$(MAKE) --no-print-directory fuzz-build
	PATH=/usr/lib/llvm-$(LLVM_VERSION)/bin:$$PATH fuzz/run_fuzzers.sh $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

fuzz-build:
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-$(LLVM_VERSION) \
	  -DTALVIK_BUILD_FUZZ=ON -DTALVIK_BUILD_TESTS=OFF -DTALVIK_WERROR=ON \
	  -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(DEB_BUILD)

# Installing. PREFIX, when given, overrides the configured CMAKE_INSTALL_PREFIX
# (/usr/local unless CMAKE_FLAGS says otherwise); DESTDIR stages the install.
PREFIX ?=
DESTDIR ?=
DEB_BUILD ?= build-deb
# Debian versions start with a digit: the package carries the release number,
# never the DEV of a plain build.
DEB_VERSION ?= $(shell cat VERSION)

.PHONY: install uninstall deb

install: deps
	@$(MAKE) --no-print-directory configure
	@cmake --build $(BUILD) -j $(JOBS) --target talvik talvik_data
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) $(if $(PREFIX),--prefix "$(PREFIX)")

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(BUILD)/install_manifest.txt -P cmake/uninstall.cmake

deb:
	@tools/install-deps.sh deb
	JOBS=$(JOBS) tools/build-deb.sh $(DEB_BUILD) $(DEB_VERSION) .
