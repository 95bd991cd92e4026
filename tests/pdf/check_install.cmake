# cmake -DBUILD_DIR=... -DWORK_DIR=... -DPROGRAM_SUBDIR=... -DPDF_TESTS=... -P check_install.cmake
#
# Installs the build into a fresh prefix, checks the program folder it lays
# out, runs the PDF tests that read program-folder files against the
# installed folder, and runs the installed program from another folder.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/home)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(program_dir ${WORK_DIR}/prefix/${PROGRAM_SUBDIR})

foreach(file VeltraneTabulon maildelivery en/LC_MESSAGES/messages.mo ja/LC_MESSAGES/messages.mo
             velt_logo.png velt_blue.png RiskIcons/bar.png FlagIcons/242.png
             fonts/arialuni.ttf fonts/arial.ttf fonts/times.ttf fonts/calibri.ttf fonts/meiryo.ttc fonts/msgothic.ttc)
  if(NOT EXISTS ${program_dir}/${file})
    message(FATAL_ERROR "missing or dangling in the installed program folder: ${file}")
  endif()
endforeach()
if(EXISTS ${program_dir}/fonts/segoepr.ttf)
  message(FATAL_ERROR "fonts/segoepr.ttf should be absent")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TABULON_TEST_PROGRAM_DIR=${program_dir}
          ${PDF_TESTS} --gtest_filter=Assets.*:Locales.*:ReportTitles.*:PdfFonts.FontsFolder*:PdfFonts.Every*:PdfFonts.Japanese*
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "PDF tests against the installed folder failed:\n${output}")
endif()

# From the root folder, as cron starts it, with an empty configuration store.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY HOME=${WORK_DIR}/home XDG_CONFIG_HOME=${WORK_DIR}/home/.config
          TABULON_REGISTRY=${WORK_DIR}/registry.sqlite ${program_dir}/VeltraneTabulon
  WORKING_DIRECTORY / RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed program failed (${result}):\n${output}")
endif()

# The commands on the PATH: links into the program folder, run from another
# folder, on a store that tabulon-reg writes and the others read.
set(bin_dir ${WORK_DIR}/prefix/bin)
foreach(program VeltraneTabulon tabulon-reg tabulon-config-dump)
  if(NOT IS_SYMLINK ${bin_dir}/${program} OR NOT EXISTS ${bin_dir}/${program})
    message(FATAL_ERROR "${bin_dir}/${program} is not a link to the program folder")
  endif()
  file(REAL_PATH ${bin_dir}/${program} target)
  file(REAL_PATH ${program_dir}/${program} expected)
  if(NOT target STREQUAL expected)
    message(FATAL_ERROR "${bin_dir}/${program} leads to ${target}, not ${expected}")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR}/elsewhere)
set(run_env ${CMAKE_COMMAND} -E env --unset=DISPLAY HOME=${WORK_DIR}/home XDG_CONFIG_HOME=${WORK_DIR}/home/.config
            TABULON_REGISTRY=${WORK_DIR}/bin-registry.sqlite)
execute_process(
  COMMAND ${run_env} ${bin_dir}/tabulon-reg set "Software\\Veltrane\\Tabulon\\config" Logging dword 1
  WORKING_DIRECTORY ${WORK_DIR}/elsewhere RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "bin/tabulon-reg set failed (${result}):\n${output}")
endif()
execute_process(
  COMMAND ${run_env} ${bin_dir}/tabulon-reg export
  WORKING_DIRECTORY ${WORK_DIR}/elsewhere RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "\"Logging\"=dword:00000001")
  message(FATAL_ERROR "bin/tabulon-reg export failed (${result}):\n${output}")
endif()
execute_process(
  COMMAND ${run_env} ${bin_dir}/tabulon-config-dump
  WORKING_DIRECTORY ${WORK_DIR}/elsewhere RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "bin/tabulon-config-dump failed (${result}):\n${output}")
endif()
# With "Logging" set the run writes its log, which names the program folder it found.
execute_process(
  COMMAND ${run_env} ${bin_dir}/VeltraneTabulon -docid:0
  WORKING_DIRECTORY ${WORK_DIR}/elsewhere RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "bin/VeltraneTabulon -docid:0 failed (${result}):\n${output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
