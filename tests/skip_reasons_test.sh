#!/usr/bin/env bash
# Runs CTest on a small project of its own whose tests pass, skip by status
# 77, skip as a GoogleTest case does (a reason of two lines, with the
# characters that XML escapes), skip without a reason, are disabled, and
# cannot start for a missing file (a failure, which CTest lists as such),
# and checks what skip_reasons.sh makes of the JUnit file that CTest wrote:
# the reasons of the skipped tests alone, in the order CTest ran them.
#
# Usage: skip_reasons_test.sh <cmake> <ctest> <generator> <build program> \
#            <work folder>
# The project is configured with the generator and the build program of
# the build that runs this test, which a machine is sure to have.
set -u
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
cmake=$1
ctest=$2
generator=$3
make_program=$4
work=$5
rm -rf "$work"
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo 'skipped: only a part'")
add_test(NAME script_skip COMMAND sh -c "echo 'skipped: no tool <x> & y'; exit 77")
set_tests_properties(script_skip PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Suite.GtestSkip COMMAND printf "%s\n"
  "Running main() from gtest_main.cc" "[ RUN      ] Suite.GtestSkip"
  "case.cc:12: Skipped" "no \"flag\" here:" "  Operation not supported" ""
  "[  SKIPPED ] Suite.GtestSkip (0 ms)" "[  SKIPPED ] 1 test, listed below:"
  "[  SKIPPED ] Suite.GtestSkip")
add_test(NAME Suite.Silent COMMAND printf "%s\n" "[ RUN      ] Suite.Silent"
  "case.cc:20: Skipped" "" "[  SKIPPED ] Suite.Silent (0 ms)")
set_tests_properties(Suite.GtestSkip Suite.Silent PROPERTIES
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME disabled COMMAND sh -c "echo never")
set_tests_properties(disabled PROPERTIES DISABLED ON)
add_test(NAME needs_a_file COMMAND sh -c "echo never")
set_tests_properties(needs_a_file PROPERTIES REQUIRED_FILES /nonexistent/file)
EOF
cat >"$work/expected" <<'EOF'

Why they did not run, as each test said:
  script_skip: skipped: no tool <x> & y
  Suite.GtestSkip:
      no "flag" here:
        Operation not supported
  Suite.Silent: no reason given
EOF
# CTest fails the run for the test that cannot start.
"$cmake" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
    -S "$work/project" -B "$work/build" >"$work/cmake.log" 2>&1 &&
    (cd "$work/build" && "$ctest" -j 1 --output-junit junit.xml \
        >"$work/ctest.log" 2>&1)
if [[ ! -s $work/build/junit.xml ]]; then
    cat "$work/cmake.log" "$work/ctest.log"
    echo "the project's tests wrote no JUnit file"
    exit 1
fi
# A status other than 0 would fail the CTest run that it ends.
if ! bash "$here/skip_reasons.sh" "$work/build/junit.xml" >"$work/shown"; then
    echo "skip_reasons.sh failed"
    exit 1
fi
if ! cmp -s "$work/expected" "$work/shown"; then
    echo "shown:"
    cat "$work/shown"
    echo "expected:"
    cat "$work/expected"
    exit 1
fi
if ! bash "$here/skip_reasons.sh" "$work/build/missing.xml" \
    >"$work/shown_missing" 2>&1 || [[ -s $work/shown_missing ]]; then
    echo "without a JUnit file it showed:"
    cat "$work/shown_missing"
    exit 1
fi
rm -rf "$work"
echo "the reasons of the skipped tests, as expected"
