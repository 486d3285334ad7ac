#!/usr/bin/env bash
# Builds the Debian package (the package preset: the programs only), checks it with lintian,
# installs it on this machine, runs both installed programs on a temporary
# data folder (the window on the offscreen platform until it has painted),
# checks the port right, walks a new site through as an ordinary user and
# root would, then removes and purges the package and checks that the data
# folder was left alone. The machine is left as it was found, on failure as
# well (the package purged, the test's user and group removed): when quenby
# is already installed, the test says so and stops.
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

rm -f build/package/quenby_*.deb
cmake --workflow --preset package
# The operator's side of the site, through the libraries of a release build of
# the same sources (the package's build has no tests).
cmake --preset release >/dev/null
cmake --build --preset release --target test_site_operator
debs=(build/package/quenby_*.deb)
((${#debs[@]} == 1)) || fail "expected one package in build/package, found: ${debs[*]}"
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

# The site test makes a user (with a group of its own name, as useradd does
# on Debian) and a group of operators on this machine, and takes them away
# again. The operators' group has another name, so that setup must make it.
site_user=quenby-site-test
site_group=quenby-site-ops
for name in "$site_user" "$site_group"; do
    ! getent passwd "$name" >/dev/null || fail "user $name exists; a run before did not end"
    ! getent group "$name" >/dev/null || fail "group $name exists; a run before did not end"
done

work=$(mktemp -d)
installed=0
program=
# Runs on every exit: a failing step leaves nothing behind, and a cleanup
# that fails fails the test.
cleanup() {
    local status=$? left=()
    if [[ -n $program ]]; then
        kill "$program" 2>/dev/null || true
        wait "$program" 2>/dev/null || true
    fi
    if ((installed)) && [[ $(package_status) != not-installed ]]; then
        apt_get purge quenby >/dev/null || true
        [[ $(package_status) == not-installed ]] || left+=("the package quenby")
    fi
    if getent passwd "$site_user" >/dev/null; then
        "${sudo_cmd[@]}" userdel "$site_user" || left+=("the user $site_user")
    fi
    for name in "$site_user" "$site_group"; do
        if getent group "$name" >/dev/null; then
            "${sudo_cmd[@]}" groupdel "$name" || left+=("the group $name")
        fi
    done
    "${sudo_cmd[@]}" rm -rf "$work"
    if ((${#left[@]})); then
        echo "package test: could not take away: ${left[*]}" >&2
        exit 1
    fi
    exit "$status"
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
# Qt's runtime folder, which it would otherwise make under /tmp for each user.
mkdir -m 700 "$work/runtime"
# Runs a command with /srv replaced by $work/srv, without a network; unshare
# and sh exec into the command, so it keeps their process id.
isolated=(unshare --net --mount --map-root-user sh -c 'mount --bind "$0" /srv && exec "$@"'
    "$work/srv" env XDG_RUNTIME_DIR="$work/runtime")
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
# A report as a PDF, drawn by the installed helper.
"${isolated[@]}" quenby-admin --data-folder "$data" report who-has-what --pdf "$work/who.pdf"
[[ $(head -c 5 "$work/who.pdf") == %PDF- ]] || fail "quenby-admin report --pdf wrote no PDF"

# The window prints through its module, which it opens when a report is asked
# for: Qt Print Support is no library the program needs to start.
[[ -f /usr/libexec/quenby/quenby-print.so ]] || fail "the print module is not installed"
! ldd /usr/bin/quenby | grep -E 'libQt6PrintSupport' ||
    fail "quenby needs Qt Print Support at start"

# The window is started as a user would start it, on the offscreen platform.
# Qt logs its painting; once every pattern given has been logged, the program
# has started and is ended (painted). The command must keep the process id it
# is started with, so that ending it ends the program.
source scripts/painted.sh
# Given after a command's env, as sudo would drop them before it.
paint_logging=(QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.widgets.painting=true')

# On the shared data folder: the main window with the list is drawn and flushed.
log=$work/quenby.log
"${isolated[@]}" "${paint_logging[@]}" quenby >"$log" 2>&1 &
program=$!
painted "$log" 'Drawing .* of TGageGrid(.*name="TMSFMXGrid1")' \
    'Flushing .* of TMainForm(.*name="MainForm")' ||
    fail "quenby did not paint its main window within 60 s"
echo "package test: quenby painted its main window"

# The site, as a new installation meets it: an ordinary user, /srv without
# the data folder. Runs as real root in a mount namespace of its own (setup
# adds a group to this machine), without a network.
chmod 755 "$work"
site=$work/site
mkdir -p "$site"
"${sudo_cmd[@]}" useradd --no-create-home --shell /usr/sbin/nologin "$site_user"
"${sudo_cmd[@]}" install -d -m 700 -o "$site_user" -g "$site_user" "$work/user-runtime"
on_site=("${sudo_cmd[@]}" unshare --net --mount sh -c 'mount --bind "$0" /srv && exec "$@"' "$site")
as_user=("${on_site[@]}" setpriv --reuid="$site_user" --regid="$site_user" --init-groups
    env HOME="$work" XDG_RUNTIME_DIR="$work/user-runtime")
# The operator's side through the libraries, from a folder the user may read
# but not write, as the installed program's: the data folder must come from
# the chain, never from beside the program. The test finds the print module
# from its own folder as the program does: the installed one, through a link.
operator_test=$work/bin/test_site_operator
install -d -m 755 "$work/bin"
install -m 755 build/release/bin/test_site_operator "$operator_test"
ln -s /usr/libexec "$work/libexec"
run_operator_test() {
    "${as_user[@]}" QUENBY_SITE_FOLDER=/srv/Orrintek/Tarnwell/ "$operator_test" "$1" \
        >"$work/$1.log" 2>&1 && grep -q "^PASS   : TestSiteOperator::$1()" "$work/$1.log" ||
        { cat "$work/$1.log" >&2 && false; }
}
marker=$work/before-site
touch "$marker"

errors=$("${as_user[@]}" quenby-admin list 2>&1 >/dev/null) &&
    fail "quenby-admin list ran without a data folder"
grep -q "sudo quenby-admin setup" <<<"$errors" || fail "quenby-admin list said: $errors"
# The window shows the same message in its plain message box, then waits.
log=$work/quenby-site.log
"${as_user[@]}" "${paint_logging[@]}" quenby >"$log" 2>&1 &
program=$!
painted "$log" 'Flushing .* of QMessageBox' || fail "quenby showed no message without a data folder"
run_operator_test start_without_data_folder_names_setup ||
    fail "the start without a data folder told the user otherwise"
created=$(find /usr -newer "$marker" -not -type d 2>/dev/null | head -5)
[[ -z $created ]] || fail "a start without a data folder created: $created"
[[ -z $(ls -A "$site") ]] || fail "a start without a data folder created: $(ls -A "$site")"

said=$("${on_site[@]}" quenby-admin setup --group "$site_group")
echo "$said"
grep -qx "created the group $site_group" <<<"$said" || fail "setup made no group"
"${sudo_cmd[@]}" usermod -aG "$site_group" "$site_user"
data=$site/Orrintek/Tarnwell
"${sudo_cmd[@]}" sqlite3 "$data/gages.mdb" "INSERT INTO GageMaster (Gage_ID, GageSN, GageUser,
    CheckedOut, Active) VALUES (7, 'SN-7', 'W. Holder', 1, -1)"
"${as_user[@]}" quenby-admin checkin --no-notify --user "A. Operator" 7 ||
    fail "the operator's check-in failed"
[[ $(sqlite3 "$data/checkedout.mdb" "SELECT COUNT(*) FROM Brenmoor") == 1 ]] ||
    fail "the check-in wrote no log row"
run_operator_test operator_saves_names_in_the_settings_window ||
    fail "the operator could not save operators in the settings window"
run_operator_test operator_prints_a_report_into_a_pdf ||
    fail "the operator could not print a report from the window"
grep -q '^C\. Operator=' "$data/CheckIn.ini" || fail "CheckIn.ini holds no saved operators"
not_shared=$(find "$data" -mindepth 1 \( -not -perm -g+w -o -not -group "$site_group" \))
[[ -z $not_shared ]] || fail "not writable for the group after the operator's work: $not_shared"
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
