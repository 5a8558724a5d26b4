# bash completion for article_reader and showcase_reader
_disk_magazine_reader() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local options="--drive= --current-drive= --adapter= --memory= --coprocessor --dos=
        --headless --keys= --keys-file= --dump= --dump-text= --trace= --list --list= --view= --cat=
        --export= --dump-png= --font= --screenshot-dir= --window --scale= --aspect
        --help --version"
    [[ $1 == showcase_reader ]] && options+=" --demo-runner= --demo-speed= --demo-writable --demo-timeout= --demo-log= --mute --audio="
    case $cur in
        --adapter=*) COMPREPLY=($(compgen -P --adapter= -W "colour mono" -- "${cur#*=}")) ;;
        --dos=*) COMPREPLY=($(compgen -P --dos= -W "1 2" -- "${cur#*=}")) ;;
        --demo-runner=*) COMPREPLY=($(compgen -P --demo-runner= -W "builtin dosbox simulated" -- "${cur#*=}")) ;;
        --screenshot-dir=*) COMPREPLY=($(compgen -P --screenshot-dir= -d -- "${cur#*=}")) ;;
        --drive=?:*)
            local prefix=${cur%%:*}:
            COMPREPLY=($(compgen -P "$prefix" -f -- "${cur#*:}")) ;;
        --dump=*|--dump-text=*|--trace=*|--demo-log=*|--audio=*|--export=*|--keys-file=*|--dump-png=*|--font=*)
            local prefix=${cur%%=*}=
            COMPREPLY=($(compgen -P "$prefix" -f -- "${cur#*=}")) ;;
        -*) COMPREPLY=($(compgen -W "$options" -- "$cur")) ;;
    esac
    [[ ${COMPREPLY[0]:-} == *= ]] && compopt -o nospace
}
complete -F _disk_magazine_reader article_reader showcase_reader
