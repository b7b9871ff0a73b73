#!/usr/bin/env bash
# The Debian package as `make package` builds it, read with dpkg-deb: its
# name and version, its Depends, its files under /usr, the desktop caches its
# post-install script updates, and the zelvora-cli unpacked from it.
#
#   package_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAILED: cpack" >&2
  exit 1
fi
debs=("$work/out"/zelvora_"$version"_*.deb)
if [[ ! -f ${debs[0]} ]]; then
  ls "$work/out" >&2
  echo "FAILED: no zelvora_${version}_*.deb" >&2
  exit 1
fi
deb=${debs[0]}

# ---- control fields
[[ $(dpkg-deb -f "$deb" Package) == zelvora ]] || fail "package name $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version $(dpkg-deb -f "$deb" Version)"
[[ $(dpkg-deb -f "$deb" Architecture) == "$(dpkg --print-architecture)" ]] || fail "architecture"
# Depends, one alternative group a line, versions left out.
depends=$(dpkg-deb -f "$deb" Depends | sed 's/ *([^)]*)//g; s/, */\n/g')
for needed in libavcodec-extra59 libavformat59 libavutil57 libswscale6 libswresample4 libavfilter8 libavdevice59 \
  libsdl2-2.0-0 libqt6widgets6 qt6-qpa-plugins qt6-translations-l10n 'fonts-noto-cjk | fonts-wqy-microhei' \
  libqt6core6 libstdc++6 libc6; do
  grep -qxF "$needed" <<<"$depends" || fail "Depends lacks $needed (it is: $(dpkg-deb -f "$deb" Depends))"
done

# ---- files: the install tree under /usr, nothing under /usr/local
files=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
for file in usr/bin/zelvora usr/bin/zelvora-cli usr/share/applications/example.zelvora.Zelvora.desktop \
  usr/share/metainfo/example.zelvora.Zelvora.metainfo.xml usr/share/icons/hicolor/16x16/apps/zelvora.png \
  usr/share/icons/hicolor/256x256/apps/zelvora.png usr/share/icons/hicolor/scalable/apps/zelvora.svg \
  usr/share/man/man1/zelvora-cli.1.gz usr/share/bash-completion/completions/zelvora-cli \
  usr/share/zelvora/sounds/ring001.wav usr/share/zelvora/help/index.html; do
  grep -qxF "$file" <<<"$files" || fail "the package lacks /$file"
done
grep -q '^usr/local/' <<<"$files" && fail "the package installs under /usr/local"

# ---- post-install and post-removal: the desktop database and the icon
# cache, seen through stand-ins on PATH that record their calls
dpkg-deb -e "$deb" "$work/control"
fake=$work/fake
mkdir -p "$fake"
for tool in update-desktop-database gtk-update-icon-cache; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$work/calls" >"$fake/$tool"
  chmod +x "$fake/$tool"
done
for script in postinst:configure postrm:remove; do
  name=${script%%:*} action=${script#*:}
  [[ -x $work/control/$name ]] || { fail "no executable $name"; continue; }
  rm -f "$work/calls"
  PATH=$fake:$PATH sh "$work/control/$name" "$action" || fail "$name $action exits $?"
  grep -qx 'update-desktop-database -q /usr/share/applications' "$work/calls" 2>/dev/null ||
    fail "$name $action does not update the desktop database"
  if [[ -f /usr/share/icons/hicolor/index.theme ]]; then
    grep -qx 'gtk-update-icon-cache -q -t -f /usr/share/icons/hicolor' "$work/calls" ||
      fail "$name $action does not update the icon cache"
  fi
done
rm -f "$work/calls"
PATH=$fake:$PATH sh "$work/control/postinst" abort-upgrade
[[ ! -e $work/calls ]] || fail "postinst abort-upgrade updates caches"

# ---- the programs as unpacked: stripped, and zelvora-cli lists every format
dpkg-deb -x "$deb" "$work/tree"
cli=$work/tree/usr/bin/zelvora-cli
formats=$("$cli" formats | wc -l)
[[ $formats == 165 ]] || fail "the packaged zelvora-cli lists $formats formats"
[[ $("$cli" --version) == "zelvora-cli $version" ]] || fail "the packaged zelvora-cli --version"
for program in zelvora zelvora-cli; do
  file "$work/tree/usr/bin/$program" | grep -q ', stripped' || fail "/usr/bin/$program is not stripped"
done

((failures == 0)) || exit 1
echo "$(basename "$deb"): all checks passed"
