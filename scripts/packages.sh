# Sourced by the project's scripts: ensure_packages PACKAGE... installs the
# Debian packages that are missing (as root, or through sudo), after one
# apt-get update.
ensure_packages() {
    local missing=() package sudo=""
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    ((${#missing[@]})) || return 0
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# What the networked engine's audio and video need: the Janus media server
# (a separate process; its videoroom plugin and HTTP transport) and
# GStreamer's webrtcbin with VP8, Opus and the ICE agent, to build and run.
media_packages=(janus gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-nice libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev)

# What building and testing the SDK needs (iproute2 makes the network
# namespaces of the two-host test; the networked engine initialises OpenSSL,
# hence libssl-dev; the media packages the engine's media).
lumo_packages=(cmake ninja-build g++ pkg-config qtbase5-dev libqt5sql5-sqlite libqt5sql5-psql libmosquitto-dev
    rapidjson-dev mosquitto openssl libssl-dev postgresql iproute2 "${media_packages[@]}")

# What the classroom window example needs besides: libyuv for its video, and
# a private X server for its test in a real window.
classroom_packages=(libyuv-dev xvfb xauth)

# What the Qt Quick classroom needs besides, for Qt 5 and for Qt 6: the QML
# engine's development files and the QML modules its window imports.
classroom_qml_packages=(qtdeclarative5-dev qml-module-qtquick2 qml-module-qtquick-window2
    qml-module-qtquick-layouts qml-module-qtquick-controls2 qml-module-qtquick-templates2)
classroom_qml_qt6_packages=(qt6-declarative-dev qml6-module-qtquick qml6-module-qtquick-window
    qml6-module-qtquick-layouts qml6-module-qtquick-controls qml6-module-qtquick-templates
    qml6-module-qtqml-workerscript)

# What the build against Qt 6 needs besides (it brings the OpenGL headers
# that Qt 6's Gui package looks for).
lumo_qt6_packages=(qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql)

# Node.js 20 or later, which the aedes broker of the tests needs: the one on
# PATH when it is new enough, else node 20 from the npm registry (with
# Debian's nodejs and npm to fetch it) under build/node. Prints the
# directory that holds the node to use.
ensure_node() {
    local major prefix=$PWD/build/node
    major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
    if ((major >= 20)); then
        dirname "$(command -v node)"
        return
    fi
    command -v npm >/dev/null || ensure_packages nodejs npm >&2
    if [ ! -x "$prefix/node_modules/.bin/node" ]; then
        npm install --prefix "$prefix" --no-audit --no-fund --loglevel=error node@20 >&2
    fi
    echo "$prefix/node_modules/.bin"
}
