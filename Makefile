# Front door of the build. `make run` and `make test` do all the set-up on a
# fresh Debian machine: packages, configure, build, then the job or the tests.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all help deps configure build run dictionary help-doc session-examples review-readme test lint \
        bench bench-instructions bench-readme ci-readme test-sanitize test-oom fuzz-build fuzz fuzz-readme memcheck \
        day day-readme windows test-windows differential dist test-reproducible release-readme clean

all: build ## the same as build

# Every target with its line: the text after "## " on the line that names
# it, the one place a target is described (a test holds the docs' list of
# targets to these lines).
help: ## list every target with what it does
	@sed -n 's/^\([a-z][a-z-]*\):.*## \(.*\)/\1\t\2/p' $(firstword $(MAKEFILE_LIST)) | \
	    awk -F '\t' '{ printf "  %-20s %s\n", $$1, $$2 }'

deps: ## install the Debian packages the build and the tests need (tools/install-deps)
	@tools/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja ## configure the build directory (BUILD, default build/) with Ninja, RelWithDebInfo

build: deps configure ## build everything into build/bin
	cmake --build $(BUILD) -j $(JOBS)

# The main job: a sample catalog and a fresh profile, the tour session, the
# summary of what the toolkit reported, and last the session's report to
# look at (everything in $(BUILD)/run; `waymark-host show` prints every record).
run: build ## the main job: a sample catalog, the tour session, its summary and its report in build/run
	@rm -rf $(BUILD)/run && mkdir -p $(BUILD)/run/profile
	$(BUILD)/bin/waymark-host catalog --images 2000 --out $(BUILD)/run/catalog.sqlite
	$(BUILD)/bin/waymark-host run examples/sessions/tour.lua \
	    --profile $(BUILD)/run/profile --catalog $(BUILD)/run/catalog.sqlite \
	    --journal $(BUILD)/run/journal.jsonl
	$(BUILD)/bin/waymark-host summary $(BUILD)/run/journal.jsonl
	$(BUILD)/bin/waymark-host report $(BUILD)/run/journal.jsonl --out $(BUILD)/run/report.html
	@echo "The tour's report: $(abspath $(BUILD)/run/report.html)"

# docs/data-dictionary.md, made from the tour's journal; a test keeps it fresh.
dictionary: build ## write docs/data-dictionary.md from the tour's journal
	cmake -DHOST=$(BUILD)/bin/waymark-host -DSOURCE=$(CURDIR) -DWORK=$(BUILD)/dictionary -P cmake/data_dictionary.cmake

# The command line's help in docs/command-line.md, as the host prints it.
help-doc: build ## write the help of every command into docs/command-line.md
	cmake -DHOST=$(abspath $(BUILD))/bin/waymark-host -DDOC=docs/command-line.md -P cmake/help_section.cmake

# The sessions the documents show, each with what it prints: the README's
# first session and docs/sessions.md's calls; a test fails when a copy is stale.
session-examples: build ## write the sessions the README and docs/sessions.md show, with what they print
	cmake -DHOST=$(abspath $(BUILD))/bin/waymark-host -DSOURCE=$(CURDIR) -DSESSION=examples/sessions/first.lua \
	    -DDOC=README.md -DNAME=first-session -DWORK=$(abspath $(BUILD))/first-session -P cmake/session_example.cmake
	cmake -DHOST=$(abspath $(BUILD))/bin/waymark-host -DSOURCE=$(CURDIR) -DSESSION=examples/sessions/calls.lua \
	    -DDOC=docs/sessions.md -DNAME=session-calls -DWORK=$(abspath $(BUILD))/session-calls -P cmake/session_example.cmake

# The example of `review` in docs/command-line.md, from a patched toolkit of the tests; a
# test keeps it fresh.
review-readme: build ## write the example of review in docs/command-line.md: a toolkit with a label added, against this one
	cmake -DHOST=$(BUILD)/bin/waymark-host -DVARIANTS=$(BUILD)/review-variants -DREADME=docs/command-line.md \
	    -DWORK=$(BUILD)/review-readme -P cmake/review_readme.cmake

test: build ## run every test with ctest
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

lint: build ## run only the lint tests (luacheck)
	cd $(BUILD) && ctest --output-on-failure -R lint

# The benchmarks and their tables; the sample catalogs they need are
# written into $(BUILD)/bench-data on first use and kept there. Every figure
# also goes to $(BUILD)/bench/figures.tsv, for tools/bench-compare. DuckDB,
# beside the journal readers, comes from npm by the tests' own install step
# (the target journal_query_packages, tests/CMakeLists.txt).
bench: build ## run the benchmarks; figures also in build/bench/figures.tsv
	cmake --build $(BUILD) --target journal_query_packages
	@mkdir -p $(BUILD)/bench
	$(BUILD)/bin/waymark-bench --tsv $(BUILD)/bench/figures.tsv

# The notification paths in wall time and in instructions per notification,
# counted by callgrind: the figure to compare where wall time wanders on a
# shared machine.
bench-instructions: build ## the notification benchmarks in instructions, counted by callgrind
	@mkdir -p $(BUILD)/bench
	$(BUILD)/bin/waymark-bench --instructions --benchmark_filter=notify/ --tsv $(BUILD)/bench/instructions.tsv

# Every benchmark, instructions included, written into the benchmark
# section of docs/benchmarks.md, with .ci/run's time by step from the file it writes
# (CI_TIMES: that of the last .ci/run in this tree unless another is named).
CI_TIMES ?= $(CURDIR)/$(BUILD)/ci/steps.tsv
bench-readme: build ## run every benchmark and write the benchmark section of the docs
	cmake --build $(BUILD) --target journal_query_packages
	@mkdir -p $(BUILD)/bench
	cmake -DBENCH=$(BUILD)/bin/waymark-bench -DREADME=$(CURDIR)/docs/benchmarks.md -DFIGURES=$(BUILD)/bench/figures.tsv \
	    -DCI_TIMES=$(CI_TIMES) \
	    -P cmake/bench_readme.cmake

# Only .ci/run's time by step (and the query shown beside it) written into
# the benchmark section, the benchmarks' figures kept.
ci-readme: ## write .ci/run's time by step into the benchmark section of the docs
	cmake -DBENCH=$(BUILD)/bin/waymark-bench -DREADME=$(CURDIR)/docs/benchmarks.md -DCI_TIMES=$(CI_TIMES) -DCI_ONLY=ON \
	    -P cmake/bench_readme.cmake

# The whole suite again in a build of its own with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the test it came from. No
# LD_LIBRARY_PATH: it would reach past a test stage into the build's bin/
# (the build gives the host a run path that works under the sanitizer).
SANITIZE_BUILD ?= build-asan
test-sanitize: deps ## the whole suite in build-asan/ with AddressSanitizer and UBSan
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAYMARK_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && \
	    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS)

# The allocation-failure sweep (tests/oom/oom_sweep.cpp): the tour again and
# again, on a fresh profile, on a used one and on a temporary one, then show,
# summary, dictionary and report on its journal, each run with one
# allocation failing: OOM_RUNS of them spread from the first allocation to
# the last, and each of the first OOM_FIRST. Every run must end in success
# or one clean failure, no sanitizer report, its preferences whole, its
# journal's lines whole, nothing left behind. Runs that broke a rule stay in
# $(BUILD)/oom with the command that repeats them. After
# `make test-sanitize`, `make test-oom BUILD=$(SANITIZE_BUILD)` sweeps the
# sanitizer build (CI does).
OOM_RUNS ?= 1000
OOM_FIRST ?= 200
test-oom: deps configure ## the allocation-failure sweep over the tour and the journal commands
	cmake --build $(BUILD) -j $(JOBS) --target oom_sweep
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    $(BUILD)/bin/oom_sweep --host $(BUILD)/bin/waymark-host --preload $(BUILD)/bin/libfail-allocation.so \
	    --session examples/sessions/tour.lua --work $(BUILD)/oom --runs $(OOM_RUNS) --first $(OOM_FIRST) --jobs $(JOBS)

# The fuzz targets of tests/fuzz/ under libFuzzer, in a clang build of their
# own with AddressSanitizer and UndefinedBehaviorSanitizer: each runs for
# FUZZ_SECONDS and keeps what it finds (tests/fuzz/run says where); the table
# it prints holds the figures of the run. `make fuzz FUZZ_TARGETS=NAME` runs one.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_ENVIRONMENT = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fuzz-build: ## build the fuzz targets with clang and libFuzzer in build-fuzz/
	@tools/install-deps fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DWAYMARK_SANITIZE=ON -DWAYMARK_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target waymark_fuzz_targets

fuzz: fuzz-build ## run every fuzz target for FUZZ_SECONDS (FUZZ_TARGETS=NAME for one)
	$(FUZZ_ENVIRONMENT) tests/fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The fuzzing figures of docs/testing.md: every target run for FUZZ_SECONDS, the line
# naming the run and the table it prints written into its fuzzing
# section (left as it was when a target crashed).
fuzz-readme: fuzz-build ## run every fuzz target and write the fuzzing section of the docs
	{ printf 'Fuzzing run of %s, %s, %s s per target:\n\n' "$$(date -u '+%Y-%m-%d %H:%M UTC')" \
	      "$$(clang --version | head -n 1)" $(FUZZ_SECONDS) && \
	  $(FUZZ_ENVIRONMENT) tests/fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS); } >$(FUZZ_BUILD)/fuzz-figures.md
	cmake -DFIGURES=$(FUZZ_BUILD)/fuzz-figures.md -DREADME=$(CURDIR)/docs/testing.md -P cmake/fuzz_readme.cmake

# The tour session on a small catalog under valgrind's memcheck, then the
# journal readers on its journal and on every journal fixture
# (tools/memcheck-readers): any error, or anything definitely lost, fails.
# tools/valgrind.supp holds the few suppressions for system libraries, each
# explained.
MEMCHECK = valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
	    --errors-for-leak-kinds=definite --track-origins=yes --trace-children=no \
	    --suppressions=tools/valgrind.supp
memcheck: build ## the tour and the journal readers under valgrind memcheck
	@rm -rf $(BUILD)/memcheck && mkdir -p $(BUILD)/memcheck/profile
	$(BUILD)/bin/waymark-host catalog --images 200 --out $(BUILD)/memcheck/catalog.sqlite
	$(MEMCHECK) $(BUILD)/bin/waymark-host run examples/sessions/tour.lua \
	    --profile $(BUILD)/memcheck/profile --catalog $(BUILD)/memcheck/catalog.sqlite \
	    --journal $(BUILD)/memcheck/journal.jsonl
	MEMCHECK="$(MEMCHECK)" tools/memcheck-readers $(BUILD)/bin/waymark-host $(BUILD)/memcheck/readers $(JOBS) $(BUILD)/memcheck/journal.jsonl \
	    tests/fixtures/journals/*.jsonl tests/fixtures/journals/offending/*.jsonl

# A simulated day: 288 memory pulses and a million notifications across the
# trackers, with the Lua heap and the resident size at start and end.
day: build ## the simulated day: 288 memory pulses and a million notifications
	@rm -rf $(BUILD)/day && mkdir -p $(BUILD)/day/profile
	$(BUILD)/bin/waymark-host run examples/sessions/day.lua \
	    --profile $(BUILD)/day/profile --journal $(BUILD)/day/journal.jsonl

# The day again, what it printed written into docs/long-sessions.md's section on long
# sessions with the machine, the build, the real time and the journal's size.
day-readme: build ## run the simulated day and write the long-session section of the docs
	@rm -rf $(BUILD)/day && mkdir -p $(BUILD)/day/profile
	@start=$$(date +%s) && \
	$(BUILD)/bin/waymark-host run examples/sessions/day.lua --profile $(BUILD)/day/profile \
	    --journal $(BUILD)/day/journal.jsonl > $(BUILD)/day/printed.txt && \
	seconds=$$(( $$(date +%s) - start )) && \
	{ printf '`make day` on %s, %s build, %s: %s s of real time, a journal of %s MB.\n\n```\n' \
	    "$$($(BUILD)/bin/waymark-bench --machine)" \
	    "$$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' $(BUILD)/CMakeCache.txt)" "$$(date -u '+%Y-%m-%d %H:%M UTC')" \
	    "$$seconds" "$$(( $$(stat -c %s $(BUILD)/day/journal.jsonl) / 1000000 ))" && \
	  cat $(BUILD)/day/printed.txt && printf '```\n'; } > $(BUILD)/day/figures.md
	cmake -DFIGURES=$(BUILD)/day/figures.md -DREADME=$(CURDIR)/docs/long-sessions.md -P cmake/day_readme.cmake

# The product's own target: Waymark.dll for 64-bit Windows, cross-built with
# MinGW-w64 together with the stand-ins and a Windows replacement host
# (QxKernel.dll with Lua 5.1 from Debian's source, bedplate.dll). Its tests
# run under Wine and compare the tour's journal with the one from $(BUILD).
WINDOWS_BUILD ?= build-windows
windows: ## cross-build Waymark.dll and a Windows host with MinGW-w64 in build-windows/
	@tools/install-deps windows $(CURDIR)/$(WINDOWS_BUILD)/sources
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	    -DWAYMARK_LINUX_HOST=$(CURDIR)/$(BUILD)/bin/waymark-host
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The sessions made from seeds SEED .. SEED+COUNT-1 by
# tools/differential-session.lua, run by $(BUILD) and by the Windows build
# under Wine (in a Wine prefix of their own): their journals must be equal
# but for the machine's own fields. CI runs a fixed set of seeds (the
# windows.differential_journals test); this runs any others.
SEED ?= 1000
COUNT ?= 10
differential: build windows ## the generated sessions of seeds SEED .. SEED+COUNT-1 on both builds, journals compared
	WINEPREFIX=$(CURDIR)/$(WINDOWS_BUILD)/differential-prefix WINEDEBUG=-all \
	cmake -DLINUX_HOST=$(CURDIR)/$(BUILD)/bin/waymark-host \
	    -DWINDOWS_HOST=$(CURDIR)/$(WINDOWS_BUILD)/bin/waymark-host.exe \
	    -DWINE="$$(sed -n 's/^WAYMARK_WINE64:FILEPATH=//p' $(WINDOWS_BUILD)/CMakeCache.txt)" \
	    -DSESSION=$(CURDIR)/tools/differential-session.lua -DWORK=$(CURDIR)/$(WINDOWS_BUILD)/differential \
	    -DSEED=$(SEED) -DCOUNT=$(COUNT) -P tests/windows/compare_differential_journals.cmake

# The Wine tests load bin/Waymark.dll, the very file that `make dist` packs;
# once they all pass, its digest (and its debug file's) is recorded in
# tested.sha256, and `make dist` packs nothing else. They run JOBS at a time,
# each in a Wine prefix of its own, booted before ctest starts and stopped
# when it ends (tests/windows/wine/prefixes.in).
test-windows: build windows ## the Windows build's tests under Wine
	@rm -f $(WINDOWS_BUILD)/tested.sha256
	$(WINDOWS_BUILD)/wine/prefixes start $(JOBS)
	cd $(WINDOWS_BUILD) && { ctest --output-on-failure -j $(JOBS) --resource-spec-file wine/resources.json; \
	    status=$$?; wine/prefixes stop; exit $$status; }
	cd $(WINDOWS_BUILD) && sha256sum bin/Waymark.dll bin/Waymark.dll.debug > tested.sha256

# The release in $(WINDOWS_BUILD)/dist/: waymark-VERSION-windows-x64/ and its
# zip archive. The Wine tests run first unless these very bytes passed them.
# With PREVIOUS (the Waymark.dll of the release before), the release holds
# data-review.md, what this one sends that that one did not.
dist: build windows ## the Windows release and its zip archive in build-windows/dist/; PREVIOUS=a release's Waymark.dll adds its review sheet
	@(cd $(WINDOWS_BUILD) && sha256sum --status -c tested.sha256 2>/dev/null) || $(MAKE) --no-print-directory test-windows
	WAYMARK_PREVIOUS="$(if $(PREVIOUS),$(abspath $(PREVIOUS)))" cmake --build $(WINDOWS_BUILD) --target dist

# Two clean builds of the commit (HEAD) in two temporary directories, one
# after the other: the release and the POSIX Waymark.dll must be byte for
# byte the same. Needs only the Windows build's unpacked sources.
test-reproducible: deps ## two clean builds of HEAD must give the same bytes
	@tools/install-deps windows $(CURDIR)/$(WINDOWS_BUILD)/sources
	JOBS=$(JOBS) tools/test-reproducible $(CURDIR)/$(WINDOWS_BUILD)/sources

# The release transcripts of docs/windows-and-release.md (cmake/release_readme.cmake): what the
# symbolising tests ran and printed against this Windows build, and the
# reproducibility test's digests with the machine and the time it took.
# The document is left as it was when any of them fails.
release-readme: build windows ## write the release transcripts of the docs against the Windows build
	@mkdir -p $(WINDOWS_BUILD)/readme && rm -f $(WINDOWS_BUILD)/readme/*.md
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -R '^windows\.(crash|script)_line$$'
	{ printf '`make test-reproducible JOBS=%s` on %s, %s:\n\n```\n' '$(JOBS)' \
	      "$$($(BUILD)/bin/waymark-bench --machine)" "$$(date -u +%F)" && \
	  JOBS=$(JOBS) tools/test-reproducible $(CURDIR)/$(WINDOWS_BUILD)/sources && printf '```\n'; } \
	    >$(WINDOWS_BUILD)/readme/reproducible.md.new
	mv $(WINDOWS_BUILD)/readme/reproducible.md.new $(WINDOWS_BUILD)/readme/reproducible.md
	cmake -DTRANSCRIPTS=$(WINDOWS_BUILD)/readme -DREADME=$(CURDIR)/docs/windows-and-release.md -P cmake/release_readme.cmake

clean: ## remove build/
	rm -rf $(BUILD)
