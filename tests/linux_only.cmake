# Test files that only make sense on Linux, or whose harness is Linux's own, with
# the reason. In the Windows build each is left out of its program, and stands
# there as one skipped test that says why; a program left with nothing else is
# only that.
set(KORVANTIS_LINUX_ONLY_TESTS
  "os_tests|signals_test.cpp|SIGINT, SIGTERM and SIGHUP and their EINTR, Windows' quit requests are console events"
  "os_tests|sleep_test.cpp|a signal that cuts a sleep short, the Windows sleep is tested in tests/os/windows"
  "os_tests|wake_test.cpp|the display's wake-up is an eventfd beside the X connection, Windows wakes through SDL's queue"
  "os_tests|read_file_test.cpp|FIFOs and mode bits, Windows' odd files (devices, pipes, folders) are tested in tests/os/windows"
  "os_tests|known_folders_test.cpp|user-dirs.dirs and the XDG variables, Windows' known folders are tested in tests/os/windows"
  "os_tests|xdg_folders_test.cpp|the XDG folders of the POSIX implementation"
  "os_tests|graphics_devices_test.cpp|Linux's DRM device nodes"
  "pc_tests|machine_signal_test.cpp|raise(SIGTERM) as a quit request, Windows has console events instead"
  "pc_tests|files_test.cpp|fork, flock, FIFOs and mode bits of the POSIX save, the Windows save is tested in tests/os/windows"
  "pc_tests|console_test.cpp|a pseudo-terminal (pty) for the key wait"
  "port_tests|settings_file_test.cpp|a FIFO and mode bits as the settings file"
  "main_tests|program_test.cpp|the harness starts the program with fork and exec and reads it through pipes"
  "e2e_tests|game_flow_test.cpp|the harness starts the program with fork and exec"
  "reliability_program_tests|soak_test.cpp|the harness starts the program with fork and exec, as another user"
  "reliability_program_tests|score_file_fault_test.cpp|LD_PRELOAD faults and POSIX file modes"
  "reliability_program_tests|replay_test.cpp|the harness starts the program with fork and exec"
  "reliability_program_tests|output_fault_test.cpp|the harness starts the program with fork and exec, and FIFOs as outputs"
  "reliability_program_tests|level_set_run_test.cpp|the harness starts the program with fork and exec"
  "reliability_storm_tests|input_storm_test.cpp|the harness starts the program with fork and exec"
  "reliability_fuzz_tests|bounded_fuzz_test.cpp|the harness starts the program with fork and exec"
  "window_tests|window_test.cpp|Xvfb and XTest against the X11 window, the Windows window is tested under Wine (tests/windows)"
  "window_tests|comfort_window_test.cpp|Xvfb and XTest against the X11 window"
  "window_picture_tests|window_picture_test.cpp|Xvfb against the X11 window"
  "picture_window_tests|picture_window_test.cpp|Xvfb against the X11 window"
  "keyboard_window_tests|keyboard_window_test.cpp|XTest keys against the X11 window"
  "mouse_window_tests|mouse_window_test.cpp|XTest mouse motion against the X11 window"
  "editor_window_tests|editor_window_test.cpp|XTest pointer and keys against the X11 window"
  "reliability_program_tests|editor_run_test.cpp|the harness starts the program with fork and exec"
)

function(korvantis_skip_linux_only_tests)
  set(stub_dir ${CMAKE_BINARY_DIR}/linux_only)
  file(MAKE_DIRECTORY ${stub_dir})
  foreach(entry IN LISTS KORVANTIS_LINUX_ONLY_TESTS)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 target)
    list(GET fields 1 source)
    list(GET fields 2 reason)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(kept)
    foreach(file IN LISTS sources)
      get_filename_component(name ${file} NAME)
      if(NOT name STREQUAL source)
        list(APPEND kept ${file})
      endif()
    endforeach()
    string(REGEX REPLACE "[^A-Za-z0-9]" "_" test_name "${source}")
    string(REPLACE "\"" "\\\"" quoted_reason "${reason}")
    set(stub ${stub_dir}/${target}_${test_name}.cpp)
    file(WRITE ${stub} "#include <gtest/gtest.h>\n\nTEST(LinuxOnly, ${test_name})\n{\n    GTEST_SKIP() << \"${source}: ${quoted_reason}\";\n}\n")
    list(APPEND kept ${stub})
    set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  endforeach()
  # The preloaded library of the fault tests is Linux's alone: empty here.
  if(TARGET full_disk_shim)
    file(WRITE ${stub_dir}/full_disk_shim.cpp "// Linux's LD_PRELOAD faults have no Windows form.\n")
    set_property(TARGET full_disk_shim PROPERTY SOURCES ${stub_dir}/full_disk_shim.cpp)
  endif()
endfunction()
