# The fuzz targets' sources, shared by the fuzz build (tests/fuzz/CMakeLists.txt) and the
# regression test of the ordinary build (tests/CMakeLists.txt).
set(FW_FUZZ_TARGETS
  pattern_list:FuzzPatternList
  date_time_format:FuzzDateTimeFormat
  date_pictures:FuzzDatePictures
  actions_file:FuzzActionsFile
  language_files:FuzzLanguageFiles
  version_block:FuzzVersionBlock
  text_decoding:FuzzTextDecoding
  notify_buffer:FuzzNotifyBuffer
  command_line:FuzzCommandLine
  csv_quoting:FuzzCsvQuoting)
set(FW_FUZZ_SOURCES)
foreach(entry ${FW_FUZZ_TARGETS})
  string(REPLACE ":" ";" pair ${entry})
  list(GET pair 0 name)
  list(APPEND FW_FUZZ_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp)
endforeach()
# What the targets use: the core, the command line, the engine's decoder.
set(FW_FUZZ_LIBS fw_app fw_cli_options fw_version_block)
