# The commands a user types; the build itself is CMake with Ninja in build/.
BUILD ?= build

.PHONY: all deps build test clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc)

clean:
	rm -rf $(BUILD)
