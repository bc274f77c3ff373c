#!/usr/bin/env bash
# Checks that the HTML manual shows each example of the manual page exactly
# as it stands there: every example (.EX to .EE) of the page's branch for
# the given value of the number register windows is read as the text it
# sets, and every <pre> block of the HTML, its tags taken out and its
# entities decoded, must be that text, line for line, empty lines included,
# in the same order. A construct in the page that this check cannot read
# (another request or escape in an example, another form of condition)
# fails it, so the check never passes on text it did not understand.
#
# Usage: html_examples_check.sh <manual page> <HTML manual> [windows register,
# default 1]
set -u
export LC_ALL=C
page=$1
html=$2
windows=${3:-1}
work=$(mktemp -d "${TMPDIR:-/tmp}/dorvex_html_examples.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The page's examples, one file each: source.1, source.2, ... A condition
# is one of the two block forms the page uses, never nested.
awk -v windows="$windows" -v out="$work/source." '
    function fail(what) {
        printf "%s:%d: %s: %s\n", FILENAME, FNR, what, $0
        failed = 1
        exit 1
    }
    # The text a line of an example sets.
    function text_of(line,    text, c, i) {
        text = ""
        for (i = 1; i <= length(line); i++) {
            c = substr(line, i, 1)
            if (c != "\\") {
                text = text c
                continue
            }
            c = substr(line, ++i, 1)
            if (c == "e") {
                text = text "\\"
            } else if (c == "-") {
                text = text "-"
            } else if (c != "&" && c != "%") {
                fail("an escape this check cannot read")
            }
        }
        return text
    }
    BEGIN { keep = 1; nesting = 0; in_example = 0; count = 0 }
    /^\.(ie|el|if)([ \t]|$)/ {
        if (nesting) {
            fail("a nested condition")
        }
        if ($0 == ".ie \\n[windows] \\{\\") {
            keep = windows == 1
        } else if ($0 == ".el \\{\\") {
            keep = windows != 1
        } else {
            fail("a condition of a form this check cannot read")
        }
        nesting = 1
        next
    }
    $0 == ".\\}" {
        keep = 1
        nesting = 0
        next
    }
    !keep { next }
    $0 == ".EX" {
        in_example = 1
        file = out (++count)
        printf "" >file
        next
    }
    $0 == ".EE" {
        in_example = 0
        close(file)
        next
    }
    !in_example || /^\.\\"/ { next }
    $0 == ".sp" {
        print "" >file
        next
    }
    /^[.\047]/ { fail("a request this check cannot read in an example") }
    { print text_of($0) >file }
    END {
        if (!failed && in_example) {
            print FILENAME ": an example without its .EE"
            exit 1
        }
    }
' "$page" || exit 1

# The HTML's <pre> blocks, one file each: html.1, html.2, ...
awk -v out="$work/html." '
    function emit(text) {
        gsub(/<[^>]*>/, "", text)
        gsub(/&quot;/, "\"", text)
        gsub(/&lt;/, "<", text)
        gsub(/&gt;/, ">", text)
        gsub(/&#39;/, "\047", text)
        gsub(/&amp;/, "\\&", text)
        file = out (++count)
        printf "%s", text >file
        close(file)
    }
    BEGIN { in_pre = 0; count = 0 }
    {
        line = $0
        while (1) {
            if (!in_pre) {
                if (!match(line, /<pre[^>]*>/)) {
                    break
                }
                line = substr(line, RSTART + RLENGTH)
                in_pre = 1
                text = ""
            } else if ((at = index(line, "</pre>")) > 0) {
                emit(text substr(line, 1, at - 1))
                line = substr(line, at + 6)
                in_pre = 0
            } else {
                text = text line "\n"
                break
            }
        }
    }
' "$html" || exit 1

source_count=$(find "$work" -name 'source.*' | wc -l)
html_count=$(find "$work" -name 'html.*' | wc -l)
if ((source_count == 0 || source_count != html_count)); then
    echo "$page has $source_count examples, $html has $html_count"
    exit 1
fi
status=0
for ((i = 1; i <= source_count; i++)); do
    if ! cmp -s "$work/source.$i" "$work/html.$i"; then
        echo "example $i of $page (-), as $html shows it (+):"
        diff -u "$work/source.$i" "$work/html.$i" | tail -n +3
        status=1
    fi
done
((status == 0)) && echo "$html shows the $source_count examples of $page exactly"
exit "$status"
