# Where an install puts the window program and the browser libraries, and the files
# shipped with the program.
set(CORVANE_INSTALL_LIBDIR lib/corvane)
set(CORVANE_INSTALL_DATADIR share/corvane)
# Folders an install creates are world-readable whatever the umask (a package's too).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# corvane_module(<target> SOURCES ... [PUBLIC_LINKS ...] [LINKS ...])
# One static library per module folder; include paths are rooted at the repository.
function(corvane_module target)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC_LINKS;LINKS" ${ARGN})
  if(NOT M_SOURCES)
    return() # a folder whose code has not been written yet
  endif()
  add_library(${target} STATIC ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${M_PUBLIC_LINKS} PRIVATE ${M_LINKS})
endfunction()

# corvane_test(<name> [GUI] [LEAKS] SOURCES ... [LINKS ...] [LABELS ...])
# A GoogleTest executable whose main owns a QCoreApplication (a QApplication with GUI),
# registered with ctest test by test so every test runs in a process of its own.
# LEAKS: under the sanitizers, leak detection stays on for these tests whatever
# ASAN_OPTIONS says.
function(corvane_test name)
  cmake_parse_arguments(T "GUI;LEAKS" "" "SOURCES;LINKS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_GUI)
    target_link_libraries(${name} PRIVATE test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE test_main)
  endif()
  target_link_libraries(${name} PRIVATE test_support ${T_LINKS})
  set(properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(T_LEAKS AND CORVANE_SANITIZE)
    list(APPEND properties ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=set:detect_leaks=1:abort_on_error=1")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()

# corvane_browser_library(<name> SOURCES ... EXPORTS <version script> [LINKS ...])
# A library browsers load: <name>.so in bin/ beside corvane (no "lib" prefix). It
# exports only what its version script lists, so the modules linked into it never
# interpose with the same modules in the program or host that loads it.
function(corvane_browser_library name)
  cmake_parse_arguments(L "" "EXPORTS" "SOURCES;LINKS" ${ARGN})
  add_library(${name} MODULE ${L_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
    LINK_DEPENDS ${L_EXPORTS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${L_LINKS})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${L_EXPORTS}" "LINKER:-z,defs")
endfunction()
