# make run: install what is missing, build, serve the demo mall on 127.0.0.1:2323
# (make run PORT=N SSH_PORT=N WEB_PORT=N for other ports, DATA=DIR another folder).
# make test: the same build, then every test in a normal and a sanitizer build.
# make fuzz: each fuzz target for FUZZ_SECONDS on its kept corpus (clang);
# make fuzz-short replays the kept corpora once.
# Parallel jobs: one a core, but no more than the memory available holds
# at 1.5 GB each (what the heaviest units take to compile), and at least one.
JOBS ?= $(shell n=$$(nproc 2>/dev/null); \
  m=$$(awk '/^MemAvailable:/ { print int($$2 / 1572864) }' /proc/meminfo 2>/dev/null); \
  if [ -n "$$m" ] && [ "$$m" -lt "$${n:-1}" ] 2>/dev/null; then n=$$m; fi; \
  if [ "$${n:-0}" -ge 1 ] 2>/dev/null; then echo $$n; else echo 1; fi)
DATA ?= data
PORT ?= 2323
SSH_PORT ?=
WEB_PORT ?=

FUZZ_SECONDS ?= 600

PREFIX ?= /usr/local

.PHONY: deps configure build build-asan build-fuzz test fuzz fuzz-short run clean format install deb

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

build-fuzz: deps
	@CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUINDORA_FUZZ=ON -DQUINDORA_SANITIZE=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_module_input fuzz_message_file fuzz_telnet_session \
	  fuzz_telnet_mall fuzz_web_listener fuzz_ssh_link

fuzz: build-fuzz
	@bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Each engine target over its kept corpus once, no mutations: the same
# inputs every time, so a regression the corpus reaches fails alike.
fuzz-short: build-fuzz
	@bash scripts/fuzz.sh build-fuzz 0

# Only the program: tests and benchmarks are not needed to serve.
run: configure
	@cmake --build build -j $(JOBS) --target quindora
	@bash scripts/run.sh build/quindora $(DATA) $(PORT) "$(SSH_PORT)" "$(WEB_PORT)"

# make install [PREFIX=/usr/local] [DESTDIR=...]: the program, its shipped
# files, the settings and a systemd unit under PREFIX.
install: configure
	@cmake --build build -j $(JOBS) --target quindora web_files debian_changelog
	@DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# make deb: build-deb/quindora_VERSION_ARCH.deb, built as for make run (the
# package strips it) for /usr.
deb: deps
	@cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build build-deb -j $(JOBS) --target quindora web_files debian_changelog
	@cd build-deb && cpack -G DEB
	@ls build-deb/quindora_*.deb

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-fuzz build-deb
