# The commands a user types; the build itself is CMake with Ninja in build/.
BUILD ?= build

.PHONY: all deps build test conformance clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc)

# The whole copy of the 8086 single-step suite beside the repository, when it is there.
CONFORMANCE_DATA ?= ../shared/conformance/8086
conformance: build
	@if [ -d $(CONFORMANCE_DATA) ]; then \
	  $(BUILD)/tests/conformance/tty86-conformance $(CONFORMANCE_DATA); \
	else \
	  echo "conformance: no $(CONFORMANCE_DATA), nothing to run"; \
	fi

clean:
	rm -rf $(BUILD)
