# Every external library the tree uses, found once; subsystem folders link the imported targets.
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

find_package(Threads REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Xml Qml Quick QuickWidgets Test WebKit WebKitWidgets)
# Qt's test library hands every program linking it the build tree's path (QT_TESTCASE_BUILDDIR,
# for QFINDTESTDATA, which no test uses); a path in the flags would keep a clone at another place
# from reusing the compiler cache's objects.
get_target_property(qt_test_definitions Qt5::Test INTERFACE_COMPILE_DEFINITIONS)
list(FILTER qt_test_definitions EXCLUDE REGEX "^QT_TESTCASE_BUILDDIR=")
set_target_properties(Qt5::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${qt_test_definitions}")
find_package(QXmpp 1.4 REQUIRED)
find_package(KF5Sonnet 5.103 REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread log log_setup filesystem system date_time)
find_package(OpenSSL 3.0 REQUIRED)
find_package(CURL REQUIRED)
find_package(Protobuf 3.21 REQUIRED)
find_package(jsoncpp 1.9 CONFIG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SRTP2 REQUIRED IMPORTED_TARGET libsrtp2>=2.5)
pkg_check_modules(NICE REQUIRED IMPORTED_TARGET nice>=0.1.21)
pkg_check_modules(VPX REQUIRED IMPORTED_TARGET vpx>=1.12)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus>=1.3)
pkg_check_modules(APM REQUIRED IMPORTED_TARGET webrtc-audio-processing>=0.3)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp>=1.2)
pkg_check_modules(CANBERRA REQUIRED IMPORTED_TARGET libcanberra)
pkg_check_modules(XSS REQUIRED IMPORTED_TARGET xscrnsaver x11)
pkg_check_modules(V4L2 REQUIRED IMPORTED_TARGET libv4l2)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
# Benchmarks feed and record sound servers in real time.
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
pkg_check_modules(GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0>=1.22)
# D-Bus, to ask the desktop's RealtimeKit for real time on audio threads.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# Screen capture and the window renderer: shared-memory images, window pixmaps, the pointer image.
pkg_check_modules(X11_CAPTURE REQUIRED IMPORTED_TARGET x11 x11-xcb xcb xext xcomposite xfixes)
find_package(PNG 1.6 REQUIRED)

# No pkg-config file or CMake package: libyuv, Jerasure, gf-complete, sonic.
find_path(YUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(YUV_LIBRARY yuv REQUIRED)
add_library(yuv::yuv UNKNOWN IMPORTED)
set_target_properties(yuv::yuv PROPERTIES IMPORTED_LOCATION ${YUV_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${YUV_INCLUDE_DIR})

find_path(SONIC_INCLUDE_DIR sonic.h REQUIRED)
find_library(SONIC_LIBRARY sonic REQUIRED)
add_library(sonic::sonic UNKNOWN IMPORTED)
set_target_properties(sonic::sonic PROPERTIES IMPORTED_LOCATION ${SONIC_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${SONIC_INCLUDE_DIR})

find_path(JERASURE_INCLUDE_DIR jerasure.h REQUIRED)
find_library(JERASURE_LIBRARY Jerasure REQUIRED)
find_path(GFC_INCLUDE_DIR gf_complete.h REQUIRED)
find_library(GFC_LIBRARY gf_complete REQUIRED)
add_library(jerasure::jerasure UNKNOWN IMPORTED)
set_target_properties(jerasure::jerasure PROPERTIES IMPORTED_LOCATION ${JERASURE_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES "${JERASURE_INCLUDE_DIR};${JERASURE_INCLUDE_DIR}/jerasure;${GFC_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES ${GFC_LIBRARY})

# Debian's interpreter, not a per-user one, so tests also run as other users.
find_program(PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(OPENSSL_PROGRAM openssl REQUIRED)

# The code prettifier of the chat page, from Debian's libjs-prettify, compiled into its resources.
find_path(PRETTIFY_DIR prettify.js PATHS /usr/share/javascript/prettify NO_DEFAULT_PATH REQUIRED)

# The client's button and menu icons: Debian's Adwaita icon theme, tinted with ImageMagick; the
# chat page's icon font from fonts-fork-awesome.
find_program(IMAGEMAGICK_CONVERT convert REQUIRED)
find_path(ICON_THEME_DIR index.theme PATHS /usr/share/icons/Adwaita NO_DEFAULT_PATH REQUIRED)
find_file(ICON_FONT_FILE forkawesome-webfont.ttf PATHS /usr/share/fonts/truetype/fork-awesome NO_DEFAULT_PATH REQUIRED)
