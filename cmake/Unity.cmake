# Batched compilation: each target's sources are compiled several to a translation unit, which
# parses the Qt headers once per batch instead of once per file (most of a cold build's time).
# CMake's own unity build writes absolute paths into its batch files, so every checkout would
# miss the compiler cache; scripts/unity-batches.py writes them relative to the source folder
# and keeps two files that define the same internal name out of one batch.
option(CORVANE_UNITY_BUILD "Compile each target's sources in batches (an edit rebuilds its batch)" ON)
set(CORVANE_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(corvane_unity target)
  if(NOT CORVANE_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(listed "")
  set(members "")
  set(kept "")
  foreach(src IN LISTS sources)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" generated)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${path}" ours)
    if(NOT src MATCHES "\\.cpp$" OR generated OR NOT ours)
      list(APPEND kept ${src})
      continue()
    endif()
    string(APPEND listed "${path}\n")
    list(APPEND members ${path})
  endforeach()
  if(NOT members)
    return()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
  file(WRITE ${out}.list "${listed}")
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/unity-batches.py
            ${CMAKE_SOURCE_DIR} ${out} ${CORVANE_UNITY_BATCH_SIZE} ${out}.list
    OUTPUT_VARIABLE batches RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "unity-batches.py failed for ${target}")
  endif()
  string(REPLACE "\n" ";" batches "${batches}")
  # The batched sources leave the target's list (a source file's properties are shared by every
  # target of its folder, so marking them would take them from another target that lists them
  # too); the script keeps sources that automoc must see on their own out of the batches.
  foreach(line IN LISTS batches)
    string(REPLACE "|" ";" parts "${line}")
    list(POP_FRONT parts batch)
    if(batch STREQUAL "alone")
      list(APPEND kept ${parts})
      continue()
    endif()
    list(APPEND kept ${batch})
    # GCC warns about a type of an unnamed namespace used in a coroutine frame of a file that is
    # not the main file, which in a batch every member is.
    set_source_files_properties(${batch} TARGET_DIRECTORY ${target} PROPERTIES
                                COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # Which names a file defines decides its batch; a fresh configure (as CI makes) sorts a new
  # clash out, an incremental build reports it as a redefinition until the next configure.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/scripts/unity-batches.py)
endfunction()
