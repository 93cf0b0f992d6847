# The prebuilt speech toolkit (sherpa-onnx 1.12.23 and its ONNX Runtime),
# brought in by scripts/setup-speech-toolkit into a git-ignored folder. A
# checkout that lacks it (a fresh worktree) fetches it at configure time.
set(QARN_SPEECH_TOOLKIT_DIR "${CMAKE_SOURCE_DIR}/third_party/speech-toolkit" CACHE PATH
    "Folder holding the prebuilt speech toolkit")

if(NOT EXISTS "${QARN_SPEECH_TOOLKIT_DIR}/lib/libsherpa-onnx-c-api.so")
  message(STATUS "Speech toolkit missing: running scripts/setup-speech-toolkit")
  execute_process(COMMAND "${CMAKE_SOURCE_DIR}/scripts/setup-speech-toolkit"
                  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" RESULT_VARIABLE toolkit_rc)
  if(NOT toolkit_rc EQUAL 0)
    message(FATAL_ERROR "The speech toolkit could not be set up; run scripts/setup-speech-toolkit")
  endif()
endif()

add_library(sherpa_onnx_c_api SHARED IMPORTED GLOBAL)
set_target_properties(sherpa_onnx_c_api PROPERTIES
  IMPORTED_LOCATION "${QARN_SPEECH_TOOLKIT_DIR}/lib/libsherpa-onnx-c-api.so"
  IMPORTED_NO_SONAME ON
  INTERFACE_INCLUDE_DIRECTORIES "${QARN_SPEECH_TOOLKIT_DIR}/include")
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION "${QARN_SPEECH_TOOLKIT_DIR}/lib/libonnxruntime.so"
  IMPORTED_NO_SONAME ON)
set_property(TARGET sherpa_onnx_c_api APPEND PROPERTY INTERFACE_LINK_LIBRARIES onnxruntime)

set(QARN_SILERO_VAD_MODEL "${QARN_SPEECH_TOOLKIT_DIR}/models/silero-vad/silero_vad.onnx")

# The installed engine finds the toolkit's libraries beside itself.
install(FILES "${QARN_SPEECH_TOOLKIT_DIR}/lib/libsherpa-onnx-c-api.so"
              "${QARN_SPEECH_TOOLKIT_DIR}/lib/libonnxruntime.so"
        DESTINATION "${QARN_PROGRAM_INSTALL_DIR}")

# Copies the toolkit's libraries beside a program, which finds them through
# an $ORIGIN run path.
function(qarn_bundle_speech_toolkit target)
  set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            "${QARN_SPEECH_TOOLKIT_DIR}/lib/libsherpa-onnx-c-api.so"
            "${QARN_SPEECH_TOOLKIT_DIR}/lib/libonnxruntime.so"
            "$<TARGET_FILE_DIR:${target}>")
endfunction()
