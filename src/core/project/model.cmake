target_sources(vkr_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mac.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mac_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encrypt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project_result.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_project.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mac_state_store.cpp
)
# Outside the combined batches, so that adding it moves no other file into a new batch.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/mac_state_store.cpp TARGET_DIRECTORY vkr_core
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
