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
  if(KL_DEPS)
    target_link_libraries(${target} PUBLIC ${KL_DEPS})
  endif()
endfunction()

# kavrin_test(<target> [DEPS <targets...>])
# One GoogleTest executable per test folder, registered with CTest case by case.
function(kavrin_test target)
  cmake_parse_arguments(KT "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${KT_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
      KAVRIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KAVRIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "KAVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
