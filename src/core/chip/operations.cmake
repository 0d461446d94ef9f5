target_sources(vkr_core PRIVATE
  fun_control_decode.cpp
  offline_triad_file.cpp
  worker.cpp
)
