# make run: install what is missing, build, serve the demo mall on 127.0.0.1:2323
# (make run PORT=N for another port).
# make test: the same build, then every test in a normal and a sanitizer build.
JOBS ?= $(shell nproc)
DATA ?= data
PORT ?= 2323

.PHONY: deps configure build build-asan test run clean format

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build build -j $(JOBS)

build-asan: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUINDORA_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)

test: build build-asan
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Only the program: tests and benchmarks are not needed to serve.
run: configure
	@cmake --build build -j $(JOBS) --target quindora
	@bash scripts/run.sh build/quindora $(DATA) $(PORT)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan
