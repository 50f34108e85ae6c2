# Two commands on a fresh Debian machine:
#   make run   installs what is missing, builds and starts Talvik
#   make test  installs what is missing, builds and runs every test
#   make bench measures Talvik side by side with iptux, zenity and a shell
#              receiver; prints one table, writes it into docs/benchmarks.md
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
BENCH_BUILD ?= build-bench
BENCH_ARGS ?=

.PHONY: run test bench build deps deps-test configure clean

run:
ifeq ($(strip $(DISPLAY)),)
	$(error talvik needs a display: set DISPLAY, or run under xvfb-run (xvfb-run -a make run))
endif
	@tools/install-deps.sh run
	@$(MAKE) --no-print-directory configure
	@cmake --build $(BUILD) -j $(JOBS) --target talvik
	./$(BUILD)/talvik

test: deps-test
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Not part of `make test` or CI: it takes minutes and its figures depend on
# the machine. Exits 0 when it could measure, whether or not targets are met.
bench:
	@tools/install-deps.sh bench
	@cmake -S . -B $(BENCH_BUILD) -DTALVIK_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) \
	  --target talvik talvik_bench talvik_startup_probe talvik_gl_floor
	/usr/bin/python3 bench/side_by_side.py --build $(BENCH_BUILD) $(BENCH_ARGS)

deps:
	@tools/install-deps.sh run

deps-test:
	@tools/install-deps.sh test

configure:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD)
