#!/usr/bin/env bash
# `cmake --install` into a temporary DESTDIR, checked as a user's system sees
# the result: the installed programs run from bin/ with the system's media
# libraries and keep their settings under $XDG_CONFIG_HOME; the tree holds
# exactly the expected files; the desktop entry and the metainfo are valid;
# the icons have their sizes; the manual page says what --help says; the
# completion offers commands, options and format keys.
#
#   install_tree_test.sh BUILD_DIR PREFIX VERSION
set -uo pipefail
build=$1 prefix=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

if ! DESTDIR=$work/root cmake --install "$build" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAILED: cmake --install" >&2
  exit 1
fi
root=$work/root$prefix
bin=$root/bin
share=$root/share

# ---- the installed programs, run as a user runs them
export HOME=$work/home XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
[[ $("$bin/zelvora-cli" --version) == "zelvora-cli $version" ]] || fail "zelvora-cli --version"
[[ $("$bin/zelvora" --version) == "zelvora $version" ]] || fail "zelvora --version"
formats=$("$bin/zelvora-cli" formats | wc -l)
[[ $formats == 165 ]] || fail "zelvora-cli formats lists $formats formats"

# The conversion loads the media libraries: no "LibAV" beside bin/, so they
# come from the system. Without -o it writes into the window's output folder,
# read from the settings under $XDG_CONFIG_HOME, although root may write bin/.
ring=$share/zelvora/sounds/ring001.wav
if ! "$bin/zelvora-cli" convert -f 200 "$ring" >"$work/convert.log" 2>&1; then
  cat "$work/convert.log" >&2
  fail "the installed zelvora-cli cannot convert the completion sound"
fi
mp3="$HOME/Zelvora视频软件/输出/ring001.mp3"
[[ -s $mp3 ]] || fail "no $mp3"
[[ -d $XDG_CONFIG_HOME/zelvora ]] || fail "zelvora-cli made no settings folder under XDG_CONFIG_HOME"
# The window writes its settings on its first start; --startup-time quits
# after the first paint.
if ! timeout 60 "$bin/zelvora" --startup-time >"$work/window.log" 2>&1; then
  cat "$work/window.log" >&2
  fail "the installed zelvora did not start"
fi
[[ -s $XDG_CONFIG_HOME/zelvora/option.ini ]] || fail "the window wrote no $XDG_CONFIG_HOME/zelvora/option.ini"

# ---- the tree: exactly these files (the help folder may hold more pages),
# after the programs ran, so a file they left in bin/ shows up too
expected="bin/zelvora
bin/zelvora-cli
share/applications/example.zelvora.Zelvora.desktop
share/bash-completion/completions/zelvora-cli
share/icons/hicolor/128x128/apps/zelvora.png
share/icons/hicolor/16x16/apps/zelvora.png
share/icons/hicolor/24x24/apps/zelvora.png
share/icons/hicolor/256x256/apps/zelvora.png
share/icons/hicolor/32x32/apps/zelvora.png
share/icons/hicolor/48x48/apps/zelvora.png
share/icons/hicolor/64x64/apps/zelvora.png
share/icons/hicolor/scalable/apps/zelvora.svg
share/man/man1/zelvora-cli.1.gz
share/metainfo/example.zelvora.Zelvora.metainfo.xml
share/zelvora/help/index.html
share/zelvora/sounds/ring001.wav"
actual=$(cd "$work/root" && find . ! -type d | sed "s|^\./${prefix#/}/||" |
  grep -v '^share/zelvora/help/' | LC_ALL=C sort)
[[ -f $share/zelvora/help/index.html ]] && actual=$(printf '%s\nshare/zelvora/help/index.html' "$actual" | LC_ALL=C sort)
if [[ $actual != "$(LC_ALL=C sort <<<"$expected")" ]]; then
  fail "the installed tree differs (- expected, + installed):"
  diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") | grep '^[<>]' | sed 's/^</-/; s/^>/+/' >&2
fi
[[ -x $bin/zelvora && -x $bin/zelvora-cli ]] || fail "the programs are not executable"

# ---- desktop entry and metainfo
desktop=$share/applications/example.zelvora.Zelvora.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/example.zelvora.Zelvora.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "appstreamcli validate --no-net"; }
for line in 'Exec=zelvora %F' 'Icon=zelvora' 'Categories=AudioVideo;Audio;Video;'; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry has no line $line"
done
grep -q '^Comment\[zh_CN\]=.' "$desktop" || fail "the desktop entry has no Chinese comment"
for type in video/mp4 video/x-msvideo video/x-matroska audio/mpeg audio/x-wav audio/flac; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "the desktop entry does not open $type"
done
grep -q "<release version=\"$version\"" "$share/metainfo/example.zelvora.Zelvora.metainfo.xml" ||
  fail "the metainfo does not name release $version"

# ---- icons: each PNG as large as its folder says (width and height from
# the PNG header)
for size in 16 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/zelvora.png
  [[ -f $png ]] || continue
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4)) height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
  [[ $width == "$size" && $height == "$size" ]] || fail "the ${size} px icon is ${width}x${height}"
done

# ---- manual page: man finds it; it renders without warnings; it has the
# usual sections; every word of --help is on it (a word roff swallowed or
# changed, such as a hyphen made typographic, shows up here; the colon after
# the name in the first line becomes the NAME section's dash)
MANPATH=$share/man man -w zelvora-cli >/dev/null 2>&1 || fail "man does not find zelvora-cli in $share/man"
page=$share/man/man1/zelvora-cli.1.gz
text=$(zcat "$page" | groff -k -man -Tutf8 -ww -rHY=0 -rLL=200n -P-cbou 2>"$work/groff.log")
[[ -s $work/groff.log ]] && { cat "$work/groff.log" >&2; fail "groff warns about the manual page"; }
for section in NAME SYNOPSIS OPTIONS DESCRIPTION 'EXIT STATUS' EXAMPLES; do
  grep -qx "$section" <<<"$text" || fail "the manual page has no section $section"
done
grep -q "zelvora-cli $version" <<<"$text" || fail "the manual page does not name version $version"
declare -A onPage=()
for word in $text; do onPage[${word%:}]=1; done
missing=()
for word in $("$bin/zelvora-cli" --help); do
  [[ -n ${onPage[${word%:}]:-} ]] || missing+=("$word")
done
((${#missing[@]} == 0)) || fail "words of --help missing from the manual page: ${missing[*]}"

# ---- bash completion, with the installed zelvora-cli first on PATH
completion=$share/bash-completion/completions/zelvora-cli
complete_line() { # the words of the command line, the last one being completed
  (cd "$work/pick" && PATH=$bin:$PATH bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _zelvora_cli zelvora-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' _ "$completion" "$@")
}
expect_completion() { # expected (lines) then the command line
  local expected=$1
  shift
  local got
  got=$(complete_line "$@")
  [[ $got == "$(LC_ALL=C sort <<<"$expected")" ]] ||
    fail "completing '$*' gave [$(echo $got)], not [$(echo $expected)]"
}
mkdir -p "$work/pick/folder"
touch "$work/pick/file.mp4"
expect_completion $'--help\n--version\nconvert\nformats\nprobe' zelvora-cli ''
expect_completion 'convert' zelvora-cli con
expect_completion $'--format' zelvora-cli convert --fo
expect_completion $'--frame-rate\n--from' zelvora-cli convert -o out --fr
expect_completion $'--log\n--loudness' zelvora-cli convert --lo
expect_completion "$("$bin/zelvora-cli" formats | cut -f1 | grep '^20')" zelvora-cli convert -f 20
expect_completion "$("$bin/zelvora-cli" formats | cut -f1 | grep '^10')" zelvora-cli convert --format = 10
keys=$(complete_line zelvora-cli convert -j 2 -f '' | wc -l)
[[ $keys == 165 ]] || fail "completing a format key offers $keys keys"
expect_completion "$work/pick/folder" zelvora-cli convert -o "$work/pick/f"
expect_completion $'file.mp4\nfolder' zelvora-cli probe f
expect_completion '' zelvora-cli convert -- --f # after "--" only files, and none is called "--f..."
[[ -z $(complete_line zelvora-cli formats '') ]] || fail "formats takes no arguments, yet completion offers some"

((failures == 0)) || exit 1
echo "install tree under $prefix: all checks passed"
