# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The checks of the splice road, on Linux (download_under_x.sh) and under
# wine (tests/windows/download_under_wine.sh): Save over a file the user
# has, from a site (e2e_peer splice) whose first reply has a length but no
# validator and breaks off after a third, and which answers a request for
# a range with the right numbers but the bytes of another version of the
# file. Without a validator nothing tells the program that the rest belongs
# to the part it has, so it must start over from byte 0 without a Range;
# the user's file then ends as it was or as one whole version, never as a
# splice of the two. Sourced after x_driver.sh; the caller defines fail
# MESSAGE.

# Fails the road unless FIRST and SECOND, two versions of the setup file,
# have one length and differ both in their first third, before the cut,
# and after it, so that a file spliced from the two is neither.
splice_versions() { # FIRST SECOND
    local third
    third=$(($(stat -c %s "$1") / 3))
    [ "$(stat -c %s "$2")" = "$(stat -c %s "$1")" ] || fail "the two versions differ in length"
    if cmp -s -n "$third" "$1" "$2" ||
        cmp -s <(tail -c +$((third + 1)) "$1") <(tail -c +$((third + 1)) "$2"); then
        fail "the two versions agree before or after the cut"
    fi
}

# The peer's record of the request heads, one request a line: its first
# line, and its Range and If-Range headers in brackets.
splice_requests() { # HEADS
    tr -d '\r' <"$1" | awk '
        /^[A-Z]+ [^ ]+ HTTP\// { if (line != "") print line; line = $0; next }
        tolower($0) ~ /^(if-)?range:/ { line = line " [" $0 "]" }
        END { if (line != "") print line }'
}

# What the file at TARGET is now: "as it was" (BEFORE), one whole version,
# or what it is made of.
splice_file_is() { # TARGET BEFORE FIRST SECOND HEADS
    local asked
    if [ ! -e "$1" ]; then
        echo "gone"
    elif cmp -s "$1" "$2"; then
        echo "as it was"
    elif cmp -s "$1" "$3"; then
        echo "the first version, whole"
    elif cmp -s "$1" "$4"; then
        echo "the second version, whole"
    else
        asked=$(tr -d '\r' <"$5" | sed -n 's/^[Rr]ange: *bytes=\([0-9]*\)-$/\1/p' | head -n 1)
        if [ -n "$asked" ] &&
            cmp -s "$1" <(head -c "$asked" "$3" && tail -c +$((asked + 1)) "$4"); then
            echo "spliced: the first $asked bytes of the first version, then the second" \
                "version from byte $asked on"
        else
            echo "neither version: $(stat -c %s "$1") bytes, the first differing from the" \
                "first version at byte $(cmp "$1" "$3" 2>&1 | sed -n 's/.*differ: byte \([0-9]*\).*/\1/p')," \
                "from the second at byte $(cmp "$1" "$4" 2>&1 | sed -n 's/.*differ: byte \([0-9]*\).*/\1/p')"
        fi
    fi
}

# Waits at most SECONDS for the download to end: sets splice_outcome to
# complete (the page says "Download complete") or failed (the error box is
# up: splice_box).
splice_wait_end() { # SECONDS
    local until=$((SECONDS + $1))
    splice_outcome="" splice_box=""
    while [ -z "$splice_outcome" ]; do
        if [ "$(caption)" = "Download complete" ]; then
            splice_outcome=complete
        elif splice_box=$(xdotool search --onlyvisible --name '^Zolvane Setup Download$' \
            2>/dev/null | head -n 1) && [ -n "$splice_box" ]; then
            splice_outcome=failed
        elif [ $SECONDS -ge $until ]; then
            fail "caption '$(caption)' after $1 seconds, and no error box"
        else
            sleep 0.1
        fi
    done
}

# Prints a failed check of the road and counts it in splice_failures.
splice_flaw() { # MESSAGE...
    echo "FAIL (splice): $*"
    splice_failures=$((splice_failures + 1))
}

# The road's checks once the download has ended. OUTCOME: complete or
# failed (the error box is up); CAPTION: the page's caption; TARGET: the
# user's file, BEFORE a copy of it from before the road; FIRST, SECOND: the
# two versions; HEADS: the peer's record of the request heads. Says how the
# download ended and what each request asked, prints every check that
# fails, and sets splice_failures to their number.
splice_checks() { # OUTCOME CAPTION TARGET BEFORE FIRST SECOND HEADS
    local outcome=$1 caption=$2 target=$3 file_is ranges
    splice_failures=0
    file_is=$(splice_file_is "$target" "$4" "$5" "$6" "$7")
    echo "the download ended $outcome ('$caption'); the user's file is $file_is"
    splice_requests "$7" | sed 's/^/peer: /'
    case "$file_is" in
    "as it was" | *", whole") ;;
    *) splice_flaw "the user's file is not as it was nor one whole version: it is $file_is" ;;
    esac
    if [ "$outcome" = complete ]; then
        case "$file_is" in
        *", whole") ;;
        *) splice_flaw "'Download complete', but the user's file is not one whole version" ;;
        esac
        [ ! -e "$target.part" ] || splice_flaw "a complete download left its part file"
    else
        [ "$caption" = "Download failed" ] || splice_flaw "caption '$caption' under the error box"
        [ "$file_is" = "as it was" ] || splice_flaw "a download that did not complete changed the user's file"
    fi
    # The first reply named a length and no validator (no ETag, no
    # Last-Modified): nothing shows that a later reply is the same file,
    # so the program starts over from byte 0 and asks for no range.
    if ranges=$(tr -d '\r' <"$7" | grep -i '^range:'); then
        splice_flaw "RANGE ASKED WITHOUT A VALIDATOR: the first reply had a length but no ETag or" \
            "Last-Modified, so the download must start over from byte 0 with no Range header;" \
            "the program asked: $(echo "$ranges" | paste -sd ";" -)"
    fi
}
