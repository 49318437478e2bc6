# make        builds all add-ons into dist/
# make demo   builds, then runs the Archicad 29 add-on (VERSION=25 ... 29: that version's) in the host simulator
# make test   builds and runs every test: in the Archicad 29 tree, the scenarios against every version's build
# make package builds, then writes dist/QuorRender-<version>-ACnn.zip for each build and dist/SHA256SUMS
# make bench  builds, then runs every benchmark and prints one table (also build/AC29/bench.json)
# make fuzz   runs each fuzz target for FUZZ_SECONDS (default 300) over its seed corpus in tests/fuzz
VERSION       ?= 29
BUILD_ROOT    ?= build
JOBS          ?= $(shell nproc)
FUZZ_SECONDS  ?= 300

.PHONY: all deps build demo test package bench fuzz clean
all: build

deps:
	@bash scripts/ensure-deps.sh

build: deps
	@bash scripts/build.sh $(BUILD_ROOT) $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD_ROOT)/AC$(VERSION) $(VERSION)

test: build
	@bash scripts/run-tests.sh $(BUILD_ROOT)/AC29 $(JOBS)

package: build
	@python3 scripts/package.py dist

bench: build
	@bash scripts/ensure-deps.sh bench
	@bash bench/run.sh $(BUILD_ROOT)/AC29

fuzz: deps
	@bash tests/native/run.sh $(BUILD_ROOT)/native-fuzz clang++
	@bash tests/fuzz/run.sh $(BUILD_ROOT)/native-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_ROOT) dist
