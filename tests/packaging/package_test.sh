#!/usr/bin/env bash
# The install and the Debian package as a user and a packager meet them: `cmake --install` puts
# every file in the GNU layout and in the manifest; the package holds the programs under /usr/bin,
# stripped, with its Depends, a fitting section, the menu entry, icon, metadata, manual pages and
# copyright file, all of which the distribution's checkers accept; and the installed program,
# run as an ordinary user, keeps its settings in that user's folders and writes nothing where it
# is installed. `Tessaline --version` answers without a display.
#   package_test.sh BUILD_DIR
set -uo pipefail
build=$1
app_id=example.ravelmont.Tessaline
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
work=$(mktemp -d)
window_pid=""
trap '[ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null; rm -rf "$work"' EXIT

# ---- cmake --install ----
if cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
    (cd "$work/prefix" && find . -mindepth 1 -maxdepth 1 | sort) >"$work/top"
    [ "$(cat "$work/top")" = "$(printf './bin\n./libexec\n./share')" ] ||
        fail "the prefix's root holds: $(tr '\n' ' ' <"$work/top")"
    for file in bin/Tessaline bin/ravelmont-verify libexec/ravelmont/ravelmont-demo-service \
        share/applications/$app_id.desktop share/icons/hicolor/scalable/apps/$app_id.svg \
        share/metainfo/$app_id.metainfo.xml share/doc/ravelmont/copyright; do
        [ -s "$work/prefix/$file" ] || fail "cmake --install does not install $file"
    done
    for picture in help.svg keys.svg cart.svg; do
        [ -z "$(find "$work/prefix" -name "$picture")" ] || fail "the compiled-in $picture is installed"
    done
    (cd "$work/prefix" && find . -type f | sed 's|^\.|'"$work/prefix"'|' | sort) >"$work/files"
    sort "$build/install_manifest.txt" >"$work/manifest"
    unlisted=$(comm -23 "$work/files" "$work/manifest")
    [ -z "$unlisted" ] || fail "installed but not in install_manifest.txt: $unlisted"
else
    fail "cmake --install: $(cat "$work/install.log")"
fi

# ---- the package ----
if cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
    deb=$(ls "$work"/package/ravelmont_*.deb 2>/dev/null | head -1)
else
    fail "cpack: $(cat "$work/cpack.log")"
    deb=""
fi
if [ -n "$deb" ]; then
    dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|/$||' >"$work/contents"
    outside=$(grep -v '^\./usr' "$work/contents" | grep -vx '\.')
    [ -z "$outside" ] || fail "the package holds files outside /usr: $outside"
    for file in usr/bin/Tessaline usr/bin/ravelmont-verify usr/share/applications/$app_id.desktop \
        usr/share/icons/hicolor/scalable/apps/$app_id.svg usr/share/metainfo/$app_id.metainfo.xml \
        usr/share/man/man1/ravelmont-verify.1.gz usr/share/man/man1/Tessaline.1.gz \
        usr/share/bash-completion/completions/ravelmont-verify usr/share/doc/ravelmont/copyright; do
        grep -qx "\./$file" "$work/contents" || fail "the package lacks /$file"
    done
    grep -q 'demo-service' "$work/contents" && fail "the demo service is in the program's package"
    section=$(dpkg-deb -f "$deb" Section)
    [ "$section" = mail ] || fail "Section: $section"
    depends=$(dpkg-deb -f "$deb" Depends)
    for dependency in libqt6svg6 libqt6core6 libqt6widgets6 libcurl4 libc6; do
        grep -q "\b$dependency\b" <<<"$depends" || fail "Depends lacks $dependency: $depends"
    done
    dpkg-deb -x "$deb" "$work/root"
    for program in Tessaline ravelmont-verify; do
        file "$work/root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
    done
    desktop-file-validate "$work/root/usr/share/applications/$app_id.desktop" >"$work/desktop.log" 2>&1 ||
        fail "desktop-file-validate: $(cat "$work/desktop.log")"
    appstreamcli validate --no-net "$work/root/usr/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
        fail "appstreamcli: $(cat "$work/appstream.log")"
    grep -q '<project_license>MIT</project_license>' "$work/root/usr/share/metainfo/$app_id.metainfo.xml" ||
        fail "the metadata names no MIT licence"
    grep -q '^License: Expat' "$work/root/usr/share/doc/ravelmont/copyright" || fail "the copyright file names no licence"
    errors=$(lintian "$deb" 2>/dev/null | grep '^E:')
    [ -z "$errors" ] || fail "lintian: $errors"

    # ---- the installed program, run as an ordinary user ----
    prefix="$work/root/usr"
    home="$work/home"
    mkdir -p "$home" "$work/cwd"
    (cd "$work/root" && find . | sort) >"$work/before"
    as_user=(env -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME="$home")
    run_as_user() {
        (cd "$work/cwd" && "${as_user[@]}" "$@")
    }
    version=$(run_as_user "$prefix/bin/Tessaline" --version 2>&1)
    status=$?
    [ $status -eq 0 ] && grep -q '3\.2' <<<"$version" || fail "Tessaline --version without a display: $status, $version"
    help=$(run_as_user "$prefix/bin/Tessaline" --help 2>&1) || fail "Tessaline --help: $help"
    grep -q 'Usage: Tessaline' <<<"$help" || fail "Tessaline --help: $help"
    [ -z "$(find "$home" "$work/cwd" -mindepth 1)" ] || fail "--version and --help wrote $(find "$home" "$work/cwd")"

    # The window writes its settings at its first start; the test waits for them, then ends it.
    settings="$home/.config/Ravelmont/Tessaline.ini"
    # exec: the window takes the subshell's place, so that its PID is the one the test ends.
    (cd "$work/cwd" && exec "${as_user[@]}" QT_QPA_PLATFORM=offscreen "$prefix/bin/Tessaline") >"$work/window.log" 2>&1 &
    window_pid=$!
    for _ in $(seq 300); do
        [ -s "$settings" ] && break
        kill -0 "$window_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$window_pid" 2>/dev/null
    wait "$window_pid" 2>/dev/null
    window_pid=""
    ! pgrep -f "^$prefix/bin/Tessaline" >/dev/null || fail "the window outlived the test's end of it"
    grep -q '^Maxthreads=10' "$settings" 2>/dev/null ||
        fail "the installed window wrote no settings to $settings: $(cat "$work/window.log")"
    (cd "$work/root" && find . | sort) >"$work/after"
    [ "$(cat "$work/before")" = "$(cat "$work/after")" ] ||
        fail "the installed window wrote into its prefix: $(diff "$work/before" "$work/after")"
    [ -z "$(find "$work/cwd" -mindepth 1)" ] || fail "the installed window wrote into the current folder"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "install and package: all checks passed"
