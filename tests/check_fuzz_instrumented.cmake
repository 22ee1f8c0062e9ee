# Fails unless every archive in ARCHIVES (a ;-list) was compiled with coverage counters: an
# instrumented object registers its counters through __sanitizer_cov_8bit_counters_init.
foreach(archive IN LISTS ARCHIVES)
    execute_process(COMMAND ${NM} ${archive} OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "nm ${archive} failed: ${errors}")
    endif()
    if(NOT symbols MATCHES "__sanitizer_cov_8bit_counters_init")
        message(FATAL_ERROR "${archive} has no coverage counters: build it with -fsanitize=fuzzer-no-link")
    endif()
    message(STATUS "${archive}: instrumented")
endforeach()
