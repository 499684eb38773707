# Times each stage of a long script and prints them all at the end, the failed one included.
# Sourced; then: stage NAME COMMAND [ARGS...]
_nk_times=""
_nk_stage=""
_nk_started=0
_nk_begun=$(date +%s)

_nk_line() { printf '  %-24s %5d s  %s\n' "$1" "$2" "$3"; }

_nk_report() {
  if [ -n "$_nk_stage" ]; then
    _nk_times="$_nk_times$(_nk_line "$_nk_stage" $(($(date +%s) - _nk_started)) failed)
"
  fi
  printf '\nStage times:\n%s' "$_nk_times"
  _nk_line total $(($(date +%s) - _nk_begun)) ""
}
trap _nk_report EXIT

stage() {
  _nk_stage=$1
  shift
  _nk_started=$(date +%s)
  "$@"
  _nk_times="$_nk_times$(_nk_line "$_nk_stage" $(($(date +%s) - _nk_started)) "")
"
  _nk_stage=""
}
