# make        builds all add-ons into dist/
# make demo   builds, then runs the Archicad 29 add-on in the host simulator
# make test   builds and runs every test
# make bench  builds, then runs every benchmark and prints one table (also build/AC29/bench.json)
HOST_VERSIONS ?= 29
BUILD_ROOT    ?= build
JOBS          ?= $(shell nproc)

.PHONY: all deps build demo test bench clean
all: build

deps:
	@bash scripts/ensure-deps.sh

build: deps
	@for v in $(HOST_VERSIONS); do bash scripts/build.sh $$v $(BUILD_ROOT)/AC$$v $(JOBS) || exit 1; done

demo: build
	@bash scripts/demo.sh $(BUILD_ROOT)/AC29

test: build
	@for v in $(HOST_VERSIONS); do bash scripts/run-tests.sh $(BUILD_ROOT)/AC$$v $(JOBS) || exit 1; done

bench: build
	@bash scripts/ensure-deps.sh bench
	@bash bench/run.sh $(BUILD_ROOT)/AC29

clean:
	rm -rf $(BUILD_ROOT) dist
