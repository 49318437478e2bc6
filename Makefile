# make        builds all add-ons into dist/
# make demo   builds, then runs the Archicad 29 add-on (VERSION=25 ... 29: that version's) in the host simulator
# make test   builds and runs every test: in the Archicad 29 tree, the scenarios against every version's build
HOST_VERSIONS ?= 25 26 27 28 29
VERSION       ?= 29
BUILD_ROOT    ?= build
JOBS          ?= $(shell nproc)

.PHONY: all deps build demo test clean
all: build

deps:
	@bash scripts/ensure-deps.sh

# The trees build side by side: each alone leaves cores idle while it links.
build: deps
	@pids=; for v in $(HOST_VERSIONS); do \
	    bash scripts/build.sh $$v $(BUILD_ROOT)/AC$$v $(JOBS) "$(HOST_VERSIONS)" & pids="$$pids $$!"; done; \
	status=0; for p in $$pids; do wait $$p || status=1; done; exit $$status

demo: build
	@bash scripts/demo.sh $(BUILD_ROOT)/AC$(VERSION) $(VERSION)

test: build
	@bash scripts/run-tests.sh $(BUILD_ROOT)/AC29 $(JOBS)

clean:
	rm -rf $(BUILD_ROOT) dist
