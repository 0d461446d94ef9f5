# HID transport, programmer session, packets and firmware update commands.
set(_kestrel_link_sources
  usb_hid_device.cpp
  hid_find.cpp
  hid_backend_registry.cpp
  hidapi_backend.cpp
  kestrel2.cpp
  kestrel2_command_pack.cpp
  kestrel2_transfer.cpp
  kestrel2_update.cpp
)
if(NOT WIN32)
  list(APPEND _kestrel_link_sources link_socket_backend.cpp)
endif()
list(TRANSFORM _kestrel_link_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
target_sources(vkr_core PRIVATE ${_kestrel_link_sources})
