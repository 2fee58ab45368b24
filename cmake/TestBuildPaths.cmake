# Gives a program that uses the tests' support library what only the build knows
# (tests/support/build_paths.h), through one generated source of its own. As compiler
# definitions these absolute paths would change the cache key of every source in each
# checkout and build folder, so a fresh clone would compile every test again.
#   corvane_test_build_paths(<target> DATA <dir> [PROGRAM <path>] [GALLERY <path>] [PASSDB <path>])
function(corvane_test_build_paths target)
  cmake_parse_arguments(arg "" "DATA;PROGRAM;GALLERY;PASSDB" "" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/build_paths_${target}.cpp)
  file(GENERATE OUTPUT ${source} CONTENT "#include \"support/build_paths.h\"
namespace corvane::test {
QString testDataDir() { return QStringLiteral(R\"(${arg_DATA})\"); }
QString testOutputDir() { return QStringLiteral(R\"(${CMAKE_BINARY_DIR}/test-output)\"); }
QString nodePackagesDir() { return QStringLiteral(R\"(${CMAKE_SOURCE_DIR}/tests/integration)\"); }
QString builtProgramPath() { return QStringLiteral(R\"(${arg_PROGRAM})\"); }
QString galleryProgramPath() { return QStringLiteral(R\"(${arg_GALLERY})\"); }
QString projectVersion() { return QStringLiteral(R\"(${PROJECT_VERSION})\"); }
QString pamPassdb() { return QStringLiteral(R\"(${arg_PASSDB})\"); }
}
")
  target_sources(${target} PRIVATE ${source})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
