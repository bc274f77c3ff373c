#!/usr/bin/env bash
# Prints why each test that CTest skipped did not run, from the JUnit file
# of the run (the test presets write it, tests/CMakeLists.txt has CTest run
# this script at the end): CTest itself names a skipped test and no more.
# A GoogleTest case gives the message of its GTEST_SKIP; a script gives
# what it printed before its status 77. Prints nothing where nothing was
# skipped or the run wrote no JUnit file, and never fails the run.
#
# Usage: skip_reasons.sh <JUnit file>
set -u
export LC_ALL=C
junit=$1
[[ -r $junit ]] || exit 0
awk '
function unescape(text) {
    gsub(/&lt;/, "<", text)
    gsub(/&gt;/, ">", text)
    gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "\047", text)
    gsub(/&amp;/, "\\&", text)
    return text
}
# The reason of one skipped test: the lines of its output between the
# "<file>:<line>: Skipped" and the "[  SKIPPED ]" of GoogleTest, or every
# line of a script.
function report(    i, gtest, within, lines, line) {
    gtest = 0
    for (i = 1; i <= count; i++) {
        if (output[i] ~ /^\[ RUN      \] /) {
            gtest = 1
        }
    }
    within = !gtest
    lines = 0
    for (i = 1; i <= count; i++) {
        line = output[i]
        if (gtest && line ~ /^\[  SKIPPED \] /) {
            within = 0
        }
        if (within && line !~ /^[ \t]*$/) {
            reason[++lines] = line
        }
        if (gtest && line ~ /: Skipped$/) {
            within = 1
        }
    }
    if (!shown) {
        print ""
        print "Why they did not run, as each test said:"
        shown = 1
    }
    if (lines == 0) {
        printf "  %s: no reason given\n", name
    } else if (lines == 1) {
        printf "  %s: %s\n", name, reason[1]
    } else {
        printf "  %s:\n", name
        for (i = 1; i <= lines; i++) {
            printf "      %s\n", reason[i]
        }
    }
}
/<testcase / {
    name = $0
    sub(/.*<testcase name="/, "", name)
    sub(/".*/, "", name)
    name = unescape(name)
    skipped = 0
    count = 0
    collecting = 0
}
# A test that CTest disabled or did not start has another message.
/<skipped message="(SKIP_RETURN_CODE=[0-9]+|SKIP_REGULAR_EXPRESSION_MATCHED)"/ {
    skipped = 1
}
/<system-out>/ {
    collecting = 1
    sub(/.*<system-out>/, "")
}
collecting {
    line = $0
    ends = sub(/<\/system-out>.*/, "", line)
    if (!ends || line != "") {
        output[++count] = unescape(line)
    }
    if (ends) {
        collecting = 0
    }
    next
}
/<\/testcase>/ && skipped {
    report()
}
' "$junit"
exit 0
