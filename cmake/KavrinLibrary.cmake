# With KAVRIN_UNITY_BUILD on (CI and the README's test command turn it on
# for a fresh build folder), each library and test program is compiled as a
# few large units of up to 16 sources: a whole build does the work of parsing
# the common headers a few dozen times instead of several hundred. Off, every
# source is a unit of its own, which keeps the rebuild after a change to one
# file short.
option(KAVRIN_UNITY_BUILD "Unity build (faster whole builds)" OFF)
# KAVRIN_PRECOMPILE_HEADERS precompiles the standard headers, GoogleTest and
# Qt Widgets per target. That pays where a target has many units (the build
# of single sources); next to the unity build, whose targets have one to
# five units, writing the precompiled headers (90 to 370 MB each, with debug
# information) cost more than it saved: on two cores about a third of a
# whole build went into them.
option(KAVRIN_PRECOMPILE_HEADERS "Precompiled headers for the standard library, GoogleTest and Qt" OFF)

# The standard headers nearly every unit includes.
set(KAVRIN_COMMON_HEADERS <algorithm> <chrono> <filesystem> <functional> <map> <memory> <mutex>
    <optional> <sstream> <stdexcept> <string> <string_view> <thread> <vector>)

# _kavrin_unity(<target> [<header>...]): compiles the target's sources in
# batches when KAVRIN_UNITY_BUILD is on, and precompiles the given headers
# when KAVRIN_PRECOMPILE_HEADERS is on.
function(_kavrin_unity target)
  if(KAVRIN_PRECOMPILE_HEADERS AND ARGN)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
  if(NOT KAVRIN_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  # Inlined across a whole unit, std::string's copies make GCC 12 report
  # out-of-bounds copies on plain concatenations (false positives that move
  # with every change to a unit); the build of single sources keeps these
  # warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()

# kavrin_precompile_qt(<target>...): precompiles the Qt Widgets headers for
# targets built on Qt, when KAVRIN_PRECOMPILE_HEADERS is on.
function(kavrin_precompile_qt)
  if(NOT KAVRIN_PRECOMPILE_HEADERS)
    return()
  endif()
  foreach(target ${ARGN})
    target_precompile_headers(${target} PRIVATE <QtWidgets>)
  endforeach()
endfunction()

# kavrin_library(<target> [EXCLUDE <regex>] [DEPS <targets...>])
# Builds every .cpp/.c below the current folder into one static library whose
# include root is the project root, so headers are included as "core/Foo.h".
function(kavrin_library target)
  cmake_parse_arguments(KL "" "EXCLUDE" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(KL_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${KL_EXCLUDE}")
  endif()
  if(NOT sources)
    # A folder that holds only headers so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${KL_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  _kavrin_unity(${target} ${KAVRIN_COMMON_HEADERS})
  if(KL_DEPS)
    target_link_libraries(${target} PUBLIC ${KL_DEPS})
  endif()
endfunction()

# The headers of the test tree that start another program: those whose
# own text or .cpp forks, execs or runs a shell (ChildProcess.h, through
# which the launchers of real peers and of the built programs go;
# OpenSslServer.h; PrivateNetwork.h), and every header that includes one of
# them (or whose .cpp does). Worked out once per configure run.
function(_kavrin_integration_headers result)
  get_property(known GLOBAL PROPERTY KAVRIN_INTEGRATION_HEADERS SET)
  if(known)
    get_property(headers GLOBAL PROPERTY KAVRIN_INTEGRATION_HEADERS)
    set(${result} ${headers} PARENT_SCOPE)
    return()
  endif()
  set(root ${PROJECT_SOURCE_DIR})
  file(GLOB_RECURSE candidates RELATIVE ${root} CONFIGURE_DEPENDS ${root}/tests/*.h)
  set(headers "")
  set(grown TRUE)
  while(grown)
    set(grown FALSE)
    foreach(header ${candidates})
      if(header IN_LIST headers)
        continue()
      endif()
      string(REGEX REPLACE "\\.h$" ".cpp" source ${header})
      set(text "")
      foreach(file ${header} ${source})
        if(EXISTS ${root}/${file})
          file(READ ${root}/${file} part)
          string(APPEND text "${part}")
        endif()
      endforeach()
      set(starts FALSE)
      if(text MATCHES "(::|[^a-z_])(fork|execvp?|posix_spawnp?|popen|system|unshare)\\(")
        set(starts TRUE)
      endif()
      foreach(known ${headers})
        if(text MATCHES "#include \"${known}\"")
          set(starts TRUE)
          break()
        endif()
      endforeach()
      if(starts)
        list(APPEND headers ${header})
        set(grown TRUE)
      endif()
    endforeach()
  endwhile()
  set_property(GLOBAL PROPERTY KAVRIN_INTEGRATION_HEADERS ${headers})
  set(${result} ${headers} PARENT_SCOPE)
endfunction()

# One GoogleTest executable, registered with CTest case by case under a label.
function(_kavrin_test_executable target label sources deps needs)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${deps} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
      KAVRIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KAVRIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(needs)
    add_dependencies(${target} ${needs})
  endif()
  _kavrin_unity(${target} ${KAVRIN_COMMON_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "KAVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}" LABELS ${label})
endfunction()

# kavrin_test(<target> [DEPS <targets...>] [NEEDS <targets...>])
# The tests of one folder, in up to two GoogleTest executables: <target>
# with the CTest label "unit", and <target>_integration with the label
# "integration" for the test files that start another program (a real peer
# such as dovecot or postfix, the built service, a private network): those
# that include one of the headers _kavrin_integration_headers finds. Files
# without a test case (fixtures, helpers) go into both. NEEDS names targets
# that must be built before the tests run (the programs they start).
# `ctest -L unit` runs the quick ones, `ctest -L integration` the rest.
function(kavrin_test target)
  cmake_parse_arguments(KT "" "" "DEPS;NEEDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  _kavrin_integration_headers(integration_headers)
  set(helpers "")
  set(unit "")
  set(integration "")
  foreach(source ${sources})
    file(READ ${source} text)
    if(NOT text MATCHES "(^|\n)(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
      list(APPEND helpers ${source})
      continue()
    endif()
    set(starts_programs FALSE)
    foreach(header ${integration_headers})
      if(text MATCHES "#include \"${header}\"")
        set(starts_programs TRUE)
        break()
      endif()
    endforeach()
    if(starts_programs)
      list(APPEND integration ${source})
    else()
      list(APPEND unit ${source})
    endif()
  endforeach()
  if(unit)
    _kavrin_test_executable(${target} unit "${unit};${helpers}" "${KT_DEPS}" "${KT_NEEDS}")
  endif()
  if(integration)
    _kavrin_test_executable(${target}_integration integration "${integration};${helpers}" "${KT_DEPS}"
                            "${KT_NEEDS}")
  endif()
endfunction()
