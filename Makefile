# make test  - install what is missing, build (with sanitizers) and run every test
# make bench - build the benchmarks in release mode and run them
# make bench-sql - only the SQL benchmark (query component against SQLite)
# make fuzz  - build the libFuzzer targets with clang (run them with fuzz/run.sh)
# make run   - build the program alone (no tests), then start it on its own run folder (sample school)
# make usertest - build the program, then the user-test walks on virtual X servers (screenshots in build/usertest)

BUILD_DIR ?= build
BENCH_DIR ?= build-bench
FUZZ_DIR ?= build-fuzz
JOBS ?= $(shell nproc)
# Test processes at once: one more than the cores. The two user walks start
# first and mostly wait for the program they drive (about a third of a core
# each); with one process per core they would hold two cores' slots while
# using less than one, and on a two-core machine nothing else would run.
TEST_JOBS ?= $(shell expr $(JOBS) + 1)

.PHONY: all deps configure build program test run usertest bench bench-sql bench-build fuzz clean

all: build

deps:
	@sh scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The program and what a run of it needs, without the tests.
program: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kladdix kladdix-run-setup kladdix-admin

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

run: program
	sh scripts/run-kladdix.sh $(BUILD_DIR)

usertest: program
	python3 scripts/usertest/walk.py --build $(BUILD_DIR)
	python3 scripts/usertest/walk_print.py --build $(BUILD_DIR)
	python3 scripts/usertest/walk_chooser.py --build $(BUILD_DIR)

bench-build: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)

bench: bench-build
	KX_BENCH_CACHE=2mb $(BENCH_DIR)/bench/kx_bench
	KX_BENCH_CACHE=engine $(BENCH_DIR)/bench/kx_bench
	KX_BENCH_CACHE=2mb $(BENCH_DIR)/bench/kx_sql_bench
	$(BENCH_DIR)/bench/kx_lock_bench
	$(BENCH_DIR)/bench/kx_report_bench
	QT_QPA_PLATFORM=offscreen $(BENCH_DIR)/bench/kx_letter_bench
	QT_QPA_PLATFORM=offscreen $(BENCH_DIR)/bench/kx_import_bench

bench-sql: bench-build
	KX_BENCH_CACHE=2mb $(BENCH_DIR)/bench/kx_sql_bench

fuzz: deps
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang and libFuzzer: apt-get install clang libclang-rt-dev"; exit 1; }
	cmake -S fuzz -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_DIR) -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) $(FUZZ_DIR)
