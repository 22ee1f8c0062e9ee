# Every program is built the way Debian builds its packages (dpkg-buildflags, hardening=+all):
# position-independent executables, full RELRO with immediate binding, the strong stack protector,
# and _FORTIFY_SOURCE where the optimiser is on (it needs it) and no sanitizer replaces its checks.
# Global, so the port-67 helper (plain C, outside roamdock_warnings) gets it too.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
if(NOT ROAMDOCK_SANITIZE AND NOT ROAMDOCK_FUZZ)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
