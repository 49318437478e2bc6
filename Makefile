# make        builds all add-ons into dist/
# make demo   builds, then runs the Archicad 29 add-on in the host simulator
# make test   builds and runs every test
# make fuzz   runs each fuzz target for FUZZ_SECONDS (default 300) over its seed corpus in tests/fuzz
HOST_VERSIONS ?= 29
BUILD_ROOT    ?= build
JOBS          ?= $(shell nproc)
FUZZ_SECONDS  ?= 300

.PHONY: all deps build demo test fuzz clean
all: build

deps:
	@bash scripts/ensure-deps.sh

build: deps
	@for v in $(HOST_VERSIONS); do bash scripts/build.sh $$v $(BUILD_ROOT)/AC$$v $(JOBS) || exit 1; done

demo: build
	@bash scripts/demo.sh $(BUILD_ROOT)/AC29

test: build
	@for v in $(HOST_VERSIONS); do bash scripts/run-tests.sh $(BUILD_ROOT)/AC$$v $(JOBS) || exit 1; done

fuzz: deps
	@bash tests/native/run.sh $(BUILD_ROOT)/native-fuzz clang++
	@bash tests/fuzz/run.sh $(BUILD_ROOT)/native-fuzz $(FUZZ_SECONDS) fuzz_base64 fuzz_script_escaping fuzz_file_url fuzz_relay_texts

clean:
	rm -rf $(BUILD_ROOT) dist
