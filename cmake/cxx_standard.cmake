# SPDX-License-Identifier: MIT
# The language of the project's C++ sources: C++20 as the standard has it,
# without the compiler's extensions.  A directory's setting holds in it and
# below, so the top-level project includes this, and so do the benchmarks
# when they are configured on their own (bench/CMakeLists.txt).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
