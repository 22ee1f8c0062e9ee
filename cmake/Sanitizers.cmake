# One switch for the whole tree: every target, the tests and the tools get the same instrumentation.
if(ROAMDOCK_SANITIZE)
    add_compile_options(-fsanitize=${ROAMDOCK_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${ROAMDOCK_SANITIZE})
    if(ROAMDOCK_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

# The fuzz tree instruments the code under test as well: without coverage counters in the libraries a
# fuzzer cannot tell which inputs reach new code and stalls at its seeds. Only the fuzz targets
# themselves link libFuzzer (-fsanitize=fuzzer).
function(roamdock_fuzz_instrument)
    if(NOT ROAMDOCK_FUZZ)
        return()
    endif()
    foreach(lib IN LISTS ARGN)
        if(TARGET ${lib})
            target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
        endif()
    endforeach()
endfunction()
