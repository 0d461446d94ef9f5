target_sources(vkr_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/log_control.cpp
)
