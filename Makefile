# The two commands a person needs: `make run` and `make test`.
BUILD ?= build
BENCH_BUILD ?= build-bench
JOBS ?= $(shell nproc)

.PHONY: run test build program deps bench format clean

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Only what the window needs: the tests are left to `make test`.
program: deps $(BUILD)/build.ninja
	@echo "Building the program (the tests are built by make test)..."
	cmake --build $(BUILD) -j $(JOBS) --target parimonde

run: program
	@if [ -x $(BUILD)/apps/desktop/parimonde ]; then exec $(BUILD)/apps/desktop/parimonde; \
	else echo "no program is built yet"; fi

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARIMONDE_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/bench_*; do [ -x "$$b" ] && { echo "== $$b"; "$$b"; }; done; true

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
