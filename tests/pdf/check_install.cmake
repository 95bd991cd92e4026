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
file(MAKE_DIRECTORY ${WORK_DIR}/elsewhere ${WORK_DIR}/out)
set(run_env ${CMAKE_COMMAND} -E env --unset=DISPLAY HOME=${WORK_DIR}/home XDG_CONFIG_HOME=${WORK_DIR}/home/.config
            TABULON_REGISTRY=${WORK_DIR}/bin-registry.sqlite)
# A document on an appliance without an address: no connection is tried, and
# its error pages are drawn with the fonts and catalogues of the program folder.
set(root "Software\\Veltrane\\Tabulon\\config")
foreach(value
    "${root}|Logging|dword|1"
    "${root}\\appliances\\1|Description|sz|Edge"
    "${root}\\appliances\\1|Type|dword|1"
    "${root}\\appliances\\1|Connection|dword|1"
    "${root}\\customizations\\1|Language|sz|ja"
    "${root}\\customizations\\1|FontName|sz|Arial Regular"
    "${root}\\delivery\\1|Type|dword|1"
    "${root}\\delivery\\1|Directory|sz|${WORK_DIR}/out"
    "${root}\\delivery\\1|Filename|sz|edge"
    "${root}\\reports\\30|Type|dword|2"
    "${root}\\documents\\1|customization|sz|1"
    "${root}\\documents\\1|delivery|sz|1"
    "${root}\\documents\\1\\1|reports|sz|30")
  string(REPLACE "|" ";" args "${value}")
  execute_process(
    COMMAND ${run_env} ${bin_dir}/tabulon-reg set ${args}
    WORKING_DIRECTORY ${WORK_DIR}/elsewhere RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "bin/tabulon-reg set ${value} failed (${result}):\n${output}")
  endif()
endforeach()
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
execute_process(
  COMMAND ${run_env} ${bin_dir}/VeltraneTabulon -docid:1
  WORKING_DIRECTORY ${WORK_DIR}/elsewhere RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "bin/VeltraneTabulon -docid:1 failed (${result}):\n${output}")
endif()
# The store holds no document 0 (its placeholder goes with the first stored
# document): such a run fails and says so.
execute_process(
  COMMAND ${run_env} ${bin_dir}/VeltraneTabulon -docid:0
  WORKING_DIRECTORY ${WORK_DIR}/elsewhere RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 1 OR NOT output MATCHES "no document 0 in the configuration")
  message(FATAL_ERROR "bin/VeltraneTabulon -docid:0 gave (${result}):\n${output}")
endif()
file(GLOB delivered ${WORK_DIR}/out/edge_*.pdf)
if(NOT delivered)
  message(FATAL_ERROR "bin/VeltraneTabulon -docid:1 delivered no PDF")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
