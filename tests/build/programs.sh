# Sourced by the checks of a build folder: every program (ELF executable) the build made,
# outside CMake's own scratch folders, one path a line.
build_programs() {
  local f
  while IFS= read -r -d '' f; do
    [[ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" == '177ELF' ]] && printf '%s\n' "$f"
  done < <(find "$1" -type f -perm -u+x -not -path '*/CMakeFiles/*' -not -name '*.so*' -print0 | sort -z)
}

# Fails unless the application is one of the programs found.
require_app() {
  local app=$1
  shift
  if [[ ! -x "$app" ]]; then
    echo "the application $app is not built" >&2
    return 1
  fi
  case " $* " in
    *" $app "*) ;;
    *) echo "the application $app was not among the programs checked" >&2; return 1 ;;
  esac
}
