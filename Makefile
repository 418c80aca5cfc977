# The two commands of the README, the sanitizer run and the optimised (-O3) run.
BUILD ?= build
ASAN_BUILD ?= build-asan
RELEASE_BUILD ?= build-release
JOBS ?= $(shell nproc)

.PHONY: setup build run test bench check-asan check-release check-format clean

setup:
	./scripts/setup

build: setup
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/demo $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every row runs (-k 0) even when one misses its target; the bench fails at the end then.
bench: build
	cmake --build $(BUILD) --target bench -- -k 0

check-asan: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DTARNEL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	# NO_AT_BRIDGE: GTK's accessibility bridge keeps its bus connection until exit.
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 NO_AT_BRIDGE=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  ctest --output-on-failure -j $(JOBS)

check-release: setup
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	cd $(RELEASE_BUILD) && ctest --output-on-failure -j $(JOBS)

check-format:
	./scripts/check-format

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD)
