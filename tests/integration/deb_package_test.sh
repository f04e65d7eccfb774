#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as dpkg and an installer see it:
# its files, its control data, lintian, and the programs run from the unpacked package.
#   deb_package_test.sh BUILD_DIR
set -uo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $what" >&2
    fi
}
finish() {
    echo "$passed passed, $failed failed"
    [[ $failed -eq 0 ]]
    exit
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAILED: cpack" >&2
    failed=1
    finish
fi
deb=$(echo "$work"/cpack/*.deb)
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

# Files: the three programs, their manual pages, the desktop entry and icons, the service, the
# data the programs seed a user's folder from, and what every Debian package documents.
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
has() { grep -qxF "$1" "$work/contents"; }
for path in /usr/bin/kestrel /usr/bin/kestrel-cli /usr/bin/kestrel-server \
    /usr/share/man/man1/kestrel.1.gz /usr/share/man/man1/kestrel-cli.1.gz \
    /usr/share/man/man8/kestrel-server.8.gz /usr/share/applications/kestrel.desktop \
    /usr/share/icons/hicolor/scalable/apps/kestrel.svg /lib/systemd/system/kestrel-server.service \
    /etc/default/kestrel-server /usr/share/kestrel/defaults/inf.ini \
    /usr/share/kestrel/defaults/help/index.html /usr/share/kestrel/defaults/images/00/20.bmp \
    /usr/share/doc/kestrel/copyright /usr/share/doc/kestrel/changelog.gz; do
    check "the package holds $path" has "$path"
done
for size in 16 22 24 32 48 64 128 256; do
    check "a ${size}x${size} icon" has "/usr/share/icons/hicolor/${size}x${size}/apps/kestrel.png"
done
check "nothing under /usr/local" bash -c "! grep -q '^/usr/local' '$work/contents'"

# Control data. Linked libraries come from dpkg-shlibdeps (Qt, libsodium); plugins and data
# that are only loaded at run time are named by hand.
field() { dpkg-deb --field "$deb" "$1"; }
version=$(field Version)
check "Package is kestrel" test "$(field Package)" = kestrel
check "Section net" test "$(field Section)" = net
check "Priority optional" test "$(field Priority)" = optional
maintainer=$(field Maintainer)
check "Maintainer names the project with an address (got \"$maintainer\")" \
    grep -qE '^Kestrel maintainers <[^<>@ ]+@[^<>@ ]+\.[^<>@ ]+>$' <<<"$maintainer"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/kestrel/copyright >"$work/copyright"
check "the copyright file grants GPL-3.0 or later" grep -qxF 'License: GPL-3.0+' "$work/copyright"
check "the copyright file points to the licence text" \
    grep -qF '/usr/share/common-licenses/GPL-3' "$work/copyright"
depends=$(field Depends)
echo "Depends: $depends"
for dependency in libqt6widgets6 libqt6multimedia6 libsodium23 libc6 adduser libqt6sql6-sqlite \
    libqt6svg6 gstreamer1.0-plugins-base gstreamer1.0-plugins-good fonts-wqy-microhei; do
    check "Depends names $dependency" grep -qE "(^|, )$dependency( |,|$)" <<<"$depends"
done
dpkg-deb --info "$deb" >"$work/info"
for script in postinst prerm postrm conffiles; do
    check "control member $script" grep -qE "^ +[0-9]+ bytes, +[0-9]+ lines +\*? *$script" "$work/info"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$work/conffiles"
check "the settings file is a conffile" grep -qxF /etc/default/kestrel-server "$work/conffiles"

# Unpacked anywhere, the programs answer --version with the package's version, and find the
# installed defaults beside them.
dpkg -x "$deb" "$work/root"
for program in kestrel kestrel-cli kestrel-server; do
    out=$(timeout 30 "$work/root/usr/bin/$program" --version 2>&1)
    check "$program --version prints \"$program $version\" (got \"$out\")" \
        test "$out" = "$program $version"
done
unit="$work/root/lib/systemd/system/kestrel-server.service"
check "the unit runs the installed server" \
    grep -qxF 'ExecStart=/usr/bin/kestrel-server --data /var/lib/kestrel-server $KESTREL_SERVER_OPTIONS' "$unit"
check "the unit reads /etc/default/kestrel-server" \
    grep -qxF 'EnvironmentFile=-/etc/default/kestrel-server' "$unit"
check "the unit runs as kestrel-server" grep -qxF User=kestrel-server "$unit"
# No server listens on this offset's ports; the client seeds its data folder before it connects.
timeout 60 "$work/root/usr/bin/kestrel-cli" --server 127.0.0.1 --port-offset 64000 --name pkgtest \
    --password pkgtest --room 0 --no --home "$work/home" >"$work/cli.log" 2>&1
status=$?
check "kestrel-cli fails to connect with exit 1 (got $status)" test $status -eq 1
check "kestrel-cli seeds its data folder from the unpacked defaults" \
    cmp -s "$work/home/help/index.html" "$work/root/usr/share/kestrel/defaults/help/index.html"
check "the unpacked server sets up a data folder" \
    bash -c "printf 'secret99\n' | KESTREL_PWHASH_COST=min '$work/root/usr/bin/kestrel-server' \
        --data '$work/server' add-user pkgtest - >/dev/null"

# The unpacked server serving from a data folder laid out as the unit has it (StateDirectory
# mode 0750, UMask 0027): its own TLS key is the owner's only, in a folder only the owner lists,
# and the TLS ports show the certificate its fingerprint command names.
state="$work/var/lib/kestrel-server"
mkdir -p "$state" && chmod 0750 "$state"
served=no
for attempt in 0 1 2 3 4; do
    offset=$((12000 + (($$ + attempt * 37) % 150) * 211))
    (umask 0027 && exec "$work/root/usr/bin/kestrel-server" --data "$state" \
        --port-offset "$offset" >"$work/serve.out" 2>"$work/serve.err") &
    server=$!
    for _ in $(seq 100); do
        grep -q listening "$work/serve.out" 2>/dev/null && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    if grep -q listening "$work/serve.out"; then
        served=yes
        break
    fi
    wait "$server"
done
check "the unpacked server serves (log: $(tail -n 3 "$work/serve.err" 2>/dev/null))" test $served = yes
if [[ $served = yes ]]; then
    check "the TLS key is mode 0600 (got $(stat -c %a "$state/tls/key.pem" 2>&1))" \
        test "$(stat -c %a "$state/tls/key.pem")" = 600
    check "the tls folder is mode 0700 (got $(stat -c %a "$state/tls" 2>&1))" \
        test "$(stat -c %a "$state/tls")" = 700
    printed=$("$work/root/usr/bin/kestrel-server" --data "$state" fingerprint)
    shown=$(openssl s_client -connect "127.0.0.1:$((900 + offset + 10000))" </dev/null 2>/dev/null |
        openssl x509 -noout -fingerprint -sha256 | sed 's/^.*=//; s/://g' | tr 'A-F' 'a-f')
    check "the TLS account port shows the certificate fingerprint names ($printed, $shown)" \
        test "$printed" = "SHA256:$shown"
    kill -TERM "$server"
    wait "$server"
    status=$?
    check "the server stops on SIGTERM with exit 0 (got $status)" test $status -eq 0
fi

# lintian: no errors. Its warnings are printed for whoever reads the log.
if command -v lintian >/dev/null; then
    lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1
    status=$?
    cat "$work/lintian"
    check "lintian finds no error" test $status -eq 0
else
    echo "FAILED: lintian is not installed (scripts/install-deps installs it)" >&2
    failed=$((failed + 1))
fi
finish
