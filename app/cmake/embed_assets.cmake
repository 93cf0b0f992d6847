# corvane_embed_assets(OUT_VAR FUNCTION FILES...): generates a source file
# that holds the files' bytes and defines
#   const corvane::platform::Asset* FUNCTION(std::string_view path)
# looking a file up by its name. The file is regenerated when an input
# changes; OUT_VAR receives its path for add_executable.
set(CORVANE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_assets_run.cmake)

function(corvane_embed_assets out_var function_name)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${function_name}.cpp)
  string(REPLACE ";" "|" file_list "${ARGN}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DFUNCTION=${function_name} "-DFILES=${file_list}"
            -P ${CORVANE_EMBED_SCRIPT}
    DEPENDS ${ARGN} ${CORVANE_EMBED_SCRIPT}
    COMMENT "Embedding ${function_name}"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
