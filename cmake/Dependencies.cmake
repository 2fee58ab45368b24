find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network WebSockets Svg SvgWidgets
             Concurrent WebEngineWidgets WebChannel Test HttpServer)
find_package(QCoro6 REQUIRED COMPONENTS Core Network WebSockets)
find_package(Qt6Keychain REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SECP256K1 REQUIRED IMPORTED_TARGET libsecp256k1)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
# Reads QR codes from images the user opens, drops or pastes.
pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)

qcoro_enable_coroutines()
