# The commands a user types; the build itself is CMake with Ninja in build/.
BUILD ?= build

.PHONY: all deps build test conformance run install clean bench

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DTTY86_BENCH=ON

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc)

# The demo disk boots from a copy in the build folder, kept between runs so that its note
# stays; each run first writes the freshly built code sectors over the copy's.
DEMO_DISK = $(BUILD)/demo-disk.img
run: build
	@test -e $(DEMO_DISK) || cp $(BUILD)/guests/demo/demo.img $(DEMO_DISK)
	@dd if=$(BUILD)/guests/demo/system.bin of=$(DEMO_DISK) conv=notrunc status=none
	@$(BUILD)/tty86 $(DEMO_DISK)

# The binary and its man page, under PREFIX (bin/tty86, share/man/man1/tty86.1).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The whole copy of the 8086 single-step suite beside the repository, when it is there.
CONFORMANCE_DATA ?= ../shared/conformance/8086
conformance: build
	@if [ -d $(CONFORMANCE_DATA) ]; then \
	  $(BUILD)/tests/conformance/tty86-conformance $(CONFORMANCE_DATA); \
	else \
	  echo "conformance: no $(CONFORMANCE_DATA), nothing to run"; \
	fi

# The benchmark suite, in a release build of its own: -O3 (CMake's Release), no -march=native
# unless asked for with BENCH_CXXFLAGS=-march=native; BENCH_ARGS go to bench/run.py.
BENCH_BUILD ?= build-release
BENCH_CXXFLAGS ?=
BENCH_ARGS ?=

bench: | deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTTY86_BENCH=ON \
	  -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS="$(BENCH_CXXFLAGS)"
	cmake --build $(BENCH_BUILD)
	python3 bench/run.py --build $(BENCH_BUILD) $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
