# nm_module(NAME SOURCES <globs...> DEPS <targets...>): a static library from the sources that
# match the globs below src/; an interface library while the globs match nothing yet.
function(nm_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  set(files)
  foreach(g IN LISTS M_SOURCES)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${g})
    list(APPEND files ${found})
  endforeach()
  if(files)
    add_library(${name} STATIC ${files})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
    nm_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# nm_test_dir(NAME DIR <dir below tests/> LABEL <label> [LOCK <resource>] DEPS <targets...>): one
# GoogleTest executable from every .cpp of the folder; tests that share a LOCK never run together.
function(nm_test_dir name)
  cmake_parse_arguments(T "" "DIR;LABEL;LOCK" "DEPS" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${T_DIR}/*.cpp)
  if(NOT files)
    return()
  endif()
  add_executable(${name} ${files})
  target_link_libraries(${name} PRIVATE ${T_DEPS} nm_testsupport GTest::gtest_main GTest::gmock)
  nm_warnings(${name})
  # Test names are GoogleTest's own (parameterised cases named by their generators), without the
  # printed parameter values, which may be byte dumps that change from build to build.
  if(T_LOCK)
    gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES LABELS ${T_LABEL} RESOURCE_LOCK ${T_LOCK}
                         DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES LABELS ${T_LABEL} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# nm_settings_library(NAME VERSION <v> WEBSITE <origin> CLOUD <origin> GITHUB_API <origin>
#                     GITHUB_WEB <origin> LIVE_HOST <host> TEST_HOST <host>): the settings of one build.
function(nm_settings_library name)
  cmake_parse_arguments(S "" "VERSION;WEBSITE;CLOUD;GITHUB_API;GITHUB_WEB;LIVE_HOST;TEST_HOST" "" ${ARGN})
  add_library(${name} STATIC ${PROJECT_SOURCE_DIR}/src/BuildSettings.cpp)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE
    NM_SETTING_VERSION="${S_VERSION}"
    NM_SETTING_WEBSITE_ORIGIN="${S_WEBSITE}"
    NM_SETTING_CLOUD_ORIGIN="${S_CLOUD}"
    NM_SETTING_GITHUB_API_ORIGIN="${S_GITHUB_API}"
    NM_SETTING_GITHUB_WEB_ORIGIN="${S_GITHUB_WEB}"
    NM_SETTING_LIVE_GAME_HOST="${S_LIVE_HOST}"
    NM_SETTING_TEST_GAME_HOST="${S_TEST_HOST}"
    NM_SETTING_WEBFINGER_CLIENT_ID_KEY="${NM_WEBFINGER_CLIENT_ID_KEY}"
    NM_SETTING_WEBFINGER_SCOPES_KEY="${NM_WEBFINGER_SCOPES_KEY}")
  nm_warnings(${name})
endfunction()

# nm_launcher(NAME SETTINGS <settings library>): the launcher executable of one build.
function(nm_launcher name)
  cmake_parse_arguments(L "" "SETTINGS" "" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(${name} PRIVATE nm_core ${L_SETTINGS})
  nm_warnings(${name})
endfunction()
