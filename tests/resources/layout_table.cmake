# Writes the layout generator's table (gen-layouts.py --table) to OUT, whole or not at all.
execute_process(COMMAND ${PYTHON} ${SCRIPT} --table OUTPUT_FILE ${OUT}.part RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    file(REMOVE ${OUT}.part)
    message(FATAL_ERROR "${SCRIPT} --table failed (${rc})")
endif()
file(RENAME ${OUT}.part ${OUT})
