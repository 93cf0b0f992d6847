# Every third-party library the project links, found once here so that the
# library folders only name imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)                  # benchmark::benchmark (bench/ folders)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(Boost 1.81 REQUIRED)                 # Boost::headers (Asio)
find_package(date REQUIRED)                       # date::date, date::date-tz
find_package(tomlplusplus REQUIRED)               # tomlplusplus::tomlplusplus
find_package(OpenSSL REQUIRED)                    # OpenSSL::Crypto (MD5)
find_package(CURL REQUIRED)                       # CURL::libcurl
find_package(ZLIB REQUIRED)                       # ZLIB::ZLIB
find_package(LibArchive REQUIRED)                 # LibArchive::LibArchive

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)   # Info.plist of an update bundle
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac++ flac)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)   # loopback servers: the recordings, the tests
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)

# Desktop-only libraries: only the desktop program's platform layer links
# these; nothing the MCP mode or the engine links touches them.
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(NOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xtst xcb xscrnsaver)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)   # the focused field's role, for dictation
