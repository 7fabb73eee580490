# --- Tests under Wine ----------------------------------------------------------
# The Windows build's tests run under Wine (cmake/wine-run), which keeps one
# wineserver for the whole run: a fixture starts it before any test and ends it
# after the last. Every test waits at most two minutes, so that a Wine process
# that hangs fails its test instead of holding up the run.
if(BUILD_TESTING AND WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME wine_start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --start)
  add_test(NAME wine_stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
  get_property(wine_tests DIRECTORY PROPERTY TESTS)
  list(REMOVE_ITEM wine_tests wine_start wine_stop)
  set_tests_properties(${wine_tests} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)
endif()
