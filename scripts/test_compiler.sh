# Sourced by the test scripts: the trees built for testing (plain and sanitized) use clang, which
# builds this project with about 45% less processor time than gcc. The Debian package and
# scripts/run.sh keep the distribution's gcc, so the package test still checks what gcc makes.
TEST_COMPILER="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"
