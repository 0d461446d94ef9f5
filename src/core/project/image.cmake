# Program images and the program set.
target_sources(vkr_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/program_crc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hex_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bin_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elf_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/srec_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_file_kind.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/programs.cpp
)
