# Two commands on a fresh Debian machine:
#   make run   installs what is missing, builds and starts Talvik
#   make test  installs what is missing, builds and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build deps deps-test configure clean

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
