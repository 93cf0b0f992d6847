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

# corvane_embed_web(OUT_VAR FUNCTION WEB_DIR): builds the web front end in
# WEB_DIR with Vite into the build folder and embeds every file of its
# output, gzip-compressed, under its path in that output ("index.html",
# "assets/index-1a2b.js"). The build runs again when a source, the lock file
# or the installed packages change.
function(corvane_embed_web out_var function_name web_dir)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${function_name}.cpp)
  set(dist ${CMAKE_CURRENT_BINARY_DIR}/${function_name}-dist)
  if(NOT EXISTS ${web_dir}/node_modules/vite/bin/vite.js)
    message(FATAL_ERROR "The web front end's packages are not installed in ${web_dir}/node_modules: run scripts/setup")
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${web_dir}/src/* ${web_dir}/public/*)
  set(inputs ${sources} ${web_dir}/index.html ${web_dir}/package-lock.json ${web_dir}/vite.config.ts
             ${web_dir}/svelte.config.js ${web_dir}/tsconfig.json)
  # npm ci rewrites this file, so new packages rebuild the page.
  if(EXISTS ${web_dir}/node_modules/.package-lock.json)
    list(APPEND inputs ${web_dir}/node_modules/.package-lock.json)
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${QARN_NODE} ${web_dir}/node_modules/vite/bin/vite.js build --logLevel warn --outDir ${dist}
            --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DFUNCTION=${function_name} -DDIR=${dist} -DGZIP=ON
            -P ${CORVANE_EMBED_SCRIPT}
    WORKING_DIRECTORY ${web_dir}
    DEPENDS ${inputs} ${CORVANE_EMBED_SCRIPT}
    COMMENT "Building and embedding the web front end"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
