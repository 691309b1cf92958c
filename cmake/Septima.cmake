# Shared build helpers.

set(SEPTIMA_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

# Precompiled headers: each library gets the common headers of its kind
# (std, core, widgets) precompiled once; the tests of a kind in one folder
# reuse the first one's precompiled header. Parsing these headers was most of each file's
# compile time.
function(septima_pch target kind)
  if(NOT SEPTIMA_PCH OR NOT kind)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${SEPTIMA_PCH_DIR}/${kind}.h)
endfunction()

function(septima_test_pch target kind)
  if(NOT SEPTIMA_PCH)
    return()
  endif()
  # Qt's test library defines the folder of the test's build, so a header
  # precompiled in one folder is refused in another: one owner per folder.
  string(MAKE_C_IDENTIFIER "${kind}_${CMAKE_CURRENT_BINARY_DIR}" _key)
  get_property(_owner GLOBAL PROPERTY SEPTIMA_PCH_OWNER_${_key})
  if(_owner)
    target_precompile_headers(${target} REUSE_FROM ${_owner})
  else()
    target_precompile_headers(${target} PRIVATE ${SEPTIMA_PCH_DIR}/${kind}.h)
    set_property(GLOBAL PROPERTY SEPTIMA_PCH_OWNER_${_key} ${target})
  endif()
endfunction()

# Adds each listed sub-folder that has a CMakeLists.txt of its own.
macro(septima_add_subdirs)
  foreach(_d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endmacro()

# septima_add_test(NAME name SOURCES ... LIBS ... [GUI] [WHOLE] [TIMEOUT s])
#   GUI:   link the Qt test main (offscreen QApplication, private XDG folders)
#   WHOLE: register the executable as one ctest test (suites that share an
#          expensive fixture, such as a running server); otherwise each test
#          case is its own ctest test.
function(septima_add_test)
  cmake_parse_arguments(T "GUI;WHOLE" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # A test's own code runs once: optimizing it cost more than half of its
  # compile time. The libraries under test keep the build's optimization.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${T_NAME} PRIVATE -Og)
  endif()
  if(T_GUI)
    target_link_libraries(${T_NAME} PRIVATE septima_testmain_gui ${T_LIBS})
    septima_test_pch(${T_NAME} gui_test)
  else()
    target_link_libraries(${T_NAME} PRIVATE septima_testmain ${T_LIBS})
    septima_test_pch(${T_NAME} plain_test)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The test mains set the environment every test needs (offscreen platform,
  # source and build folders, private user folders).
  if(T_WHOLE)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  else()
    include(GoogleTest)
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()

# septima_glob_library(name [QT] [PCH std|core|widgets] LIBS ...): a library of every .cpp/.h in the
# current folder; shared unless SEPTIMA_SHARED_LIBS is off, so that the many
# test programs link against the libraries instead of copying them.
function(septima_glob_library name)
  cmake_parse_arguments(L "QT" "PCH" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(_cpp ${_src})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(NOT _cpp)
    # Nothing to compile yet: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_LIBS})
    return()
  endif()
  if(SEPTIMA_SHARED_LIBS)
    add_library(${name} SHARED ${_src})
    install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  else()
    add_library(${name} STATIC ${_src})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT L_PCH)
    if(name MATCHES "^septima_srv_")
      set(L_PCH std)
    elseif(L_QT)
      set(L_PCH widgets)
    else()
      set(L_PCH core)
    endif()
  endif()
  septima_pch(${name} ${L_PCH})
  if(SEPTIMA_UNITY)
    # Batches of sources compiled as one: the headers and templates they share
    # are parsed and instantiated once a batch instead of once a file. Names in
    # a file's anonymous namespace must therefore differ from its neighbours'.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SEPTIMA_UNITY_BATCH})
  endif()
  if(L_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()

# septima_glob_tests(prefix LIBS ... [WHOLE]): one test executable per *_test.cpp
# in the current folder, named <prefix>_<file>. Console tests run with the GUI
# test main (offscreen QApplication).
function(septima_glob_tests prefix)
  cmake_parse_arguments(G "WHOLE;PLAIN" "" "LIBS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    set(_flags GUI)
    if(G_PLAIN)
      set(_flags)
    endif()
    if(G_WHOLE)
      list(APPEND _flags WHOLE)
    endif()
    septima_add_test(NAME ${prefix}_${_n} SOURCES ${_t} LIBS ${G_LIBS} ${_flags})
    # A moc pass only for a test that declares a QObject of its own (it includes
    # its .moc): the empty moc file of every other test cost a compile with the
    # precompiled header. Reconfigure after adding Q_OBJECT to a test.
    if(NOT G_PLAIN)
      file(STRINGS ${_t} _qobject REGEX "Q_OBJECT|Q_GADGET")
      if(_qobject)
        set_target_properties(${prefix}_${_n} PROPERTIES AUTOMOC ON)
      endif()
    endif()
  endforeach()
endfunction()
