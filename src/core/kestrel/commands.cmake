# General commands, project transfer, download to the chip and the programmer facade.
set(_kestrel_command_sources
  kestrel2_control.cpp
  kestrel2_download.cpp
  kestrel2_download_chip.cpp
  kestrel2_normal.cpp
  kestrel_connect_ctrl.cpp
)
list(TRANSFORM _kestrel_command_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
target_sources(vkr_core PRIVATE ${_kestrel_command_sources})
