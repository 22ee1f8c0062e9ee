# Runs a generator into a scratch folder; fails when a committed file differs from what it now writes
# (the generator was changed but its output not remade, or the output was edited by hand).
# -DGENERATOR=<program> [-DSCRIPT=<script passed first>] -DOUT=<scratch folder> -DREF=<committed folder>
# [-DPIXEL_COMPARE=<program>]: PNG and BMP files are then compared by decoded pixels with
# `<program> --compare a b` (rendering rounds a level differently on another CPU); every other file,
# and every file without PIXEL_COMPARE, must match byte for byte.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
if(SCRIPT)
    execute_process(COMMAND "${GENERATOR}" "${SCRIPT}" "${OUT}" RESULT_VARIABLE result)
else()
    execute_process(COMMAND "${GENERATOR}" "${OUT}" RESULT_VARIABLE result)
endif()
if(NOT result EQUAL 0)
    message(FATAL_ERROR "generator failed: ${result}")
endif()

file(GLOB generated RELATIVE "${OUT}" "${OUT}/*")
file(GLOB committed RELATIVE "${REF}" "${REF}/*")
if(NOT generated)
    message(FATAL_ERROR "generator wrote nothing")
endif()
list(SORT generated)
list(SORT committed)
if(NOT generated STREQUAL committed)
    message(FATAL_ERROR "file sets differ:\n generated: ${generated}\n committed: ${committed}")
endif()
set(stale "")
foreach(name IN LISTS generated)
    if(PIXEL_COMPARE AND name MATCHES "\\.(png|bmp)$")
        execute_process(COMMAND "${PIXEL_COMPARE}" --compare "${OUT}/${name}" "${REF}/${name}"
                        RESULT_VARIABLE differs ERROR_VARIABLE why)
        if(differs)
            message(STATUS "${name}: ${why}")
        endif()
    else()
        execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}/${name}" "${REF}/${name}"
                        RESULT_VARIABLE differs)
    endif()
    if(differs)
        list(APPEND stale "${name}")
    endif()
endforeach()
if(stale)
    message(FATAL_ERROR "out of date, remake and commit: ${stale}")
endif()
