# built by bench_speech.cmake
