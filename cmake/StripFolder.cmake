# cmake -DSTRIP=<strip> -DDIR=<folder> -P StripFolder.cmake
# Removes symbols the programs do not need from every .exe and .dll below DIR.
file(GLOB_RECURSE binaries ${DIR}/*.exe ${DIR}/*.dll)
foreach(binary IN LISTS binaries)
  execute_process(COMMAND ${STRIP} --strip-unneeded ${binary} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot strip ${binary}")
  endif()
endforeach()
