# bash completion for kelmar, kelmar-render and kelmar-info
_kelmar_models() {
    COMPREPLY+=($(compgen -f -X '!*.@(3ds|3DS|gltf|GLTF|glb|GLB|obj|OBJ|stl|STL|ply|PLY)' -- "$1"))
    COMPREPLY+=($(compgen -d -- "$1"))
}

_kelmar() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    compopt -o filenames 2>/dev/null
    case "${COMP_WORDS[0]##*/}" in
    kelmar)
        case "$prev" in
        --size) COMPREPLY=($(compgen -W "640x480 800x600 1024x768 1280x1024" -- "$cur")); return ;;
        --background) return ;;
        esac
        if [[ "$cur" == -* ]]; then
            COMPREPLY=($(compgen -W "--size --fullscreen --background --verbose --help --version" -- "$cur"))
        else
            _kelmar_models "$cur"
        fi
        ;;
    kelmar-render)
        case "$prev" in
        -s | --size) COMPREPLY=($(compgen -W "128 256 512 640x480 1024x768" -- "$cur")); return ;;
        --background) COMPREPLY=($(compgen -W "none 000033 000000 ffffff" -- "$cur")); return ;;
        --yaw | --pitch | --zoom) return ;;
        esac
        if [[ "$cur" == -* ]]; then
            COMPREPLY=($(compgen -W "--size --yaw --pitch --zoom --background --no-textures --flat --no-bilinear
                                     --cull --verbose --help --version" -- "$cur"))
        else
            # The model first, then any file for the picture.
            local words=0 i
            for ((i = 1; i < COMP_CWORD; i++)); do
                case "${COMP_WORDS[i]}" in
                -s | --size | --yaw | --pitch | --zoom | --background) ((i++)) ;;
                -*) ;;
                *) ((words++)) ;;
                esac
            done
            if ((words == 0)); then _kelmar_models "$cur"; else COMPREPLY=($(compgen -f -- "$cur")); fi
        fi
        ;;
    kelmar-info)
        if [[ "$cur" == -* ]]; then
            COMPREPLY=($(compgen -W "--json --textures --verbose --help --version" -- "$cur"))
        else
            _kelmar_models "$cur"
        fi
        ;;
    esac
}
complete -F _kelmar kelmar kelmar-render kelmar-info
