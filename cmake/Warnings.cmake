# Every target links roamdock_warnings so the flags live in one place. The code builds without a
# warning under all of them; GCC's extra checks are left out for clang, which does not know them.
add_library(roamdock_warnings INTERFACE)
target_compile_options(roamdock_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wsign-conversion -Wdouble-promotion -Wimplicit-fallthrough
    -Wsuggest-override -Wmisleading-indentation
    $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wduplicated-branches -Wlogical-op -Wuseless-cast>)
# CI turns warnings into errors; a user's build never fails on a newer compiler's new warning.
option(ROAMDOCK_WERROR "Treat warnings as errors" OFF)
if(ROAMDOCK_WERROR)
    target_compile_options(roamdock_warnings INTERFACE -Werror)
endif()
