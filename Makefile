# The commands a user types; the build itself is CMake with Ninja in build/.
BUILD ?= build

.PHONY: all deps build test conformance run install clean bench pictures

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DTTY86_BENCH=ON

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc)

# The demo disk boots from a copy in the build folder (only the emulator and the demo are built
# for it; `make test` builds the tests and benchmarks), kept between runs so that its note
# stays; each run first writes the freshly built code sectors over the copy's.
DEMO_DISK = $(BUILD)/demo-disk.img
run: $(BUILD)/build.ninja
	@cmake --build $(BUILD) --target tty86 demo_image
	@test -e $(DEMO_DISK) || cp $(BUILD)/guests/demo/demo.img $(DEMO_DISK)
	@dd if=$(BUILD)/guests/demo/system.bin of=$(DEMO_DISK) conv=notrunc status=none
	@$(BUILD)/tty86 $(DEMO_DISK)

# The README's pictures of the screen, made again the same from scripted keys under the virtual
# clock: the demo disk's session (on a copy of the disk) and the Mandelbrot guest in mode 13h,
# which Esc ends without leaving the mode.
PICTURE_DISK = $(BUILD)/pictures-demo.img
pictures: build
	cp $(BUILD)/guests/demo/demo.img $(PICTURE_DISK)
	printf 'help\rmem\rdisk\rdate\rexit\r' | $(BUILD)/tty86-debug --virtual-clock \
	  --epoch 1700000000 --screen-dump docs/demo-session.png $(PICTURE_DISK) >/dev/null
	printf '\033' | $(BUILD)/tty86-debug --virtual-clock \
	  --screen-dump docs/mandelbrot.png $(BUILD)/guests/mandelbrot.img >/dev/null
	rm -f $(PICTURE_DISK)

# The binaries, stripped of their symbols and debug information, and their man pages, under
# PREFIX (bin/tty86, share/man/man1/tty86.1, and tty86-debug's); DESTDIR=DIR stages them
# under DIR first, as packagers do.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The whole copies of the 8086 single-step suite and of the 80186 set beside the repository,
# each one that is there; the runner tells the two apart by their metadata.json.
CONFORMANCE_DATA ?= ../shared/conformance/8086
CONFORMANCE_80186_DATA ?= ../shared/conformance/80186
conformance: build
	@for d in $(CONFORMANCE_DATA) $(CONFORMANCE_80186_DATA); do \
	  if [ -d $$d ]; then \
	    $(BUILD)/tests/conformance/tty86-conformance $$d || exit 1; \
	  else \
	    echo "conformance: no $$d, nothing to run"; \
	  fi; \
	done

# The benchmark suite, in a release build of its own: -O3 (CMake's Release) with link-time
# optimisation (the native services that translated code calls are then inlined across files),
# no -march=native unless asked for with BENCH_CXXFLAGS=-march=native; BENCH_ARGS go to
# bench/run.py.
BENCH_BUILD ?= build-release
BENCH_CXXFLAGS ?=
BENCH_ARGS ?=

bench: | deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTTY86_BENCH=ON \
	  -DBUILD_TESTING=OFF -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON \
	  -DCMAKE_CXX_FLAGS="$(BENCH_CXXFLAGS)"
	cmake --build $(BENCH_BUILD)
	python3 bench/run.py --build $(BENCH_BUILD) $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)

# The whole test suite again, and the whole conformance suite when it is there, built by
# clang++ with AddressSanitizer and UndefinedBehaviorSanitizer in $(ASAN_BUILD). A report
# ends the process with status 86, which no test accepts, so any report fails the run.
ASAN_BUILD ?= build-asan
SANITIZER_ENV = ASAN_OPTIONS=exitcode=86:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=86

.PHONY: asan

$(ASAN_BUILD)/build.ninja: | deps
	CXX=clang++ cmake -S . -B $(ASAN_BUILD) -G Ninja -DTTY86_SANITIZE=ON

asan: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$$(nproc)
	@for d in $(CONFORMANCE_DATA) $(CONFORMANCE_80186_DATA); do \
	  if [ -d $$d ]; then \
	    $(SANITIZER_ENV) $(ASAN_BUILD)/tests/conformance/tty86-conformance $$d || exit 1; \
	  fi; \
	done

# Both fuzz harnesses side by side for FUZZ_SECONDS each, built by clang++ with libFuzzer and
# the sanitizers in $(FUZZ_BUILD); each run starts from the seeds (KEEP_CORPUS=1 goes on from
# the corpus the last run left).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# The seeds: the guest programs of the test build, the benchmark workloads and the soak guest.
FUZZ_IMAGES = $$(find $(BUILD) $(FUZZ_BUILD)/images -name '*.img' -size -2000k 2>/dev/null)

.PHONY: fuzz

$(FUZZ_BUILD)/build.ninja: | deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTTY86_FUZZ=ON -DBUILD_TESTING=OFF

fuzz: build $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) --target boot-fuzzer instruction-fuzzer
	mkdir -p $(FUZZ_BUILD)/images
	for w in bench/workloads/*.asm tests/soak/soak.asm; do \
	  nasm -f bin -I $$(dirname $$w)/ -o $(FUZZ_BUILD)/images/$$(basename $$w .asm).img $$w || exit 1; \
	done
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_IMAGES)

# By hand, not in CI: about 10^10 guest instructions with timer ticks, a guest INT 1Ch handler,
# keys on a pipe and a disk write per chunk, checked against a model; SOAK_INSTRUCTIONS scales it.
SOAK_INSTRUCTIONS ?= 1e10

.PHONY: soak

soak: build
	nasm -f bin tests/soak/soak.asm -o $(BUILD)/soak.img
	tests/soak/run_soak.py $(BUILD)/tty86 $(BUILD)/soak.img $(SOAK_INSTRUCTIONS)
