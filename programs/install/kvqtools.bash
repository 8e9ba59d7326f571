# Bash completion for the kvqtools programs: options as the program's own
# --help lists them (so they never fall behind it), file names of the kind
# each program reads. Installed once under every program's name.
_kvqtools() {
  local cur prev words cword
  _init_completion || return
  local program=${words[0]##*/} command=() extension=
  case $program in
    kvqpack) extension=s12 ;;
    kvq2zrt) extension=kvq ;;
    zrt2yjk | kvqrom) extension=zrt ;;
    s12tool)
      if [ "$cword" -eq 1 ]; then
        mapfile -t COMPREPLY < <(compgen -W "import export compare sheet --help --version" -- "$cur")
        return
      fi
      command=("${words[1]}")
      ;;
  esac
  case $prev in
    -o | --output-dir)
      _filedir -d
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    local options
    options=$("${words[0]}" "${command[@]}" --help 2>/dev/null |
      grep -oE -- '(^|[ ,])--?[A-Za-z][-A-Za-z]*' | tr -d ' ,' | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  if [ -n "$extension" ]; then _filedir "$extension"; else _filedir; fi
}
complete -F _kvqtools kvqpack kvq2zrt zrt2yjk kvqrom s12tool
