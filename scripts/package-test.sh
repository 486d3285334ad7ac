#!/usr/bin/env bash
# Builds the Debian package from the release preset, checks it with lintian,
# installs it on this machine, runs both installed programs on a temporary
# data folder (the window on the offscreen platform until it has painted),
# checks the port right, then removes and purges the package and checks that
# the data folder was left alone. The machine is left as it was found: when
# quenby is already installed, the test says so and stops.
#
# Every run of an installed program is wrapped in network and mount
# namespaces of its own: nothing it does can reach the machine's network, and
# the shared data folder /srv/Orrintek/Tarnwell/ is a temporary one.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
apt_get() {
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"
}
fail() {
    echo "package test: $*" >&2
    exit 1
}
package_status() {
    dpkg-query -W -f='${db:Status-Status}' quenby 2>/dev/null || echo not-installed
}

# The package is machine-wide: one test at a time.
exec 9>"${TMPDIR:-/tmp}/quenby-package-test.lock"
flock 9

[[ -d /srv ]] || fail "the test stands a temporary folder in for /srv, which this machine lacks"
if [[ $(package_status) != not-installed ]]; then
    fail "quenby is already on this machine ($(package_status)); the test installs and purges" \
        "the package, so it leaves that installation alone and stops here"
fi

rm -f build/release/quenby_*.deb
cmake --workflow --preset package
debs=(build/release/quenby_*.deb)
((${#debs[@]} == 1)) || fail "expected one package in build/release, found: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb --field "$deb" Version)
echo "package test: $deb"

lintian --fail-on error,warning "$deb"
desktop-file-validate packaging/quenby.desktop

# Every dependency is installed by scripts/install-deps.sh, so installing the
# package adds nothing else, and purging it takes away all it added.
extra=$(apt-get install -s "./$deb" | awk '/^Inst / && $2 != "quenby" { print $2 }')
[[ -z $extra ]] || fail "installing the package would also install: $extra" \
    "(scripts/install-deps.sh installs them)"

# The site test makes a user and a group of its own on this machine, and
# takes them away again.
site_user=quenby-site-test
site_group=quenby-site-test
! getent passwd "$site_user" >/dev/null || fail "user $site_user exists; a run before did not end"
! getent group "$site_group" >/dev/null || fail "group $site_group exists; a run before did not end"

work=$(mktemp -d)
installed=0
made_user=0
cleanup() {
    if ((installed)) && [[ $(package_status) != not-installed ]]; then
        apt_get purge quenby >/dev/null || true
    fi
    if ((made_user)); then "${sudo_cmd[@]}" userdel "$site_user" || true; fi
    if getent group "$site_group" >/dev/null; then "${sudo_cmd[@]}" groupdel "$site_group" || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

installed=1
apt_get install "./$deb"
[[ $(package_status) == installed ]] || fail "quenby is not installed: $(package_status)"

conffile="/etc/xdg/Orrintek Software/Tarnwell.conf"
dpkg-query -W -f='${Conffiles}\n' quenby | grep -qF " $conffile " ||
    fail "dpkg does not list $conffile as a conffile"
getcap /usr/bin/quenby | grep -q 'cap_net_bind_service=ep' ||
    fail "postinst did not grant cap_net_bind_service: '$(getcap /usr/bin/quenby)'"

data=$work/srv/Orrintek/Tarnwell
mkdir -p "$data"
# Runs a command with /srv replaced by $work/srv, without a network; unshare
# and sh exec into the command, so it keeps their process id.
isolated=(unshare --net --mount --map-root-user sh -c 'mount --bind "$0" /srv && exec "$@"'
    "$work/srv")
expect_line() {
    local what=$1 pattern=$2 text=$3
    grep -qxE "$pattern" <<<"$text" || fail "$what printed '$text', expected /$pattern/"
}
version_pattern="$(sed 's/\./\\./g' <<<"$version") \\(built [0-9]{4}-[0-9]{2}-[0-9]{2}\\)"
expect_line "quenby --version" "Quenby $version_pattern" "$("${isolated[@]}" quenby --version)"
expect_line "quenby-admin --version" "quenby-admin $version_pattern" \
    "$("${isolated[@]}" quenby-admin --version)"

"${isolated[@]}" quenby-admin --data-folder "$data" init
expect_line "quenby-admin list" "GageSN,GageUser,GageDescription,GageType,CheckedOutDate,Gage_ID" \
    "$("${isolated[@]}" quenby-admin --data-folder "$data" list)"

# The window is started on the shared data folder, as a user would start it.
# Qt logs its painting; once the main window with the list has been drawn and
# flushed, the program has started and is ended.
log=$work/quenby.log
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.widgets.painting=true' \
    "${isolated[@]}" quenby >"$log" 2>&1 &
program=$!
painted=0
for _ in $(seq 600); do
    if grep -q 'Drawing .* of TGageGrid(.*name="TMSFMXGrid1")' "$log" &&
        grep -q 'Flushing .* of TMainForm(.*name="MainForm")' "$log"; then
        painted=1
        break
    fi
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
if ((!painted)); then
    grep -v '^qt\.widgets\.painting' "$log" >&2 || true
    fail "quenby did not paint its main window within 60 s"
fi
echo "package test: quenby painted its main window"

# The site, as a new installation meets it: an ordinary user, /srv without
# the data folder. Runs as real root in a mount namespace of its own (setup
# adds a group to this machine), without a network.
chmod 755 "$work"
site=$work/site
mkdir -p "$site"
"${sudo_cmd[@]}" useradd --no-create-home --shell /usr/sbin/nologin "$site_user"
made_user=1
on_site=("${sudo_cmd[@]}" unshare --net --mount sh -c 'mount --bind "$0" /srv && exec "$@"' "$site")
as_user() {
    "${on_site[@]}" setpriv --reuid="$site_user" --regid="$site_user" --init-groups \
        env HOME="$work" "$@"
}
marker=$work/before-site
touch "$marker"

errors=$(as_user quenby-admin list 2>&1 >/dev/null) && fail "quenby-admin list ran without a data folder"
grep -q "sudo quenby-admin setup" <<<"$errors" || fail "quenby-admin list said: $errors"
# The window shows the same message in its plain message box, then waits.
log=$work/quenby-site.log
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.widgets.painting=true' as_user quenby >"$log" 2>&1 &
program=$!
told=0
for _ in $(seq 600); do
    if grep -q 'Flushing .* of QMessageBox' "$log"; then
        told=1
        break
    fi
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
((told)) || fail "quenby showed no message without a data folder"
created=$(find /usr -newer "$marker" -not -type d 2>/dev/null | head -5)
[[ -z $created ]] || fail "a start without a data folder created: $created"
[[ -z $(ls -A "$site") ]] || fail "a start without a data folder created: $(ls -A "$site")"

"${on_site[@]}" quenby-admin setup --group "$site_group"
"${sudo_cmd[@]}" usermod -aG "$site_group" "$site_user"
data=$site/Orrintek/Tarnwell
"${sudo_cmd[@]}" sqlite3 "$data/gages.mdb" "INSERT INTO GageMaster (Gage_ID, GageSN, GageUser,
    CheckedOut, Active) VALUES (7, 'SN-7', 'W. Holder', 1, -1)"
as_user quenby-admin checkin --no-notify --user "A. Operator" 7 ||
    fail "the operator's check-in failed"
[[ $(sqlite3 "$data/checkedout.mdb" "SELECT COUNT(*) FROM Brenmoor") == 1 ]] ||
    fail "the check-in wrote no log row"
not_shared=$(find "$data" -mindepth 1 \( -not -perm -g+w -o -not -group "$site_group" \))
[[ -z $not_shared ]] || fail "not writable for the group after a check-in: $not_shared"
site_snapshot() { (cd "$data" && find . -printf '%p %y %s %m %u %g %T@\n' | sort); }
set_up=$(site_snapshot)
again=$("${on_site[@]}" quenby-admin setup --group "$site_group")
grep -q "nothing to change" <<<"$again" || fail "a second setup said: $again"
[[ $(site_snapshot) == "$set_up" ]] || fail "a second setup changed the data folder"
echo "package test: the site was set up and used by an operator"

snapshot() { (cd "$work/srv" && find . -printf '%p %y %s %m %T@\n' | sort); }
before=$(snapshot)
site_before=$(site_snapshot)

apt_get remove quenby
[[ -e $conffile && ! -e /usr/bin/quenby ]] ||
    fail "removing should take the programs away and keep $conffile"
apt_get purge quenby
[[ $(package_status) == not-installed && ! -e $conffile ]] ||
    fail "purging should take $conffile away: $(package_status)"
installed=0

[[ $(snapshot) == "$before" ]] || fail "removing the package changed the data folder"
[[ $(site_snapshot) == "$site_before" ]] || fail "purging the package changed the site's data folder"
echo "package test: passed"
