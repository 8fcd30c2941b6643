# Every header compiled on its own: a generated unit per header that includes
# it and nothing else, so a header that leans on what its includer happened to
# include before it fails here. The build whose test files are joined
# (QRZ_UNITY_TESTS) no longer shows that file by file; this check costs a
# fraction of compiling each test file on its own.
#
# The units are compiled as the test programs' files are (unoptimised, the
# same warnings); nothing links them. The test folders' headers all include
# gtest's: they share a precompiled header of it alone, which hides no
# header of the game's.
set(qrz_hc_dir ${CMAKE_BINARY_DIR}/header_check)
set(qrz_hc_roots platform nixa gui cmn Source tools)
if(QRZ_TESTS)
  list(APPEND qrz_hc_roots tests)
endif()
if(QRZ_BENCH)
  list(APPEND qrz_hc_roots bench)
endif()
set(qrz_hc_game)
set(qrz_hc_tests)
foreach(root ${qrz_hc_roots})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${root}/*.h)
  foreach(h ${headers})
    string(MAKE_C_IDENTIFIER ${h} unit)
    set(unit ${qrz_hc_dir}/${unit}.cpp)
    # Written only when it changes, so a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${h}\"\n" @ONLY)
    if(root STREQUAL "tests")
      list(APPEND qrz_hc_tests ${unit})
    else()
      list(APPEND qrz_hc_game ${unit})
    endif()
  endforeach()
endforeach()

# The include folders, definitions and packages the programs that include
# these headers compile with.
set(qrz_hc_uses qrz_main qrz_demo qrz_formats PkgConfig::SDL2)
function(qrz_header_check target)
  add_library(${target} OBJECT ${ARGN})
  target_link_libraries(${target} PRIVATE ${qrz_hc_uses})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmn/zolt)
  target_compile_options(${target} PRIVATE -O0)
  target_compile_definitions(${target} PRIVATE _REENTRANT QRZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Each unit is a header on its own: joining them would defeat the check.
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
endfunction()

qrz_header_check(qrz_header_check ${qrz_hc_game})
if(qrz_hc_tests)
  find_package(GTest REQUIRED)
  qrz_header_check(qrz_header_check_tests ${qrz_hc_tests})
  target_link_libraries(qrz_header_check_tests PRIVATE GTest::gtest GTest::gmock)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(qrz_header_check_tests PRIVATE -Wno-dangling-else)
  endif()
  target_precompile_headers(qrz_header_check_tests PRIVATE <gtest/gtest.h>)
  # As the test programs' shared header: made afresh, never from the cache.
  set_target_properties(qrz_header_check_tests PROPERTIES CXX_COMPILER_LAUNCHER "" C_COMPILER_LAUNCHER "")
endif()
