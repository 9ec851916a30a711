# The two set-up commands of the README, plus `make build`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench fuzz clean

deps:
	bash scripts/install-deps.sh

# The build runs the page's npm build before embedding it, so the page's packages come first.
build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/app/quorvale-launcher

test: build
	QV_JOBS=$(JOBS) bash scripts/run-tests.sh $(BUILD_DIR)

# Every benchmark against its reference tool; each prints its figures and ratios.
bench: build
	bash scripts/run-benches.sh $(BUILD_DIR)

# Builds the fuzz targets with clang and fuzzes each for FUZZ_SECONDS, one per core.
FUZZ_SECONDS ?= 60
fuzz: deps
	bash scripts/fuzz.sh build
	bash scripts/fuzz.sh run $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) build-fuzz build-asan build-tsan
