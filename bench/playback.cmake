# Playback pacing: 2,000 events 5 ms apart on the simulated input with the real
# clock; the player's lateness at the end against a literal relative-sleep loop.
add_executable(bench_playback ${CMAKE_CURRENT_LIST_DIR}/playback_bench.cpp)
target_link_libraries(bench_playback PRIVATE velistra_engine Threads::Threads)
velistra_warnings(bench_playback)
