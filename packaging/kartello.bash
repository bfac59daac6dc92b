# bash completion for kartello(1).
# The subcommands and options come from the program's own --help, so they
# are always those of the kartello that runs.

# Prints the help of `kartello WORDS... --help` as lines "KIND NAME ARG":
# KIND is "option" or "command"; ARG is what an option takes, or empty.
_kartello_help_entries() {
  "${_kartello_program:-kartello}" "$@" --help 2>/dev/null | awk '
    /^[A-Za-z].*:$/ { section = $0; next }
    /^  [^ ]/ {
      head = substr($0, 3); sub(/   *[^ ].*$/, "", head); sub(/ +$/, "", head)
      if (section == "Subcommands:") { print "command", head, ""; next }
      if (section != "Options:") next
      names = head; arg = ""
      if (index(head, " ") > 0) { names = substr(head, 1, index(head, " ") - 1); arg = substr(head, index(head, " ") + 1) }
      n = split(names, each, ",")
      for (i = 1; i <= n; ++i) print "option", each[i], arg
    }'
}

_kartello() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=""
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  _kartello_program=${COMP_WORDS[0]}
  # The subcommand path typed so far: each word that the level above names.
  local path=() word kind name arg i
  for ((i = 1; i < COMP_CWORD; ++i)); do
    word=${COMP_WORDS[i]}
    while read -r kind name arg; do
      if [ "$kind" = command ] && [ "$name" = "$word" ]; then
        path+=("$word")
        break
      fi
    done < <(_kartello_help_entries "${path[@]}")
  done
  local commands=() options=() wants=""
  while read -r kind name arg; do
    case $kind in
      command) commands+=("$name") ;;
      option)
        options+=("$name")
        [ "$name" = "$prev" ] && wants=${arg:-none}
        ;;
    esac
  done < <(_kartello_help_entries "${path[@]}")
  COMPREPLY=()
  if [ -n "$wants" ] && [ "$wants" != none ]; then
    case $wants in
      *DIR*) mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
      FORMAT) mapfile -t COMPREPLY < <(compgen -W "csv json" -- "$cur") ;;
      N | TEXT | SCRIPT | CMD | LIST) ;;
      *) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    esac
    return 0
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
  elif [ ${#commands[@]} -gt 0 ]; then
    mapfile -t COMPREPLY < <(compgen -W "${commands[*]}" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
  return 0
}
complete -o filenames -F _kartello kartello
