# Front door of the build. `make run` and `make test` do all the set-up on a
# fresh Debian machine: packages, configure, build, then the job or the tests.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test lint bench clean

all: build

deps:
	@tools/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# The main job: a sample catalog and a fresh profile, the tour session, and a
# readable table of what the toolkit reported.
run: build
	@rm -rf $(BUILD)/run && mkdir -p $(BUILD)/run/profile
	$(BUILD)/bin/waymark-host catalog --images 2000 --out $(BUILD)/run/catalog.sqlite
	$(BUILD)/bin/waymark-host run examples/sessions/tour.lua \
	    --profile $(BUILD)/run/profile --catalog $(BUILD)/run/catalog.sqlite \
	    --journal $(BUILD)/run/journal.jsonl
	$(BUILD)/bin/waymark-host show $(BUILD)/run/journal.jsonl

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

lint: build
	cd $(BUILD) && ctest --output-on-failure -R lint

bench: build
	$(BUILD)/bin/waymark-bench

clean:
	rm -rf $(BUILD)
