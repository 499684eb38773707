# Run-time options of the sanitizer builds, sourced by scripts/sanitize.sh and scripts/stress.sh.
#   asan_env   AddressSanitizer + LeakSanitizer + UndefinedBehaviorSanitizer
#   tsan_env   ThreadSanitizer
# $root must name the source tree.
asan_env() {
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
}
tsan_env() {
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/sanitizers/tsan.supp"
}
