# The two set-up commands of the README, plus `make build`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test native-test clean

deps:
	bash scripts/install-deps.sh

# The build runs the page's npm build before embedding it, so the page's packages come first.
build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/app/quorvale-launcher

test: build
	bash scripts/run-tests.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
