# bash completion for article_reader and showcase_reader
_disk_magazine_reader() {
    local cur prev words cword
    # The whole word, "=" and ":" in it: bash's COMP_WORDBREAKS splits at
    # both, so "--drive=C:di" would be three words.
    if declare -F _init_completion >/dev/null; then
        _init_completion -n =: || return
    else
        cur=${COMP_LINE:0:COMP_POINT}
        cur=${cur##*[[:blank:]]}
    fi
    local options="--drive= --current-drive= --adapter= --memory= --coprocessor --dos=
        --headless --keys= --keys-file= --dump= --dump-text= --trace= --list --list= --view= --cat=
        --export= --dump-png= --font= --screenshot-dir= --window --scale= --aspect
        --help --version"
    [[ $1 == showcase_reader ]] && options+=" --demo-runner= --demo-speed= --demo-writable --demo-timeout= --demo-log= --mute --audio="
    COMPREPLY=()
    case $cur in
        --adapter=*) COMPREPLY=($(compgen -P --adapter= -W "colour mono" -- "${cur#*=}")) ;;
        --dos=*) COMPREPLY=($(compgen -P --dos= -W "1 2" -- "${cur#*=}")) ;;
        --demo-runner=*) COMPREPLY=($(compgen -P --demo-runner= -W "builtin dosbox simulated" -- "${cur#*=}")) ;;
        --demo-speed=*) COMPREPLY=($(compgen -P --demo-speed= -W "pc max" -- "${cur#*=}")) ;;
        --screenshot-dir=*) COMPREPLY=($(compgen -P --screenshot-dir= -d -- "${cur#*=}")) ;;
        --drive=?:*)
            local prefix=${cur%%:*}:
            COMPREPLY=($(compgen -P "$prefix" -f -- "${cur#*:}")) ;;
        --dump=*|--dump-text=*|--trace=*|--demo-log=*|--audio=*|--export=*|--keys-file=*|--dump-png=*|--font=*)
            local prefix=${cur%%=*}=
            COMPREPLY=($(compgen -P "$prefix" -f -- "${cur#*=}")) ;;
        -*) COMPREPLY=($(compgen -W "$options" -- "$cur")) ;;
        *) COMPREPLY=($(compgen -f -- "$cur")) ;;  # a disk as the only argument
    esac
    [[ ${COMPREPLY[0]:-} == *= ]] && compopt -o nospace
    # Readline replaces only what follows the last "=" or ":" that bash
    # breaks words at (as the library's __ltrim_colon_completions does for
    # ":"): the replies lose what comes before it.
    local breaks=${COMP_WORDBREAKS//[^=:]/}
    if [[ -n $breaks && $cur == *["$breaks"]* ]]; then
        local typed=${cur%"${cur##*["$breaks"]}"}
        COMPREPLY=("${COMPREPLY[@]#"$typed"}")
    fi
}
complete -F _disk_magazine_reader article_reader showcase_reader
