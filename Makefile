# Set-up, build, run and test. `make run` and `make test` are the two entry points.
# A translation unit with Beast and Asio needs well over 1 GB to compile, so parallel
# jobs are capped to keep a build inside 24 GiB.
JOBS ?= 8
# Builds in several checkouts share one compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
BUILD := build
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo
ifneq ($(shell command -v ccache 2>/dev/null),)
CMAKE_FLAGS += -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
endif

.PHONY: all install build run test test-unit test-asan test-node bench clean

all: build

install:
	@scripts/install.sh

build: install
	cmake -S helper -B $(BUILD)/release $(CMAKE_FLAGS) -DQUOR_OUTPUT_DIR=$(CURDIR)/$(BUILD) >/dev/null
	cmake --build $(BUILD)/release -j$(JOBS)

run: build
	$(BUILD)/quor-helper --browser

test: build
	$(MAKE) --no-print-directory test-unit test-asan test-node

test-unit:
	cd $(BUILD)/release && ctest --output-on-failure -j$(JOBS)

test-asan:
	cmake -S helper -B $(BUILD)/asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DQUOR_SANITIZE=ON -DQUOR_OUTPUT_DIR=$(CURDIR)/$(BUILD)/asan >/dev/null
	cmake --build $(BUILD)/asan -j$(JOBS) --target unit_tests
	cd $(BUILD)/asan && ctest --output-on-failure -j$(JOBS)

# A test that hangs fails after three minutes instead of holding the run for ever.
test-node:
	node --test --test-concurrency=4 --test-timeout=180000 $$(find tests/blackbox tests/page -name '*.test.js' | sort)

bench: build
	@for b in bench/*.js bench/*.sh; do [ -e "$$b" ] && echo "== $$b" && ( case $$b in *.js) node $$b;; *) bash $$b;; esac ); done; true

clean:
	rm -rf $(BUILD)
