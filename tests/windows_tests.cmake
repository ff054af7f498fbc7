# The tests a Windows build runs (under Wine in scripts/test-windows.sh): everything that needs no
# logger simulator on a pseudo-terminal. Included from CMakeLists.txt when WIN32.
set(TALMUR_WINDOWS_TESTS
    tst_block_writer
    tst_clock_offset
    tst_data_file
    tst_disk_sync
    tst_history
    tst_receipt
    tst_records
    tst_saved_blocks
    tst_sha256
    tst_stop_signals
    tst_windows_platform)
foreach(test_name ${TALMUR_WINDOWS_TESTS})
    add_executable(${test_name} ${test_name}.cpp)
    target_include_directories(${test_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${test_name} PRIVATE talmur_core Qt5::Test)
    add_test(NAME ${test_name} COMMAND ${test_name})
endforeach()

# The overview and the information file's settings, drawn as the window and the command line show
# them: no window opens, the dialogs are recorded.
add_executable(tst_overview tst_overview.cpp support/recording_dialogs.cpp)
target_include_directories(tst_overview PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tst_overview PRIVATE talmur_gui talmur_cli Qt5::Test)
add_test(NAME tst_overview COMMAND tst_overview)
list(APPEND TALMUR_WINDOWS_TESTS tst_overview)

set_tests_properties(${TALMUR_WINDOWS_TESTS} PROPERTIES TIMEOUT 300
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
