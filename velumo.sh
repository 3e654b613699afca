#!/usr/bin/env bash
# The one entry point: ./velumo.sh setup | build | run | test | bench | fuzz
# Every command does the set-up it needs, so a fresh machine only ever runs `run` or `test`.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$ROOT"

RELEASE_DIR="$ROOT/build/release"
TEST_DIR="$ROOT/build/test"
TSAN_DIR="$ROOT/build/tsan"
FUZZ_DIR="$ROOT/build/fuzz"
# The private keyring of a test run or a run; set before unlock_keyring.
KEYRING_HOME=""
PROJECT_NAME="VelumoSample"

# Debian packages the build, the tests and the benchmarks need.
PACKAGES=(
	g++ cmake ninja-build pkg-config
	libcurl4-openssl-dev libssl-dev libarchive-dev libicu-dev nlohmann-json3-dev libsecret-1-dev
	libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libpng-dev
	gnome-keyring dbus-x11 libarchive-tools 7zip zip xdg-utils python3
	openssl curl
	# The embedded browser of the host: a real headless Chromium driven over its DevTools protocol.
	chromium
	# Cross compiler for the compile-only check of the Windows code paths.
	g++-mingw-w64-x86-64-posix
	# The fuzz build: clang with libFuzzer.
	clang libclang-rt-14-dev
)

log()
{
	printf '==> %s\n' "$*" >&2
}

die()
{
	printf 'velumo.sh: %s\n' "$*" >&2
	exit 1
}

# Each phase's time, carried across the re-execution inside the D-Bus session as "label=ms;label=ms;".
export VELUMO_PHASE_TIMES="${VELUMO_PHASE_TIMES:-}"
PHASE_START_MS=0

now_ms()
{
	date +%s%3N
}

phase_begin()
{
	PHASE_START_MS="$(now_ms)"
}

# phase_end <label>: records the time since phase_begin under <label> and logs it.
phase_end()
{
	local Ms=$(( $(now_ms) - PHASE_START_MS ))
	VELUMO_PHASE_TIMES+="$1=$Ms;"
	log "$1: $(( Ms / 1000 )).$(( Ms % 1000 / 100 )) s"
}

print_phase_times()
{
	local Entry Label Ms Total=0
	local IFS=';'
	log "phase times:"
	for Entry in $VELUMO_PHASE_TIMES; do
		[ -n "$Entry" ] || continue
		Label="${Entry%=*}"
		Ms="${Entry##*=}"
		Total=$(( Total + Ms ))
		printf '    %-24s %6d.%d s\n' "$Label" $(( Ms / 1000 )) $(( Ms % 1000 / 100 )) >&2
	done
	printf '    %-24s %6d.%d s\n' "total" $(( Total / 1000 )) $(( Total % 1000 / 100 )) >&2
}

as_root()
{
	if [ "$(id -u)" -eq 0 ]; then
		"$@"
	elif command -v sudo >/dev/null 2>&1; then
		sudo "$@"
	else
		die "need root to run: $*"
	fi
}

cmd_setup()
{
	local Missing=()
	local Package
	if ! command -v dpkg-query >/dev/null 2>&1; then
		log "not a Debian system: install these by hand if the build fails: ${PACKAGES[*]}"
		return 0
	fi
	for Package in "${PACKAGES[@]}"; do
		if ! dpkg-query -W -f='${Status}' "$Package" 2>/dev/null | grep -q "install ok installed"; then
			Missing+=("$Package")
		fi
	done
	if [ "${#Missing[@]}" -eq 0 ]; then
		return 0
	fi
	log "installing: ${Missing[*]}"
	as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
	if as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${Missing[@]}"; then
		return 0
	fi
	# One unknown name (a release that calls a package differently) must not stop the others.
	for Package in "${Missing[@]}"; do
		as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$Package" \
			|| log "could not install $Package"
	done
}

# configure_and_build <dir> <sanitizers: none|address|thread> [ninja targets...]
configure_and_build()
{
	local Dir="$1"
	local Sanitizers="$2"
	shift 2
	if [ ! -f "$Dir/build.ninja" ] || [ ! -f "$Dir/CMakeCache.txt" ]; then
		local Address=OFF Thread=OFF Bench=OFF
		case "$Sanitizers" in
			address) Address=ON ;;
			thread) Thread=ON ;;
			*) Bench=ON ;;
		esac
		cmake -S "$ROOT" -B "$Dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUMO_SANITIZE="$Address" \
			-DVELUMO_SANITIZE_THREAD="$Thread" -DVELUMO_BUILD_BENCH="$Bench"
	fi
	cmake --build "$Dir" -- "$@"
}

build_release()
{
	configure_and_build "$RELEASE_DIR" none "$@"
}

build_test()
{
	configure_and_build "$TEST_DIR" address
}

build_tsan()
{
	configure_and_build "$TSAN_DIR" thread
}

# The fuzz tree: clang, AddressSanitizer and UBSan, libFuzzer's coverage everywhere; only the fuzz targets are built,
# both of them, so that the one not run still compiles.
build_fuzz()
{
	if [ ! -f "$FUZZ_DIR/build.ninja" ] || [ ! -f "$FUZZ_DIR/CMakeCache.txt" ]; then
		cmake -S "$ROOT" -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
			-DVELUMO_SANITIZE=ON -DVELUMO_BUILD_FUZZ=ON -DVELUMO_BUILD_TESTS=OFF -DVELUMO_BUILD_BENCH=OFF
	fi
	cmake --build "$FUZZ_DIR" --target fuzz_archive_fuzz fuzz_extract_fuzz
}

# Picks the tree a test run uses from its arguments: build/tsan for --tsan, else build/test.
select_test_tree()
{
	local Argument
	for Argument in "$@"; do
		case "$Argument" in
			--tsan) TEST_DIR="$TSAN_DIR" ;;
			*) die "unknown test option: $Argument" ;;
		esac
	done
}

cmd_build()
{
	cmd_setup
	build_release
	build_test
}

cmd_run()
{
	cmd_setup
	build_release
	start_keyring_session __run_in_session "$@"
	run_in_session "$@"
}

# ./velumo.sh run [<slug>] [HostEditor options]: installs one sample resource from the local site, end to end.
run_in_session()
{
	local Slug="stone-kit"
	if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
		Slug="$1"
		shift
	fi
	KEYRING_HOME="$RELEASE_DIR/run-keyring"
	if [ "${VELUMO_IN_SESSION:-}" = 1 ]; then
		unlock_keyring
	fi
	export_runtime_env
	log "starting the headless editor on the staged $PROJECT_NAME to install $Slug from the local site"
	"$RELEASE_DIR/bin/HostEditor" "$RELEASE_DIR/stage/$PROJECT_NAME/$PROJECT_NAME.uproject" -PrintWindows -Road="$Slug" "$@"
}

export_runtime_env()
{
	# libarchive converts entry names through the locale, so the process needs a UTF-8 LC_CTYPE.
	export LC_ALL=C.UTF-8
}

# start_keyring_session <entry> [args...]: starts a private D-Bus session for libsecret and re-executes this
# script inside it as `velumo.sh <entry> args...`, where unlock_keyring then starts an unlocked gnome-keyring
# (throw-away password) and sets VELUMO_KEYRING=1. Returns at once when already inside, or when it cannot start.
start_keyring_session()
{
	local Entry="$1"
	shift
	if [ "${VELUMO_IN_SESSION:-}" = 1 ]; then
		return 0
	fi
	if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
		log "no dbus-run-session or gnome-keyring-daemon: secret-store tests will report the store as unavailable"
		return 0
	fi
	export VELUMO_IN_SESSION=1
	exec dbus-run-session -- "$ROOT/velumo.sh" "$Entry" "$@"
}

unlock_keyring()
{
	# The keyring wants a writable home of its own; keep it out of the user's real keyrings. It lives in the
	# build tree (the daemon may still write there as the session ends) and starts empty on every run.
	local KeyringHome="${KEYRING_HOME:-$TEST_DIR/keyring}"
	rm -rf "$KeyringHome"
	export XDG_DATA_HOME="$KeyringHome/data"
	# The session is private, and so is the keyring's control socket.
	export XDG_RUNTIME_DIR="$KeyringHome/run"
	mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
	chmod 700 "$XDG_RUNTIME_DIR"
	local Output
	if Output="$(printf 'velumo-test\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"; then
		# Exports GNOME_KEYRING_CONTROL (and on older daemons SSH_AUTH_SOCK) for the test processes.
		while IFS= read -r Line; do
			case "$Line" in
				*=*) export "${Line?}" ;;
			esac
		done <<<"$Output"
		export VELUMO_KEYRING=1
		log "gnome-keyring unlocked on a private D-Bus session"
	else
		log "gnome-keyring did not start: secret-store tests will report the store as unavailable"
	fi
}

jobs_for_tests()
{
	local Cores
	Cores="$(nproc 2>/dev/null || echo 2)"
	echo $(( Cores > 8 ? 8 : Cores ))
}

# run_host_tests <log name> <ctest label options...>: runs ctest and echoes "<passed> <failed> <crashed 0|1>" on fd 3.
run_host_tests()
{
	local Summary Total Failed
	local Log="$TEST_DIR/$1"
	shift
	set +e
	(cd "$TEST_DIR" && ctest --output-on-failure --timeout 600 -j "$(jobs_for_tests)" "$@") 2>&1 | tee "$Log"
	local Status="${PIPESTATUS[0]}"
	set -e
	Summary="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$Log" | tail -n 1 || true)"
	if [ -z "$Summary" ]; then
		# No summary: the suite could not even be listed (a crash at start-up, or no test found at all).
		echo "0 0 1" >&3
		return 0
	fi
	Failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$Summary")"
	Total="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$Summary")"
	if [ "$Status" -ne 0 ] && [ "$Failed" -eq 0 ]; then
		echo "$((Total - Failed)) $Failed 1" >&3
		return 0
	fi
	echo "$((Total - Failed)) $Failed 0" >&3
}

# Runs the automation suite in the headless editor and echoes "<passed> <failed> <crashed 0|1>" on fd 3.
run_automation_tests()
{
	local Log="$TEST_DIR/automation-tests.log"
	local Project="$TEST_DIR/stage/$PROJECT_NAME"
	# Every run starts from a clean Saved folder of the staged project.
	rm -rf "$Project/Saved"
	set +e
	"$TEST_DIR/bin/HostEditor" "$Project/$PROJECT_NAME.uproject" -RunTests=Velumo. 2>&1 | tee "$Log"
	local Status="${PIPESTATUS[0]}"
	set -e
	local Totals
	Totals="$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$Log" | tail -n 1 || true)"
	if [ -z "$Totals" ]; then
		echo "0 0 1" >&3
		return 0
	fi
	local Passed Failed
	Passed="$(sed -E 's/^([0-9]+) passed, ([0-9]+) failed$/\1/' <<<"$Totals")"
	Failed="$(sed -E 's/^([0-9]+) passed, ([0-9]+) failed$/\2/' <<<"$Totals")"
	# A non-zero exit with no failed test means the editor itself went wrong (sanitizer report, shut-down crash).
	if [ "$Status" -ne 0 ] && [ "$Failed" -eq 0 ]; then
		echo "$Passed $Failed 1" >&3
		return 0
	fi
	echo "$Passed $Failed 0" >&3
}

cmd_test()
{
	select_test_tree "$@"
	phase_begin
	cmd_setup
	phase_end "package set-up"
	phase_begin
	if [ "$TEST_DIR" = "$TSAN_DIR" ]; then
		build_tsan
		phase_end "build build/tsan"
	else
		build_test
		phase_end "build build/test"
	fi
	start_keyring_session __test_in_session "$@"
	test_in_session "$@"
}

test_in_session()
{
	select_test_tree "$@"
	if [ "${VELUMO_IN_SESSION:-}" = 1 ]; then
		unlock_keyring
	fi
	export_runtime_env
	export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1}"
	export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
	export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/cmake/LsanSuppressions.txt}"
	# Every race is reported and the process then exits non-zero; the suppressions cover only libraries built
	# without ThreadSanitizer, never our own code.
	export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1:history_size=4:suppressions=$ROOT/cmake/TsanSuppressions.txt}"

	local WindowsCheck Host Automation
	log "compile check of the Windows code"
	phase_begin
	WindowsCheck="$(run_host_tests windows-check.log -L WindowsCompile 3>&1 >&2)"
	phase_end "windows compile check"
	log "host tests"
	phase_begin
	Host="$(run_host_tests host-tests.log -LE WindowsCompile 3>&1 >&2)"
	phase_end "host tests"
	log "automation suite"
	phase_begin
	Automation="$(run_automation_tests 3>&1 >&2)"
	phase_end "automation tests"

	local CheckPassed CheckFailed CheckCrashed HostPassed HostFailed HostCrashed AutoPassed AutoFailed AutoCrashed
	read -r CheckPassed CheckFailed CheckCrashed <<<"$WindowsCheck"
	read -r HostPassed HostFailed HostCrashed <<<"$Host"
	read -r AutoPassed AutoFailed AutoCrashed <<<"$Automation"
	HostPassed=$(( HostPassed + CheckPassed ))
	HostFailed=$(( HostFailed + CheckFailed ))
	[ "$CheckCrashed" = 1 ] && HostCrashed=1
	print_phase_times
	[ "$HostCrashed" = 1 ] && log "the host test run did not finish cleanly"
	[ "$AutoCrashed" = 1 ] && log "the automation run did not finish cleanly"
	log "host tests: $HostPassed passed, $HostFailed failed; automation: $AutoPassed passed, $AutoFailed failed"
	echo "$((HostPassed + AutoPassed)) passed, $((HostFailed + AutoFailed)) failed"
	if [ "$HostFailed" -ne 0 ] || [ "$AutoFailed" -ne 0 ] || [ "$HostCrashed" = 1 ] || [ "$AutoCrashed" = 1 ]; then
		exit 1
	fi
}

cmd_bench()
{
	cmd_setup
	build_release
	start_keyring_session __bench_in_session "$@"
	bench_in_session "$@"
}

bench_in_session()
{
	export_runtime_env
	local Status=0
	local Bench
	shopt -s nullglob
	for Bench in "$RELEASE_DIR"/bench/*; do
		[ -x "$Bench" ] && [ -f "$Bench" ] || continue
		log "$(basename "$Bench")"
		"$Bench" || Status=1
	done
	log "the road of one 1 GiB package"
	bench_road || Status=1
	log "the self-update to a 200 MiB release"
	bench_self_update || Status=1
	return "$Status"
}

# A fresh copy of the staged project in <bench folder>/project, and a keyring of the bench's own.
fresh_bench_project()
{
	local Project="$1/project"
	rm -rf "$Project"
	mkdir -p "$Project"
	cp -a "$RELEASE_DIR/stage/$PROJECT_NAME" "$Project/"
	rm -rf "$Project/$PROJECT_NAME/Saved"
	KEYRING_HOME="$1/keyring"
	if [ "${VELUMO_IN_SESSION:-}" = 1 ]; then
		unlock_keyring
	fi
}

# The run road on a 1 GiB content pack, into a fresh copy of the staged project, with every game-thread frame
# recorded; the pack is made once and kept in the build tree.
bench_road()
{
	local Site="$RELEASE_DIR/bench-road/site"
	local Project="$RELEASE_DIR/bench-road/project"
	if [ ! -f "$Site/bench-pack.zip" ]; then
		log "making the 1 GiB bench pack"
		"$RELEASE_DIR/bin/LocalSite" -MakeBenchPack="$Site" || return 1
	fi
	fresh_bench_project "$RELEASE_DIR/bench-road"
	"$RELEASE_DIR/bin/HostEditor" "$Project/$PROJECT_NAME/$PROJECT_NAME.uproject" -EngineDir="$RELEASE_DIR/stage/Engine" \
		-Road=bench-pack -RoadBench -RoadResources="$Site" -RoadTimeLimit=900
	local Result=$?
	rm -rf "$Project"
	return "$Result"
}

# The self-update from the tab to a 200 MiB release of the local site, in a fresh copy of the staged project, with
# every game-thread frame recorded; the release is made once and kept in the build tree.
bench_self_update()
{
	local Site="$RELEASE_DIR/bench-update/site"
	local Project="$RELEASE_DIR/bench-update/project"
	if [ ! -f "$Site/velumo-bench.release" ]; then
		log "making the 200 MiB bench release"
		"$RELEASE_DIR/bin/LocalSite" -MakeBenchRelease="$Site" || return 1
	fi
	# The plugin's per-user folder of its own: the update cache, the downloaded archive and the run's backup go there.
	local Data="$RELEASE_DIR/bench-update/data"
	rm -rf "$Data"
	mkdir -p "$Data"
	fresh_bench_project "$RELEASE_DIR/bench-update"
	XDG_DATA_HOME="$Data" "$RELEASE_DIR/bin/HostEditor" "$Project/$PROJECT_NAME/$PROJECT_NAME.uproject" \
		-EngineDir="$RELEASE_DIR/stage/Engine" -SelfUpdateRoad -RoadBench -RoadResources="$Site" -RoadTimeLimit=900
	local Result=$?
	rm -rf "$Project" "$Data"
	return "$Result"
}

# ./velumo.sh fuzz [seconds]: fuzzes the decoder check for that long (600 s unless told), VELUMO_FUZZ_WORKERS processes
# at once (2 unless told), each over the whole corpus. The target (fuzz/archive_fuzz.cpp) opens each input with the
# plugin's archive reader, reads every entry's header and its first data (256 KiB in all) and extracts nothing; its
# mutator knows the 7-Zip, zip, xz and tar header fields. VELUMO_FUZZ_TARGET=extract_fuzz runs the slower target over
# the whole extractor instead, which extracts to disk. The corpus grows in build/fuzz/corpus (one per target) from
# the archive fixtures; every finding (crash, sanitizer report, one allocation past the decoder bound, resident size
# past the limit, slow input) is kept in build/fuzz/findings and the run goes on. The status is non-zero when the run
# found anything.
cmd_fuzz()
{
	local Seconds="${1:-600}" Target="${VELUMO_FUZZ_TARGET:-archive_fuzz}"
	case "$Seconds" in
		''|*[!0-9]*) die "fuzz takes a number of seconds, not: $Seconds" ;;
	esac
	case "$Target" in
		archive_fuzz|extract_fuzz) ;;
		*) die "VELUMO_FUZZ_TARGET is archive_fuzz or extract_fuzz, not: $Target" ;;
	esac
	cmd_setup
	build_fuzz
	export_runtime_env
	local Seeds="$FUZZ_DIR/seeds" Corpus="$FUZZ_DIR/corpus" Findings="$FUZZ_DIR/findings" Scratch="$FUZZ_DIR/scratch"
	# The fast target writes only its input, to memory; the extractor writes whole archives, to disk.
	[ "$Target" = archive_fuzz ] && [ -d /dev/shm ] && Scratch="/dev/shm/velumo-fuzz.$$"
	[ "$Target" = archive_fuzz ] || Corpus="$FUZZ_DIR/corpus-$Target"
	rm -rf "$Seeds" "$Scratch"
	mkdir -p "$Seeds" "$Corpus" "$Findings" "$Scratch"
	cp "$ROOT"/Velumo/Tests/Fixtures/Archives/* "$Seeds"/
	cp "$ROOT"/../shared/fixtures/archives/*.rar "$Seeds"/ 2>/dev/null || log "no RAR fixtures in ../shared/fixtures/archives"
	local Before Start
	Before="$(find "$Findings" -type f | wc -l)"
	Start="$(date +%s)"
	# One allocation of 257 MiB or more is a finding: past the 256 MiB a decoder may have, with the MiB a decoder
	# adds to a dictionary or model of exactly that size for its own use. So is a process past 2 GiB resident (the
	# sanitizers' own share included) or an input that takes more than 30 s.
	# A request no allocator grants (a size that wrapped below zero) fails as it would in the editor, and libarchive
	# reports the failure; the limit above catches every request that would be granted.
	export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=64}"
	export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
	export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/cmake/LsanSuppressions.txt}"
	export VELUMO_FUZZ_SCRATCH="$Scratch"
	local Workers="${VELUMO_FUZZ_WORKERS:-2}" Logs="$FUZZ_DIR/logs"
	rm -rf "$Logs"
	mkdir -p "$Logs"
	log "fuzzing with $Target for $Seconds s with $Workers workers; findings go to $Findings, job logs to $Logs"
	# Each worker fuzzes the whole corpus; a job ends at its first finding and another takes its place, so the run
	# goes on. (libFuzzer's fork mode goes on too, but hands each job a few files of the corpus, mostly the newest,
	# and the seeds that lead to a hole are seldom among them.) timeout ends the jobs with the run.
	set +e
	(cd "$Logs" && timeout --kill-after=30 "$Seconds" "$FUZZ_DIR/fuzz/$Target" -jobs=$(( Workers * 100000 )) \
		-workers="$Workers" -max_total_time="$Seconds" -malloc_limit_mb=257 -rss_limit_mb=2048 -timeout=30 \
		-max_len=262144 -dict="$ROOT/fuzz/archive.dict" -artifact_prefix="$Findings/" -print_final_stats=1 \
		"$Corpus" "$Seeds") 2>&1 | tee "$FUZZ_DIR/fuzz.log"
	set -e
	local Total=0 Log Runs
	for Log in "$Logs"/fuzz-*.log; do
		Runs="$(grep -Eo '^#[0-9]+' "$Log" 2>/dev/null | tail -n 1 | tr -d '#')"
		Total=$(( Total + ${Runs:-0} ))
	done
	log "inputs run: $Total, $(( Total / (Seconds > 0 ? Seconds : 1) )) a second"
	rm -rf "$Scratch"
	local After First
	After="$(find "$Findings" -type f | wc -l)"
	log "findings: $(( After - Before )) new, $After in $Findings"
	if [ "$After" -ne "$Before" ]; then
		First="$(find "$Findings" -type f -newermt "@$Start" -printf '%T@\n' | sort -n | head -n 1)"
		[ -n "$First" ] && log "first new finding after $(( ${First%.*} - Start )) s"
	fi
	[ "$After" -eq "$Before" ]
}

usage()
{
	cat >&2 <<'EOF'
usage: ./velumo.sh <command>
  setup   install the missing Debian packages
  build   configure and build build/release and build/test (sanitized)
  run     build, then start the headless editor on the staged sample project
  test    build with sanitizers, run the host tests and the automation suite; last line "N passed, N failed"
          --tsan: the same in build/tsan, built with ThreadSanitizer instead of ASan and UBSan
  bench   build, then run every benchmark under bench/
  fuzz    [seconds] fuzz the decoder check in build/fuzz (clang, libFuzzer, ASan, UBSan); not part of test
EOF
	exit 2
}

Command="${1:-}"
[ $# -gt 0 ] && shift
case "$Command" in
	setup) cmd_setup ;;
	build) cmd_build ;;
	run) cmd_run "$@" ;;
	test) cmd_test "$@" ;;
	__test_in_session) test_in_session "$@" ;;
	__run_in_session) run_in_session "$@" ;;
	__bench_in_session) bench_in_session "$@" ;;
	bench) cmd_bench "$@" ;;
	fuzz) cmd_fuzz "$@" ;;
	*) usage ;;
esac
