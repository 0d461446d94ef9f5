target_sources(vkr_core PRIVATE
)
