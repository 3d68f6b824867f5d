# cmake -DGROFF=... -DSOURCE=file.ms -DOUTPUT=file.pdf -P GroffToPdf.cmake
# groff writes to standard output; a failed run must not leave a half-written PDF behind.
get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
execute_process(
    COMMAND "${GROFF}" -ms -t -Tpdf -dpaper=a4 -P-pa4 -ww "${SOURCE}"
    OUTPUT_FILE "${OUTPUT}.part"
    ERROR_VARIABLE warnings
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}.part")
    message(FATAL_ERROR "groff failed (${result}): ${warnings}")
endif()
if(warnings)
    message(WARNING "groff: ${warnings}")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
