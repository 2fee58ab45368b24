find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network WebSockets Svg SvgWidgets
             Concurrent WebEngineWidgets WebChannel Test HttpServer Sql)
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
# The public-suffix rule for matching a page to a dApp's stated site, over the distribution's list.
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
# Where Qt takes its fonts from fontconfig, the host program loads its configuration early.
if(UNIX AND NOT APPLE)
  pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
endif()

# The shared libraries of the program bind calls to their own functions at link time instead
# of through the dynamic linker at each start (Qt's own libraries are linked the same way).
# Data symbols stay interposable, so statics shared with the tests keep one address.
function(corvane_bind_own_functions target)
  if(UNIX AND NOT APPLE)
    target_link_options(${target} PRIVATE LINKER:-Bsymbolic-functions)
  endif()
endfunction()

qcoro_enable_coroutines()
