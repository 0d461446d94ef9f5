target_sources(vkr_core PRIVATE
  chip_dld_run.cpp
  fun_control.cpp
  fun_control_decode.cpp
  kestrel_control.cpp
  mac_lines.cpp
  offline_triad.cpp
  offline_triad_file.cpp
  read_back.cpp
  operation_view.cpp
  operation_worker.cpp
  production_line.cpp
  self_test_run.cpp
  worker.cpp
)
